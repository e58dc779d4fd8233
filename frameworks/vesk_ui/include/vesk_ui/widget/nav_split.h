// The navigation split's flap: a sidebar whose visibility animates between hidden (0) and shown (1).
#pragma once

namespace vesk_ui::widget::nav_split {

/// Animated visibility of a sidebar flap. The owner advances `progress`; the mappings give the fractions the
/// layout uses.
struct FlapState {
    /// 0 hidden … 1 shown.
    double progress = 1.0;

    /// How much of the sidebar's width is revealed (0 hidden, 1 shown), for a sidebar that pushes content.
    double reveal() const;
    /// How far an overlay sidebar has slid in (0 off-screen, 1 in place); eased so it settles gently.
    double slide() const;
};

}  // namespace vesk_ui::widget::nav_split

namespace vesk_ui {
using widget::nav_split::FlapState;
}
