// Process launch: the LaunchSpec, the parsed command line and run_or_exit, which owns the process
// from there on (window or headless surface, frame loop, automation, exit code).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk_ui/app.h"
#include "vesk_ui/frame_loop.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/widget.h"
#include "vesk_ui/workspace_document.h"

namespace vesk_ui::launch {

/// The command line as the framework understood it.
struct LaunchArgs {
    /// The application's own flags that were given (only those the LaunchSpec accepts).
    std::set<std::string> flags;
    /// `--width N`, logical pixels.
    std::optional<std::uint32_t> width;
    /// `--height N`, logical pixels.
    std::optional<std::uint32_t> height;
    /// `--screenshot PATH`: render until idle, write a PNG, exit.
    std::optional<std::filesystem::path> screenshot;
    /// `--headless`: no window; render offscreen.
    bool headless = false;
    /// `--automation`: JSON commands on stdin, answers on stdout.
    bool automation = false;
    /// `--workspace PATH`: the workspace document file.
    std::optional<std::filesystem::path> workspace;
    /// `--help`.
    bool help = false;
    /// `--version`.
    bool version = false;

    /// True when the application flag `flag` was given.
    bool has(std::string_view flag) const { return flags.count(std::string(flag)) > 0; }
};

/// Why a command line was rejected; the text is shown to the user as is.
struct LaunchError {
    std::string message;
};

/// Everything an application hands to run_or_exit.
struct LaunchSpec {
    /// Reverse-DNS application id, for example "so.vesk.db-client".
    std::string app_id;
    /// The application's own launch flags ("--empty", …), accepted in addition to the framework's options.
    std::vector<std::string> flags;
    /// Builds a root without looking at the command line (used when no arguments apply).
    std::function<std::unique_ptr<Widget>()> blank_root;
    /// Builds the window's root from the parsed arguments.
    std::function<std::unique_ptr<Widget>(const LaunchArgs&)> root;
    /// Runs once, before the first frame, against the application object.
    std::function<void(App&)> setup;
    /// Runs the control invocations the root hands over (installed on the frame loop); absent: dropped.
    FrameLoop::ControlInvocationHandler control_invocation_handler;
    /// The window's default size in logical pixels.
    std::function<Size()> default_window_size;
    /// Opens the workspace document (with `--workspace PATH` when given); absent: no document.
    PersistOpener persist_open;
    /// Shown by `--version` after the application id: the application's release (from its build), and the
    /// revision it was built from when known.
    std::string version;
    /// The folder under $XDG_STATE_HOME that holds the log of what went wrong ("<folder>/<folder>.log");
    /// empty: no log.
    std::string log_folder;
    /// The window's icon as PNG bytes, kept alive by the application (typically built into the program);
    /// empty: the window has no icon of its own.
    std::span<const std::uint8_t> window_icon_png;
};

/// Parses `args` (without the program name) against the framework's options and `spec.flags`.
std::variant<LaunchArgs, LaunchError> parse_launch_args(const std::vector<std::string>& args,
                                                        const LaunchSpec& spec);

/// The `--help` text for `program`.
std::string usage(const LaunchSpec& spec, std::string_view program);

/// Runs the application and returns the process exit code: 0 after a normal end, 2 for a bad command line,
/// 1 when start-up fails (no display, unwritable screenshot, document that cannot be opened).
int run(const LaunchSpec& spec, int argc, char** argv);

/// Runs the application and exits the process with run's exit code; never returns.
[[noreturn]] void run_or_exit(const LaunchSpec& spec, int argc, char** argv);

}  // namespace vesk_ui::launch
