// The desktop's file chooser over D-Bus (org.freedesktop.portal.FileChooser.SaveFile). Each request runs on a
// thread of its own with a private bus connection and main context: it subscribes to the request's Response
// signal first (the handle path follows from our unique name and token), calls SaveFile, then waits for the
// Response or for the backend to stop.

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "portal/session_bus.h"
#include "vesk_ui/portal.h"

namespace vesk_ui::portal {

// GIO's own lookup would fall back to launching a bus of its own under X11, which a portal call must not do.
std::string session_bus_address() {
    // A non-empty DBUS_SESSION_BUS_ADDRESS is used as it stands. Otherwise the socket
    // $XDG_RUNTIME_DIR/bus is used if it exists, with its path escaped as a D-Bus address value
    // requires. An empty result means no bus, and run_request turns that into NoChooser.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return "";
}

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Deleters that let unique_ptr release GLib and GIO objects on every return path of run_request.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct ConnectionClose {
    void operator()(GDBusConnection* c) const {
        // A private connection stays open (with its socket) until closed explicitly.
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};
struct ContextUnref {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ConnectionPtr = std::unique_ptr<GDBusConnection, ConnectionClose>;
using CancellablePtr = std::unique_ptr<GCancellable, ObjectUnref>;
using ContextPtr = std::unique_ptr<GMainContext, ContextUnref>;

std::string error_text(const GError* error) {
    // A call that fails without a GError still gets a message.
    return error ? error->message : "unknown failure";
}

/// True for the errors that mean "nobody offers a FileChooser here", as opposed to a chooser that failed.
bool means_no_chooser(const GError* error) {
    // Only errors returned by the bus or the remote side count here. Local failures, such as a
    // timeout or a broken connection, are reported as errors of the chooser.
    if (!error || !g_dbus_error_is_remote_error(error)) return false;
    gchar* name = g_dbus_error_get_remote_error(error);
    const std::string_view remote(name ? name : "");
    const bool absent = remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                        remote == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
                        remote == "org.freedesktop.DBus.Error.UnknownMethod" ||
                        remote == "org.freedesktop.DBus.Error.UnknownInterface" ||
                        remote == "org.freedesktop.DBus.Error.UnknownObject";
    g_free(name);
    return absent;
}

// Each glob is added as the pair (0, glob); in the portal's filter format, 0 marks a glob pattern.
GVariant* filter_variant(const FileFilter& filter) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const std::string& glob : filter.globs) g_variant_builder_add(&patterns, "(us)", 0u, glob.c_str());
    return g_variant_new("(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
}

GVariant* choices_variant(const std::vector<Choice>& choices) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(ssa(ss)s)"));
    for (const Choice& choice : choices) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a(ss)"));
        for (const ChoiceOption& option : choice.options) {
            g_variant_builder_add(&options, "(ss)", option.id.c_str(), option.label.c_str());
        }
        g_variant_builder_add(&list, "(ss@a(ss)s)", choice.id.c_str(), choice.label.c_str(),
                              g_variant_builder_end(&options), choice.initial.c_str());
    }
    return g_variant_builder_end(&list);
}

// handle_token makes the request's object path predictable, and expected_handle relies on that.
// current_filter preselects the first filter. The builder consumes each floating GVariant added to
// it.
GVariant* save_file_options(const PickRequest& request, const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!request.accept_label.empty()) {
        g_variant_builder_add(&options, "{sv}", "accept_label",
                              g_variant_new_string(request.accept_label.c_str()));
    }
    if (!request.suggested_name.empty()) {
        g_variant_builder_add(&options, "{sv}", "current_name",
                              g_variant_new_string(request.suggested_name.c_str()));
    }
    if (!request.filters.empty()) {
        GVariantBuilder filters;
        g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
        for (const FileFilter& filter : request.filters)
            g_variant_builder_add_value(&filters, filter_variant(filter));
        g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
        g_variant_builder_add(&options, "{sv}", "current_filter", filter_variant(request.filters.front()));
    }
    if (!request.choice_list.empty()) {
        g_variant_builder_add(&options, "{sv}", "choices", choices_variant(request.choice_list));
    }
    return g_variant_builder_end(&options);
}

/// The answer a Response signal's parameters `(ua{sv})` carry.
PickAnswer answer_from_response(GVariant* parameters) {
    // In a Response, code 0 is success and 1 is cancellation by the user. Any other value,
    // including the preset 2 if parsing leaves it, is a failure.
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    VariantPtr owned_results(results);
    if (code == 1) return Dismissed{};
    if (code != 0) return PickError{"the file chooser ended without a choice"};

    Picked picked;
    const gchar** uris = nullptr;
    // "^a&s" returns strings that point into results. Only the array itself is freed with g_free,
    // and results must outlive every use of uris. An empty list of URIs is an error.
    if (!g_variant_lookup(results, "uris", "^a&s", &uris) || !uris || !uris[0]) {
        g_free(uris);
        return PickError{"the file chooser answered without a file"};
    }
    ErrorPtr error;
    GError* raw_error = nullptr;
    gchar* path = g_filename_from_uri(uris[0], nullptr, &raw_error);
    error.reset(raw_error);
    g_free(uris);
    if (!path)
        return PickError{"the file chooser answered with a location that is not a local file: " +
                         error_text(error.get())};
    picked.path = path;
    g_free(path);

    GVariantIter* choices = nullptr;
    // The choices are optional. Each entry is an (id, selected value) pair.
    if (g_variant_lookup(results, "choices", "a(ss)", &choices)) {
        const gchar* id = nullptr;
        const gchar* value = nullptr;
        while (g_variant_iter_next(choices, "(&s&s)", &id, &value)) picked.choices.emplace_back(id, value);
        g_variant_iter_free(choices);
    }
    return picked;
}

/// The request object path the portal will use for `token` on `connection`.
std::string expected_handle(GDBusConnection* connection, const std::string& token) {
    // For example, the unique name ":1.42" with token "vesk_ui_4321_3" gives
    // "/org/freedesktop/portal/desktop/request/1_42/vesk_ui_4321_3".
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

/// What one request's thread waits on.
struct Wait {
    // Filled by on_response while run_request iterates its context, both on the same request
    // thread.
    std::optional<PickAnswer> answer;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
    static_cast<Wait*>(user_data)->answer = answer_from_response(parameters);
}

}  // namespace

/// The threads of the open requests and the means to stop them.
struct DesktopPortal::Shared {
    // finished is shared between the list and the thread. context and cancellable are borrowed
    // pointers; the thread's lambda owns them.
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
        GMainContext* context = nullptr;  // owned by the job's thread; valid while not finished
        GCancellable* cancellable = nullptr;
    };
    std::mutex mutex;
    // A std::list keeps each Job's address stable, so pick can hold a reference to a new Job while
    // other jobs are erased.
    std::list<Job> jobs;
    std::atomic<bool> stopping{false};
    // Combined with the process id, this makes each request token unique among a portal's
    // requests.
    std::atomic<std::uint64_t> next_token{1};
};

namespace {

enum class Outcome { Answered, NoChooser };

/// Runs one request to its end. Returns NoChooser when the request should go to the fallback instead.
Outcome run_request(const PickRequest& request, PickSender& answer, const DesktopPortalOptions& options,
                    std::uint64_t token_number, GMainContext* context, GCancellable* cancellable,
                    const std::atomic<bool>& stopping) {
    GError* raw = nullptr;
    const std::string address = options.bus_address.empty() ? session_bus_address() : options.bus_address;
    // With no bus at all, the request goes to the fallback.
    if (address.empty()) return Outcome::NoChooser;
    // A private connection that registers with the bus as a client, so it gets its own unique
    // name. expected_handle derives the request path from that name, and the cancellable lets the
    // destructor abort the connect.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    raw = nullptr;
    ConnectionPtr connection(
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, cancellable, &raw));
    ErrorPtr connect_error(raw);
    if (!connection) return Outcome::NoChooser;
    // Keeps the bus closing from ending the whole process.
    g_dbus_connection_set_exit_on_close(connection.get(), FALSE);

    // For example, process 4321 and request 3 give "vesk_ui_4321_3".
    const std::string token = "vesk_ui_" + std::to_string(getpid()) + "_" + std::to_string(token_number);
    Wait wait;
    std::string handle = expected_handle(connection.get(), token);
    auto subscribe = [&](const std::string& path) {
        return g_dbus_connection_signal_subscribe(connection.get(), kPortalName, kRequestInterface,
                                                  "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  on_response, &wait, nullptr);
    };
    // The subscription is made before SaveFile is called, so a Response sent straight after the
    // reply cannot be missed.
    guint subscription = subscribe(handle);

    raw = nullptr;
    // The timeout comes from options.call_timeout in milliseconds. Cancelling from the destructor
    // ends the blocking call early.
    VariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), kPortalName, kPortalPath, "org.freedesktop.portal.FileChooser", "SaveFile",
        g_variant_new("(ss@a{sv})", parent_window().c_str(), request.title.c_str(),
                      save_file_options(request, token)),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(options.call_timeout.count()),
        cancellable, &raw));
    ErrorPtr call_error(raw);
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        // When stopping, the failure comes from the cancellation, so no answer is sent.
        if (stopping) return Outcome::Answered;  // the backend is going: leave the channel closed
        if (means_no_chooser(call_error.get())) return Outcome::NoChooser;
        answer.send(PickError{error_text(call_error.get())});
        return Outcome::Answered;
    }
    const gchar* returned = nullptr;
    g_variant_get(reply.get(), "(&o)", &returned);
    if (returned && handle != returned) {
        // Older portals choose the handle themselves.
        g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
        handle = returned;
        subscription = subscribe(handle);
    }

    while (!wait.answer && !stopping) g_main_context_iteration(context, TRUE);
    // The loop blocks until on_response sets the answer, or until the destructor sets stopping and
    // wakes this context.
    g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    if (wait.answer) {
        answer.send(std::move(*wait.answer));
    } else {
        // Stopping: close the chooser the user still sees; the receiver sees a closed channel.
        g_dbus_connection_call(connection.get(), kPortalName, handle.c_str(), kRequestInterface, "Close",
                               nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr, nullptr);
        g_dbus_connection_flush_sync(connection.get(), nullptr, nullptr);
    }
    // Drain callbacks still queued for this context before the connection goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    return Outcome::Answered;
}

}  // namespace

DesktopPortal::DesktopPortal(std::shared_ptr<Backend> fallback, DesktopPortalOptions options)
    : fallback_(std::move(fallback)), options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

DesktopPortal::~DesktopPortal() {
    // stopping is set before the contexts are woken, so each woken thread sees it and leaves its
    // loop.
    shared_->stopping = true;
    std::list<Shared::Job> jobs;
    {
        std::lock_guard lock(shared_->mutex);
        for (Shared::Job& job : shared_->jobs) {
            // A finished job's context may already be freed, so only unfinished jobs are cancelled
            // and woken.
            if (job.finished->load()) continue;
            g_cancellable_cancel(job.cancellable);
            g_main_context_wakeup(job.context);
        }
        // The jobs are joined outside the lock. Each thread takes the same mutex before it marks
        // itself finished, so joining under the lock would deadlock.
        jobs.swap(shared_->jobs);
    }
    for (Shared::Job& job : jobs) job.thread.join();
}

namespace {

struct ParentWindow {
    std::mutex mutex;
    std::string handle;
};

ParentWindow& parent_window_state() {
    // A single handle for the whole process. The mutex is needed because the UI thread sets it
    // while request threads read it.
    static ParentWindow state;
    return state;
}

}  // namespace

void set_parent_window(std::string handle) {
    std::lock_guard lock(parent_window_state().mutex);
    parent_window_state().handle = std::move(handle);
}

std::string parent_window() {
    std::lock_guard lock(parent_window_state().mutex);
    return parent_window_state().handle;
}

void DesktopPortal::pick(PickRequest request, PickSender answer) {
    std::lock_guard lock(shared_->mutex);
    // Reap the threads of answered requests.
    for (auto it = shared_->jobs.begin(); it != shared_->jobs.end();) {
        // A finished thread has at most its lambda's teardown left, so join returns promptly.
        if (it->finished->load()) {
            it->thread.join();
            it = shared_->jobs.erase(it);
        } else {
            ++it;
        }
    }
    // The job is listed before its thread starts, while the mutex is held. The destructor
    // therefore either sees it or finds stopping set.
    Shared::Job& job = shared_->jobs.emplace_back();
    ContextPtr context(g_main_context_new());
    CancellablePtr cancellable(g_cancellable_new());
    job.context = context.get();
    job.cancellable = cancellable.get();
    const std::uint64_t token = shared_->next_token++;
    // The lambda owns its copies of everything it needs. shared keeps Shared alive beyond the
    // DesktopPortal, and context and cancellable are freed when the lambda is destroyed at the end
    // of the thread.
    job.thread = std::thread([request = std::move(request), answer = std::move(answer), options = options_,
                              fallback = fallback_, shared = shared_, finished = job.finished, token,
                              context = std::move(context), cancellable = std::move(cancellable)]() mutable {
        // Linux allows thread names of 15 characters plus the terminator, hence the substr.
        if (!request.thread.empty()) pthread_setname_np(pthread_self(), request.thread.substr(0, 15).c_str());
        // Made the thread default so that the connection created in run_request delivers its
        // signal callbacks to this context.
        g_main_context_push_thread_default(context.get());
        const Outcome outcome =
            run_request(request, answer, options, token, context.get(), cancellable.get(), shared->stopping);
        g_main_context_pop_thread_default(context.get());
        // The fallback is skipped while stopping, and the answer channel is then left without an
        // answer.
        if (outcome == Outcome::NoChooser && !shared->stopping) {
            if (fallback) {
                fallback->pick(std::move(request), std::move(answer));
            } else {
                answer.send(PickError{"no file chooser is available"});
            }
        }
        // The destructor may still wake this context: keep it alive until the job is marked finished.
        std::lock_guard finishing(shared->mutex);
        finished->store(true);
    });
}

}  // namespace vesk_ui::portal
