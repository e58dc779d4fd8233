#pragma once
// Launch: the LaunchSpec handed to the framework and the root factory with its preview states.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/db_client_app.h"
#include "vesk_ui/launch.h"

namespace db_client {

/// Looks up an environment variable; nullopt when unset or not valid text.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment (a value that is not valid UTF-8 counts as unset).
std::optional<std::string> process_environment(std::string_view name);

/// The workspace to open: `--workspace` when given, else DB_CLIENT_WORKSPACE when set and not empty (a file
/// path or a postgresql:// URI), else nullopt for the default file.
std::optional<std::filesystem::path> workspace_choice(const std::optional<std::filesystem::path>& flag,
                                                      const EnvironmentLookup& environment);

/// The launch flags, tested in this order by the root factory.
inline constexpr std::array<std::string_view, 5> kLaunchFlags = {"--empty", "--sample", "--status",
                                                                 "--connect", "--confirm"};

/// The preview environment variables; any of them set builds the sample workspace.
inline constexpr std::array<std::string_view, 5> kPreviewVariables = {
    "DB_CLIENT_TABLE", "DB_CLIENT_TAB", "DB_CLIENT_MODAL", "DB_CLIENT_ERROR", "DB_CLIENT_CONFIRM"};

/// The blank, document-backed workspace ("--empty").
std::unique_ptr<DbClientApp> build_blank_root();
/// The user's workspace as a plain launch opens it: the document's connections after the built-in sample
/// entry (connected and active), unless this machine hides that entry (`sample_hidden_marker` exists).
std::unique_ptr<DbClientApp> build_workspace_root(const std::filesystem::path& sample_hidden_marker);
/// The sample workspace with the preview environment variables applied.
std::unique_ptr<DbClientApp> build_preview_root(const EnvironmentLookup& environment);
/// The root for the parsed command line: the first flag present wins ("--empty" the blank workspace, the
/// others the sample workspace), a preview variable builds the sample workspace too, and otherwise the
/// user's workspace; then the sidebar starts shown when the initial width is at least 820.
std::unique_ptr<DbClientApp> build_root(const vesk_ui::launch::LaunchArgs& args,
                                        const EnvironmentLookup& environment);

/// Everything the framework needs to run the client.
vesk_ui::launch::LaunchSpec launch_spec();

}  // namespace db_client
