#pragma once
// Cancelling a statement on a server (PostgreSQL's cancel request, MySQL's KILL QUERY) without losing the
// cancel in the gaps between the round trips of one query.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace db_client {

/// The cancel state of one server connection, shared by the worker and whoever cancels.
///
/// A server drops a cancel that reaches it between two commands, and one query is several round trips
/// (prepare, describe, execute, and the read-only transaction around them). So a cancel is remembered
/// for the query it names: the worker checks it before each round trip of the user's statement, and while
/// such a round trip runs the cancel is sent again, with growing pauses, until the round trip returns
/// (the first send may have landed just before the server read the command). Nothing is sent outside
/// those round trips, and each round trip waits for a send in flight before it returns, so no cancel
/// reaches a later command (our ROLLBACK, or the next query).
class ServerCancel : public std::enable_shared_from_this<ServerCancel> {
  public:
    /// `send` delivers one cancel request to the server and returns once the server took it.
    explicit ServerCancel(std::function<void()> send) : send_(std::move(send)) {}

    /// Worker: query `query_id` starts and may be cancelled from now on.
    void arm(std::uint64_t query_id);
    /// Worker: the armed query ended; nothing is cancellable until the next arm.
    void disarm();
    /// True when the armed query was cancelled.
    bool requested() const;
    /// Any thread: cancels query `query_id` if it is the armed one. Sending happens on a "db-cancel"
    /// thread; the caller never waits.
    void fire(std::uint64_t query_id);

    /// One round trip of the user's statement, while it is on the server.
    class Step {
      public:
        explicit Step(ServerCancel* owner) : owner_(owner) {}
        ~Step() {
            if (owner_) owner_->end_step();
        }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        /// False when the query was cancelled before the round trip began: it must not run.
        explicit operator bool() const { return owner_ != nullptr; }

      private:
        ServerCancel* owner_;
    };
    /// Worker: begins a round trip of the armed query's statement, unless that query was cancelled.
    Step step();

  private:
    void end_step();
    // The "db-cancel" thread's loop: sends while a round trip of a cancelled query runs.
    void keep_sending();

    std::function<void()> send_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t armed_ = 0;
    std::uint64_t cancelled_ = 0;
    bool in_step_ = false;
    bool sending_ = false;
    bool sender_running_ = false;
};

/// The first pause before a cancel is sent again while the same round trip still runs; it doubles up to
/// kCancelResendMax. A server drops a cancel that reaches it before the statement does, so the first
/// resends come quickly: at 5, 15, 35 and 75 ms a cancel lost that way is still sent again within 100 ms.
inline constexpr std::chrono::milliseconds kCancelResendFirst{5};
inline constexpr std::chrono::milliseconds kCancelResendMax{100};

}  // namespace db_client
