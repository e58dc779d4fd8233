// A stand-in for the desktop portal's FileChooser, for the portal client's tests. It owns
// org.freedesktop.portal.Desktop on the bus given as the first argument, prints "ready" once it does, and
// answers SaveFile by the suggested name:
//   "cancel.csv"  the user dismissed the dialog (response 1)
//   "error.csv"   the dialog ended otherwise (response 2)
//   "fail.csv"    the call itself fails with a portal error
//   "hang.csv"    never answers (the dialog stays open)
//   anything else the file <folder>/<name> (folder: second argument), every choice answered "true" and a
//                 choice "request" echoing "title|accept label|first filter|its first pattern"

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// Describes the single method served. main registers interfaces[0] of this description at the
// portal object path.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// Set from the second argument before the main loop runs; successful picks are files in this
// folder.
std::string folder;

// Returns an empty string when the key is missing or not a string. "&s" borrows from options, so
// the value is copied out before options is unreferenced.
std::string lookup_string(GVariant* options, const char* key) {
    const gchar* value = nullptr;
    return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

// Gives "filter name|first pattern". For example, a filter named "CSV" with "*.csv" gives
// "CSV|*.csv". It gives "|" with no filters and "name|" for a filter without patterns.
std::string first_filter(GVariant* options) {
    GVariant* filters = g_variant_lookup_value(options, "filters", G_VARIANT_TYPE("a(sa(us))"));
    if (!filters || g_variant_n_children(filters) == 0) return "|";
    GVariant* filter = g_variant_get_child_value(filters, 0);
    const gchar* name = nullptr;
    GVariant* patterns = nullptr;
    // "@a(us)" returns a new reference to the patterns, released below; the name is borrowed from
    // filter.
    g_variant_get(filter, "(&s@a(us))", &name, &patterns);
    std::string text = std::string(name) + "|";
    if (g_variant_n_children(patterns) > 0) {
        guint32 kind = 0;
        const gchar* pattern = nullptr;
        g_variant_get_child(patterns, 0, "(u&s)", &kind, &pattern);
        text += pattern;
    }
    g_variant_unref(patterns);
    g_variant_unref(filter);
    g_variant_unref(filters);
    return text;
}

// "fail.csv" gets a D-Bus error and no request handle. Every other name gets the handle as the
// reply, then, except for "hang.csv", a Response signal on that handle carrying a code and
// results.
void save_file(GDBusConnection* connection, const gchar* sender, GVariant* parameters,
               GDBusMethodInvocation* invocation) {
    const gchar* parent = nullptr;
    const gchar* title = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s&s@a{sv})", &parent, &title, &options);
    const std::string name = lookup_string(options, "current_name");
    if (name == "fail.csv") {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed",
                                                   "stand-in failure");
        g_variant_unref(options);
        return;
    }
    // Builds the request path from the caller's unique name and the handle_token. For example,
    // sender ":1.42" with token "t7" gives ".../request/1_42/t7".
    std::string caller = sender + 1;  // without the leading ':'
    for (char& c : caller) {
        if (c == '.') c = '_';
    }
    const std::string handle =
        "/org/freedesktop/portal/desktop/request/" + caller + "/" + lookup_string(options, "handle_token");
    // The reply goes out before the Response signal, so the caller holds the handle before the
    // answer for it arrives.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
    if (name == "hang.csv") {
        g_variant_unref(options);
        return;
    }

    // Code 0 with uris and choices means success; codes 1 and 2 carry empty results.
    guint32 code = 0;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (name == "cancel.csv") {
        code = 1;
    } else if (name == "error.csv") {
        code = 2;
    } else {
        // Converts the chosen path into a file URI, the form the "uris" result carries.
        gchar* uri = g_filename_to_uri((folder + "/" + name).c_str(), nullptr, nullptr);
        const gchar* uris[] = {uri, nullptr};
        g_variant_builder_add(&results, "{sv}", "uris", g_variant_new_strv(uris, 1));
        g_free(uri);
        GVariantBuilder choices;
        g_variant_builder_init(&choices, G_VARIANT_TYPE("a(ss)"));
        // Every choice the caller offered is answered "true", whatever its kind.
        GVariant* asked = g_variant_lookup_value(options, "choices", G_VARIANT_TYPE("a(ssa(ss)s)"));
        if (asked) {
            for (gsize i = 0; i < g_variant_n_children(asked); ++i) {
                const gchar* id = nullptr;
                // Only the id is read; the null pointers skip the label, the options and the
                // default.
                g_variant_get_child(asked, i, "(&s&s@a(ss)&s)", &id, nullptr, nullptr, nullptr);
                g_variant_builder_add(&choices, "(ss)", id, "true");
            }
            g_variant_unref(asked);
        }
        // The echo also appends the parent window string after the filter, so the caller can check
        // all five fields it sent.
        const std::string echo = std::string(title) + "|" + lookup_string(options, "accept_label") + "|" +
                                 first_filter(options) + "|" + parent;
        g_variant_builder_add(&choices, "(ss)", "request", echo.c_str());
        g_variant_builder_add(&results, "{sv}", "choices", g_variant_builder_end(&choices));
    }
    // Addressed to the calling connection only, from the request path returned above.
    g_dbus_connection_emit_signal(connection, sender, handle.c_str(), "org.freedesktop.portal.Request",
                                  "Response",
                                  g_variant_new("(u@a{sv})", code, g_variant_builder_end(&results)), nullptr);
    g_variant_unref(options);
}

// SaveFile is the only method handled; any other name gets UnknownMethod with the method name as
// its message.
void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    if (std::string(method) == "SaveFile") return save_file(connection, sender, parameters, invocation);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
}

}  // namespace

int main(int argc, char** argv) {
    // Exits 2 on a usage error and 1 when the bus cannot be reached.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s BUS_ADDRESS FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[2];
    GError* error = nullptr;
    // Connects as an authenticated client of a message bus at the given address, which lets it own
    // a well-known name there.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        argv[1],
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        std::fprintf(stderr, "connect: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // Handles method calls only; no properties are served.
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop", info->interfaces[0],
                                      &vtable, nullptr, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name_on_connection(
        connection, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer) {
            // Printed only once the name is owned; the flush matters because stdout is a pipe that
            // the test reads line by line.
            std::printf("ready\n");
            std::fflush(stdout);
        },
        [](GDBusConnection*, const gchar*, gpointer lost_loop) {
            // Losing or failing to get the name stops the loop, and main then returns 0.
            g_main_loop_quit(static_cast<GMainLoop*>(lost_loop));
        },
        loop, nullptr);
    g_main_loop_run(loop);
    return 0;
}
