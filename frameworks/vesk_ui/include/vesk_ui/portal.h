// Asking the user for a file to save to. A request is built with `PickRequest::save(...)`, refined with
// filters and choices, and sent through a backend; the returned receiver gets exactly one answer: the chosen
// path with the chosen choices, a dismissal, or an error text. When the backend goes away without
// answering, the receiver reports the closed channel instead.
//
// Backends: `DesktopPortal` asks the desktop's file chooser (the XDG desktop portal's FileChooser over the
// session bus) on a thread of the request's own, and hands the request to an `InWindowSaveQueue` when no
// bus or no portal is there; the root widget then shows a `SaveDialog` (vesk_ui/portal/save_dialog.h) as a
// modal layer. Tests pass a backend of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vesk_ui::portal {

/// A named set of file name patterns the chooser offers ("CSV (comma-separated values)", "*.csv").
struct FileFilter {
    std::string name;
    std::vector<std::string> globs;

    /// A filter called `name` without patterns yet.
    static FileFilter named(std::string name);
    /// The filter with `pattern` added.
    FileFilter glob(std::string pattern) &&;
};

/// One option of a multiple-choice `Choice`.
struct ChoiceOption {
    std::string id;
    std::string label;
};

/// An extra control the chooser shows beside the file name: a check box (no options; its value is "true"
/// or "false") or a list of options.
struct Choice {
    std::string id;
    std::string label;
    std::vector<ChoiceOption> options;
    /// The value chosen at first: an option id, or "true"/"false" for a check box.
    std::string initial;

    /// A check box.
    static Choice checkbox(std::string id, std::string label, bool checked = false);
};

/// The user chose `path`; `choices` holds each choice's id and chosen value.
struct Picked {
    std::filesystem::path path;
    std::vector<std::pair<std::string, std::string>> choices;

    /// The chosen value of choice `id`, when the chooser reported it.
    std::optional<std::string> choice(std::string_view id) const;
    /// True when the check box `id` was checked.
    bool checked(std::string_view id) const { return choice(id) == "true"; }
};

/// The user closed the chooser without choosing.
struct Dismissed {};

/// The chooser could not be shown or failed; `description` says why.
struct PickError {
    std::string description;
};

/// The one answer to a request.
using PickAnswer = std::variant<Picked, Dismissed, PickError>;

namespace detail {
struct AnswerSlot;
}

/// The end of a request that answers it, once. Dropping it unanswered closes the channel. Any thread; each
/// answer and each close wakes the UI thread.
class PickSender {
  public:
    explicit PickSender(std::shared_ptr<detail::AnswerSlot> slot);
    PickSender(PickSender&&) noexcept = default;
    PickSender& operator=(PickSender&& other) noexcept;
    PickSender(const PickSender&) = delete;
    PickSender& operator=(const PickSender&) = delete;
    ~PickSender();

    /// Delivers the answer; a second answer, or one after the receiver went, is dropped. False then.
    bool send(PickAnswer answer);
    /// True while the receiver still waits for the answer.
    bool wanted() const;

  private:
    void close();
    std::shared_ptr<detail::AnswerSlot> slot_;
};

/// The end of a request that gets its answer.
class PickReceiver {
  public:
    explicit PickReceiver(std::shared_ptr<detail::AnswerSlot> slot);
    PickReceiver(PickReceiver&&) noexcept = default;
    PickReceiver& operator=(PickReceiver&&) noexcept;
    PickReceiver(const PickReceiver&) = delete;
    PickReceiver& operator=(const PickReceiver&) = delete;
    ~PickReceiver();

    /// Takes the answer without waiting, once it has come; nothing before (and after it was taken).
    std::optional<PickAnswer> try_recv();
    /// True once the sending end went without an answer (and no answer waits): the closed channel.
    bool is_closed() const;
    /// Waits up to `timeout` for the answer (tests and non-UI threads only).
    std::optional<PickAnswer> recv_for(std::chrono::milliseconds timeout);

  private:
    void release();
    std::shared_ptr<detail::AnswerSlot> slot_;
};

/// A new channel for one answer.
std::pair<PickSender, PickReceiver> make_pick_channel();

class Backend;

/// What to ask the user: a save dialog's texts, filters and choices, and the name of the thread that waits
/// for the desktop's chooser.
struct PickRequest {
    std::string title;
    std::string accept_label;
    std::string suggested_name;
    std::vector<FileFilter> filters;
    std::vector<Choice> choice_list;
    /// A line the in-window dialog shows above the choices (the desktop's chooser has no place for it).
    std::string note_text;
    std::string thread;

    /// A save request: dialog title, label of the confirming button, suggested file name.
    static PickRequest save(std::string title, std::string accept_label, std::string suggested_name);
    /// Adds a filter; the first one is preselected.
    PickRequest filter(FileFilter filter) &&;
    /// Adds the choices shown beside the file name.
    PickRequest choices(std::vector<Choice> choices) &&;
    /// Sets the note shown above the choices.
    PickRequest note(std::string text) &&;
    /// Names the thread that waits for the chooser (cut to the system's 15 characters).
    PickRequest thread_name(std::string name) &&;
    /// Hands the request to `backend`; the receiver gets exactly one answer (or reports a closed channel).
    PickReceiver send(Backend& backend) const;
};

/// Shows a request to the user and answers it through the sender, without blocking the calling (UI)
/// thread.
class Backend {
  public:
    virtual ~Backend() = default;
    /// Starts showing `request`; the answer goes through `answer` (now or later, from any thread).
    virtual void pick(PickRequest request, PickSender answer) = 0;
};

/// A request waiting for the in-window save dialog, with the end that answers it.
struct PendingPick {
    PickRequest request;
    PickSender answer;
};

/// Requests handed to the window because no desktop chooser is there. Any thread pushes; the UI thread
/// takes them (each frame) and shows a `SaveDialog` for each, one at a time.
class InWindowSaveQueue final : public Backend {
  public:
    /// Queues the request and wakes the UI thread.
    void pick(PickRequest request, PickSender answer) override;
    /// The oldest waiting request, if any.
    std::optional<PendingPick> take();
    /// True when a request waits.
    bool has_pending() const;

  private:
    mutable std::mutex mutex_;
    std::deque<PendingPick> pending_;
};

/// Names the window that the desktop's dialogs belong to, in the portal's form ("x11:<hex window id>"); the
/// window sets it when it opens, so a chooser opens over it (modal to it, on its screen). Thread-safe.
void set_parent_window(std::string handle);
/// The handle set by set_parent_window, or "" before any (or on a display with no such form).
std::string parent_window();

/// How to reach the desktop's file chooser.
struct DesktopPortalOptions {
    /// The bus address; empty for the session bus of the environment.
    std::string bus_address;
    /// How long to wait for the chooser's first reply to the call (the dialog itself may stay open longer).
    std::chrono::milliseconds call_timeout{25'000};
};

/// The XDG desktop portal's FileChooser over D-Bus, each request on a thread of its own; requests go to
/// `fallback` when the bus cannot be reached or offers no FileChooser. Dropping the backend closes open
/// choosers (their receivers then see a closed channel) and joins the threads.
class DesktopPortal final : public Backend {
  public:
    DesktopPortal(std::shared_ptr<Backend> fallback, DesktopPortalOptions options = {});
    ~DesktopPortal() override;
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    void pick(PickRequest request, PickSender answer) override;

  private:
    struct Shared;
    std::shared_ptr<Backend> fallback_;
    DesktopPortalOptions options_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vesk_ui::portal
