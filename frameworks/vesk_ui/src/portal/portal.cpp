/*
 * Carries one file-pick answer from whatever handles a request back to the code that asked for it,
 * and builds the requests. make_pick_channel creates one AnswerSlot shared by a PickSender and a
 * PickReceiver. The sender stores at most one answer, and the receiver polls or waits for it. Each
 * end marks itself gone when moved over or destroyed, so the other side can tell.
 * PickRequest::send opens a channel, hands the sender and request to a Backend, and returns the
 * receiver. InWindowSaveQueue is a backend that queues request-sender pairs under a mutex for the
 * UI to take later, calling wake() on every enqueue.
 */
#include "vesk_ui/portal.h"

#include "vesk_ui/wake.h"

namespace vesk_ui::portal {

namespace detail {

/// The one answer's slot, shared by both ends.
struct AnswerSlot {
    // Every field is read and written under this mutex. answered stays true after the receiver
    // takes the answer, so it tells "already sent" apart from "not yet sent" even once answer is
    // empty again.
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<PickAnswer> answer;
    bool answered = false;
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace detail

FileFilter FileFilter::named(std::string name) {
    return FileFilter{std::move(name), {}};
}

FileFilter FileFilter::glob(std::string pattern) && {
    globs.push_back(std::move(pattern));
    return std::move(*this);
}

Choice Choice::checkbox(std::string id, std::string label, bool checked) {
    // Checkbox state is kept as the strings "true" and "false"; SaveDialog toggles and compares
    // these exact strings.
    return Choice{std::move(id), std::move(label), {}, checked ? "true" : "false"};
}

// A linear scan that returns the first pair whose id matches, or nullopt if none does.
std::optional<std::string> Picked::choice(std::string_view id) const {
    for (const auto& [choice_id, value] : choices) {
        if (choice_id == id) return value;
    }
    return std::nullopt;
}

PickSender::PickSender(std::shared_ptr<detail::AnswerSlot> slot) : slot_(std::move(slot)) {}

// The slot currently held is closed first, so its receiver learns this sender is gone before the
// moved-in slot replaces it.
PickSender& PickSender::operator=(PickSender&& other) noexcept {
    if (this != &other) {
        close();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

PickSender::~PickSender() {
    close();
}

// Fails on a moved-from sender, on a second send, and once the receiver has released. The notify
// and wake happen after the lock is dropped, so a woken waiter can take the mutex at once.
bool PickSender::send(PickAnswer answer) {
    if (!slot_) return false;
    {
        std::lock_guard lock(slot_->mutex);
        if (slot_->answered || slot_->receiver_gone) return false;
        slot_->answer = std::move(answer);
        slot_->answered = true;
    }
    slot_->ready.notify_all();
    wake();
    return true;
}

bool PickSender::wanted() const {
    if (!slot_) return false;
    std::lock_guard lock(slot_->mutex);
    return !slot_->answered && !slot_->receiver_gone;
}

// Setting sender_gone ends any recv_for wait and makes is_closed true if nothing was sent. wake()
// runs only when a receiver is still waiting for an answer that will now never come.
void PickSender::close() {
    if (!slot_) return;
    bool unanswered = false;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_gone = true;
        unanswered = !slot_->answered && !slot_->receiver_gone;
    }
    slot_->ready.notify_all();
    slot_.reset();
    if (unanswered) wake();
}

PickReceiver::PickReceiver(std::shared_ptr<detail::AnswerSlot> slot) : slot_(std::move(slot)) {}

PickReceiver& PickReceiver::operator=(PickReceiver&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

PickReceiver::~PickReceiver() {
    release();
}

std::optional<PickAnswer> PickReceiver::try_recv() {
    if (!slot_) return std::nullopt;
    std::lock_guard lock(slot_->mutex);
    // The answer is handed out once; later calls return nullopt while answered stays true.
    return std::exchange(slot_->answer, std::nullopt);
}

bool PickReceiver::is_closed() const {
    if (!slot_) return true;
    std::lock_guard lock(slot_->mutex);
    // A sender that answered and then went away does not count as closed, so the receiver can
    // still take the answer.
    return slot_->sender_gone && !slot_->answered;
}

std::optional<PickAnswer> PickReceiver::recv_for(std::chrono::milliseconds timeout) {
    if (!slot_) return std::nullopt;
    std::unique_lock lock(slot_->mutex);
    // Returns early when an answer is stored or the sender has gone. On timeout, or if the answer
    // was already taken, the exchange yields nullopt.
    slot_->ready.wait_for(lock, timeout, [this] { return slot_->answer.has_value() || slot_->sender_gone; });
    return std::exchange(slot_->answer, std::nullopt);
}

// Any unread answer is dropped, and from now on send returns false and wanted returns false.
void PickReceiver::release() {
    if (!slot_) return;
    std::lock_guard lock(slot_->mutex);
    slot_->receiver_gone = true;
    slot_->answer.reset();
}

std::pair<PickSender, PickReceiver> make_pick_channel() {
    auto slot = std::make_shared<detail::AnswerSlot>();
    return {PickSender(slot), PickReceiver(slot)};
}

PickRequest PickRequest::save(std::string title, std::string accept_label, std::string suggested_name) {
    PickRequest request;
    request.title = std::move(title);
    request.accept_label = std::move(accept_label);
    request.suggested_name = std::move(suggested_name);
    return request;
}

PickRequest PickRequest::filter(FileFilter filter) && {
    filters.push_back(std::move(filter));
    return std::move(*this);
}

PickRequest PickRequest::choices(std::vector<Choice> choices) && {
    for (Choice& choice : choices) choice_list.push_back(std::move(choice));
    return std::move(*this);
}

PickRequest PickRequest::note(std::string text) && {
    note_text = std::move(text);
    return std::move(*this);
}

PickRequest PickRequest::thread_name(std::string name) && {
    thread = std::move(name);
    return std::move(*this);
}

PickReceiver PickRequest::send(Backend& backend) const {
    auto [sender, receiver] = make_pick_channel();
    backend.pick(*this, std::move(sender));
    return std::move(receiver);
}

// Requests are kept in arrival order, and take hands out the oldest first.
void InWindowSaveQueue::pick(PickRequest request, PickSender answer) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(PendingPick{std::move(request), std::move(answer)});
    }
    wake();
}

std::optional<PendingPick> InWindowSaveQueue::take() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    PendingPick next = std::move(pending_.front());
    pending_.pop_front();
    return next;
}

bool InWindowSaveQueue::has_pending() const {
    std::lock_guard lock(mutex_);
    return !pending_.empty();
}

}  // namespace vesk_ui::portal
