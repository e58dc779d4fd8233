// Which frame loop the global wake() reaches. Internal to the framework.
#pragma once

namespace vesk_ui {
class FrameLoop;
namespace detail {
/// Makes `loop` the target of wake() (null: none). Called by FrameLoop::run on entry and exit.
void set_wake_target(FrameLoop* loop);
}  // namespace detail
}  // namespace vesk_ui
