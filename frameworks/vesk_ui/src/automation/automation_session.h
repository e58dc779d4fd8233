// The automation protocol: one JSON command per line in, one JSON answer per line out. Lines arrive from
// another thread (stdin); the loop answers them in order on the UI thread. An `idle` command holds later
// lines back until the loop is idle or its timeout passes.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vesk_ui/widget.h"

namespace vesk_ui {

class FrameLoop;

/// Parses, performs and answers automation commands for one FrameLoop.
class AutomationSession {
  public:
    /// Answers go to `write_answer`, one JSON text per call, without the line break.
    explicit AutomationSession(std::function<void(const std::string&)> write_answer);

    /// Queues one line. Thread-safe.
    void post(std::string line);
    /// Marks the input as ended. Thread-safe.
    void close_input();
    /// True when a queued line can be handled now.
    bool has_ready_work() const;
    /// When a pending `idle` gives up, if one is pending.
    std::optional<Clock::time_point> deadline() const;
    /// Handles queued lines in order until none is left or an `idle` must wait.
    void pump(FrameLoop& loop, Clock::time_point now);
    /// True when the input ended and every line was answered, or `quit` was answered.
    bool finished() const;

    /// Handles one command object and returns its answer, or nothing when it waits (idle). Exposed for tests.
    std::optional<nlohmann::json> handle(const nlohmann::json& request, FrameLoop& loop,
                                         Clock::time_point now);

  private:
    struct PendingIdle {
        nlohmann::json id;
        Clock::time_point deadline;
    };
    void answer(const nlohmann::json& answer);
    bool settle_idle(FrameLoop& loop, Clock::time_point now);

    std::function<void(const std::string&)> write_answer_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    bool input_closed_ = false;
    bool quit_answered_ = false;
    std::optional<PendingIdle> pending_idle_;
    std::uint64_t next_invocation_ = 1;
};

}  // namespace vesk_ui
