#include "db/server_cancel.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace db_client {

void ServerCancel::arm(std::uint64_t query_id) {
    std::lock_guard lock(mutex_);
    armed_ = query_id;
    changed_.notify_all();
}

void ServerCancel::disarm() {
    std::unique_lock lock(mutex_);
    armed_ = 0;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !sending_; });
}

bool ServerCancel::requested() const {
    std::lock_guard lock(mutex_);
    return armed_ != 0 && cancelled_ == armed_;
}

ServerCancel::Step ServerCancel::step() {
    std::lock_guard lock(mutex_);
    if (armed_ != 0 && cancelled_ == armed_) return Step(nullptr);
    in_step_ = true;
    changed_.notify_all();
    return Step(this);
}

void ServerCancel::end_step() {
    std::unique_lock lock(mutex_);
    in_step_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !sending_; });
}

void ServerCancel::fire(std::uint64_t query_id) {
    {
        std::lock_guard lock(mutex_);
        if (query_id == 0 || armed_ != query_id) return;
        cancelled_ = query_id;
        // One sender at a time: a running one takes up this cancel too.
        changed_.notify_all();
        if (sender_running_) return;
        sender_running_ = true;
    }
    try {
        std::thread([self = shared_from_this()] {
            pthread_setname_np(pthread_self(), "db-cancel");
            self->keep_sending();
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread nothing is sent; the worker still sees the cancel before its next round trip.
        std::lock_guard lock(mutex_);
        sender_running_ = false;
    }
}

void ServerCancel::keep_sending() {
    std::unique_lock lock(mutex_);
    std::uint64_t served = 0;
    auto pause = kCancelResendFirst;
    // While a round trip of a cancelled query runs. One that returned does not begin again: the worker
    // sees the cancel first.
    while (armed_ != 0 && cancelled_ == armed_ && in_step_) {
        if (served != armed_) {
            served = armed_;
            pause = kCancelResendFirst;
        }
        sending_ = true;
        lock.unlock();
        send_();
        lock.lock();
        sending_ = false;
        changed_.notify_all();
        changed_.wait_for(lock, pause, [&] { return armed_ != served || !in_step_; });
        pause = std::min(pause * 2, kCancelResendMax);
    }
    sender_running_ = false;
}

}  // namespace db_client
