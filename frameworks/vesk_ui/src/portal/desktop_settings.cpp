/*
 * Follows the desktop's color-scheme setting over D-Bus on a dedicated thread and reports it
 * through a callback. The constructor fills a Shared block with the callback, the bus address, a
 * private main context and a cancellable, and only then starts the thread. On the thread, follow
 * connects to the bus and subscribes to SettingChanged. It reads the current value once, then
 * iterates its own context until stopping is set. The initial read and every matching signal both
 * pass the value through scheme_value and color_scheme_from before calling on_change, so the
 * callback runs on that thread and not the owner's. The destructor sets stopping, cancels, wakes
 * the context and joins before freeing the context and cancellable.
 */
#include "vesk_ui/desktop_settings.h"

#include <gio/gio.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "portal/session_bus.h"

namespace vesk_ui::portal {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The first answer may take this long; a missing portal answers at once through the bus.
constexpr int kReadTimeoutMs = 5000;

// Read answers "v" holding the value, and portals before ReadOne existed wrap it once more: a variant inside
// a variant. Unwrap every level until the number.
std::optional<std::uint32_t> scheme_value(GVariant* value) {
    // Takes an extra reference so the loop can unref every level the same way, including the
    // first; the caller's own reference is left untouched.
    GVariant* current = g_variant_ref(value);
    while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    std::optional<std::uint32_t> result;
    // A value of any other type leaves the result empty, so callers skip on_change instead of
    // reporting a guess.
    if (g_variant_is_of_type(current, G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(current);
    g_variant_unref(current);
    return result;
}

}  // namespace

// Any value other than 1 or 2 maps to NoPreference, including 0 and numbers a newer portal might
// add.
ColorScheme color_scheme_from(std::uint32_t value) {
    if (value == 1) return ColorScheme::Dark;
    if (value == 2) return ColorScheme::Light;
    return ColorScheme::NoPreference;
}

// Owned through a shared_ptr by both DesktopSettings and the thread's lambda. stopping is written
// by the destructor and read by the thread's loop, hence atomic; context and cancellable are
// created before the thread starts and freed only after it is joined.
struct DesktopSettings::Shared {
    std::function<void(ColorScheme)> on_change;
    std::string bus_address;
    std::atomic<bool> stopping{false};
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    std::thread thread;
};

namespace {

// user_data is &Shared::on_change. It stays valid because follow unsubscribes before returning,
// and the destructor joins before Shared can go away.
void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer user_data) {
    auto* on_change = static_cast<std::function<void(ColorScheme)>*>(user_data);
    // The type is checked first because g_variant_get with a format string that does not match the
    // value is not allowed.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The two &s strings borrow from parameters, while v yields a new reference that has to be
    // released at the end.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    // The subscription already filters the first argument to the appearance namespace, but other
    // keys in that namespace still arrive and are dropped by the key test.
    if (std::string_view(space) == kNamespace && std::string_view(key) == kKey) {
        if (auto scheme = scheme_value(value)) (*on_change)(color_scheme_from(*scheme));
    }
    g_variant_unref(value);
}

void follow(DesktopSettings::Shared& shared) {
    pthread_setname_np(pthread_self(), "vesk-settings");
    // An empty bus_address means the session bus. If no address is found either, the thread ends
    // without ever calling on_change, and the destructor's join still returns.
    const std::string address = shared.bus_address.empty() ? session_bus_address() : shared.bus_address;
    if (address.empty()) return;
    // Pushed before connecting so the connection and the signal subscription dispatch into
    // shared.context, which only this thread iterates; every early return below pops it again.
    g_main_context_push_thread_default(shared.context);
    GError* error = nullptr;
    // These flags ask for client authentication and registration with the message bus, which
    // g_dbus_connection_new_for_address_sync would not do on its own.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, shared.cancellable, &error);
    if (!connection) {
        g_clear_error(&error);
        g_main_context_pop_thread_default(shared.context);
        return;
    }
    // Without this, a closed connection would end the whole process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Subscribed before reading, so a change between the two is not lost.
    const guint subscription = g_dbus_connection_signal_subscribe(
        connection, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
        G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, &shared.on_change, nullptr);
    // Cancelling shared.cancellable in the destructor aborts this call. On failure or timeout,
    // reply is null and error is cleared below, so only the signal path remains.
    GVariant* reply =
        g_dbus_connection_call_sync(connection, kPortalName, kPortalPath, kSettingsInterface, "Read",
                                    g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, shared.cancellable, &error);
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (auto scheme = scheme_value(value)) shared.on_change(color_scheme_from(*scheme));
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    while (!shared.stopping) g_main_context_iteration(shared.context, TRUE);
    // The signal is unsubscribed before the connection closes, so no callback can run once
    // teardown starts.
    g_dbus_connection_signal_unsubscribe(connection, subscription);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_context_pop_thread_default(shared.context);
}

}  // namespace

DesktopSettings::DesktopSettings(std::function<void(ColorScheme)> on_change, std::string bus_address)
    : shared_(std::make_shared<Shared>()) {
    shared_->on_change = std::move(on_change);
    shared_->bus_address = std::move(bus_address);
    shared_->context = g_main_context_new();
    shared_->cancellable = g_cancellable_new();
    // The lambda holds its own copy of the shared_ptr, so follow never sees Shared freed under it.
    shared_->thread = std::thread([shared = shared_] { follow(*shared); });
}

// The order matters. stopping must be set before the wake-up so the woken loop sees it, cancelling
// ends a connect or Read that is still blocked, and context and cancellable are released only
// after join because the thread still uses them.
DesktopSettings::~DesktopSettings() {
    shared_->stopping = true;
    g_cancellable_cancel(shared_->cancellable);
    // A wake-up before the thread waits is kept by the context, so the thread cannot miss it.
    g_main_context_wakeup(shared_->context);
    shared_->thread.join();
    g_object_unref(shared_->cancellable);
    g_main_context_unref(shared_->context);
}

}  // namespace vesk_ui::portal
