/*
 * Builds the client's root widget for each way of launching and hands the framework a LaunchSpec
 * that wires those builders to the command line and the process environment. build_root chooses
 * one of three roots: the blank workspace for "--empty", the sample preview when any other flag or
 * a preview variable is present, or else the user's workspace. It then sets the sidebar flap from
 * the initial width. In the preview, state that lives in the session (table, tab page, replies) is
 * applied before the app is built, and app-level state (tab, dialogs, error, pending confirmation)
 * after it. launch_spec attaches the desktop file chooser to every root it builds and opens
 * persistence on the workspace picked by workspace_choice.
 */
#include "app/launch.h"

#include <algorithm>
#include <cstdlib>

#include "app/sample_entry.h"
#include "common/utf8.h"
#include "document/actions.h"
#include "document/doc.h"
#include "vesk_ui/persist.h"
#include "vesk_ui/wake.h"

namespace db_client {

namespace {

// Status text used only when DB_CLIENT_ERROR is set for the preview.
constexpr std::string_view kRefusedPreview = "Connection refused — retry when the server is reachable";

// The wake callback that every SessionState built in this file receives.
void wake_ui() {
    vesk_ui::wake();
}

// Searches schemas in catalog order and stops at the first match, so a table name shared by two
// schemas selects the one in the earlier schema. A name found nowhere leaves the selection
// unchanged.
void select_table_named(SessionState& session, const std::string& name) {
    for (const SchemaInfo& schema : session.catalog) {
        for (const TableInfo& table : schema.tables) {
            if (table.name == name) {
                session.select_table(schema.name, table.name);
                return;
            }
        }
    }
}

}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // A value that is not valid UTF-8 is reported as unset, so callers only ever compare valid
    // text.
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> workspace_choice(const std::optional<std::filesystem::path>& flag,
                                                      const EnvironmentLookup& environment) {
    // An explicit flag wins even when the variable is set. A variable set to an empty string
    // counts as unset, so the default file is used.
    if (flag) return flag;
    auto variable = environment("DB_CLIENT_WORKSPACE");
    if (!variable || variable->empty()) return std::nullopt;
    return std::filesystem::path(*variable);
}

std::unique_ptr<DbClientApp> build_blank_root() {
    return std::make_unique<DbClientApp>(SessionState(wake_ui), false);
}

std::unique_ptr<DbClientApp> build_workspace_root(const std::filesystem::path& sample_hidden_marker) {
    // When the marker file exists, the session starts without the built-in sample entry.
    const bool hidden = sample_entry_hidden(sample_hidden_marker);
    auto app = std::make_unique<DbClientApp>(
        hidden ? SessionState(wake_ui) : SessionState::new_with_sample_entry(wake_ui), false);
    app->sample_hidden_marker = sample_hidden_marker;
    return app;
}

std::unique_ptr<DbClientApp> build_preview_root(const EnvironmentLookup& environment) {
    SessionState session = SessionState::new_sample(wake_ui);
    // Runs before the tab is read, so the page request made for the Data tab comes after this
    // selection.
    if (auto table = environment("DB_CLIENT_TABLE")) select_table_named(session, *table);
    WorkspaceTab tab = WorkspaceTab::Query;
    if (auto value = environment("DB_CLIENT_TAB")) {
        if (*value == "data") {
            tab = WorkspaceTab::Data;
            session.request_page();
        } else if (*value == "structure") {
            tab = WorkspaceTab::Structure;
        }
    }
    // Handles replies while the session is still local, after the selection and any page request
    // above have been made.
    session.pump_replies();

    auto app = std::make_unique<DbClientApp>(std::move(session), true);
    app->current_tab = tab;
    // These three variables only need to be set; their values, even empty ones, are ignored.
    if (environment("DB_CLIENT_MODAL")) app->open_connection_dialog();
    if (environment("DB_CLIENT_ERROR"))
        app->sessions.status = SessionStatus::error(std::string(kRefusedPreview));
    if (environment("DB_CLIENT_CONFIRM")) app->park(choice::Statement{"DELETE FROM tracks", 0});
    return app;
}

std::unique_ptr<DbClientApp> build_root(const vesk_ui::launch::LaunchArgs& args,
                                        const EnvironmentLookup& environment) {
    // Without a width argument, 1280 is assumed, matching default_window_size.
    const double width = args.width ? static_cast<double>(*args.width) : 1280.0;
    std::unique_ptr<DbClientApp> app;
    // "--empty" reads no variable; every other flag, and any preview variable, asks for the sample.
    const auto preview = [&] {
        // begin() + 1 skips "--empty". Being a lambda, this runs only after "--empty" has been
        // ruled out.
        return std::any_of(kLaunchFlags.begin() + 1, kLaunchFlags.end(),
                           [&](std::string_view flag) { return args.has(flag); }) ||
               std::any_of(kPreviewVariables.begin(), kPreviewVariables.end(),
                           [&](std::string_view name) { return environment(name).has_value(); });
    };
    if (args.has("--empty")) {
        app = build_blank_root();
    } else if (!preview()) {
        // A marker path missing from the environment becomes an empty path.
        app = build_workspace_root(sample_hidden_marker(environment).value_or(std::filesystem::path()));
    } else {
        app = build_preview_root(environment);
        // Only the first of these three flags present applies, in kLaunchFlags order. "--sample"
        // alone, or only a preview variable, gets the plain preview root.
        if (args.has("--status")) {
            app->status_strip.show_preview(vesk_ui::Clock::now());
        } else if (args.has("--connect")) {
            app->open_connection_dialog();
        } else if (args.has("--confirm")) {
            app->park(choice::Statement{"DROP TABLE albums;", 0});
        }
    }
    // Setting last_narrow here means step_sidebar's first frame does not see Unknown, so it
    // animates from this progress instead of jumping. A width below kNarrowBreakpoint starts the
    // flap closed.
    const bool wide = width >= kNarrowBreakpoint;
    app->flap.progress = wide ? 1.0 : 0.0;
    app->last_narrow = wide ? LastNarrow::No : LastNarrow::Yes;
    return app;
}

namespace {

// The running program asks the desktop's file chooser first; tests keep the in-window dialog.
std::unique_ptr<vesk_ui::Widget> with_desktop_portal(std::unique_ptr<DbClientApp> app) {
    // The portal is built on the export flow's own save queue.
    app->export_flow.set_portal(
        std::make_shared<vesk_ui::portal::DesktopPortal>(app->export_flow.save_queue()));
    return app;
}

}  // namespace

vesk_ui::launch::LaunchSpec launch_spec() {
    vesk_ui::launch::LaunchSpec spec;
    spec.app_id = "so.vesk.db-client";
    // Every flag, "--empty" included, is registered with the framework.
    for (std::string_view flag : kLaunchFlags) spec.flags.emplace_back(flag);
    spec.blank_root = [] { return with_desktop_portal(build_blank_root()); };
    spec.root = [](const vesk_ui::launch::LaunchArgs& args) {
        return with_desktop_portal(build_root(args, process_environment));
    };
    spec.setup = [](vesk_ui::App& app) {
        register_db_action_decoder(app.action_registry_mut());
        app.set_window_title("Database Client");
    };
    spec.control_invocation_handler = [](const vesk_actions::resource::ControlInvocation& invocation,
                                         vesk_ui::Widget& root, vesk_ui::Context& cx) {
        // Invocations are ignored when the root is not a DbClientApp.
        if (auto* app = dynamic_cast<DbClientApp*>(&root)) app->run_control_invocation(invocation, cx);
    };
    spec.default_window_size = [] { return vesk_ui::Size{1280, 800}; };
    // The workspace flag goes through the same precedence as workspace_choice, falling back to
    // DB_CLIENT_WORKSPACE and then to the default.
    spec.persist_open = [](const std::optional<std::filesystem::path>& workspace) {
        return vesk_ui::persist::open(workspace_choice(workspace, process_environment),
                                      doc::genesis_change());
    };
    return spec;
}

}  // namespace db_client
