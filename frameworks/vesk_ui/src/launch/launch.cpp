/*
 * Parses the command line into LaunchArgs, then builds and runs the application. Help and version
 * answer and return at once. Otherwise the event log opens, a headless or SDL window platform is
 * chosen, the workspace opens, the root widget is built, and a FrameLoop runs in screenshot,
 * automation, headless or interactive mode. In automation mode a detached thread feeds standard
 * input lines to the loop through a shared AutomationInbox. The inbox's mutex and pointer stop the
 * reader from touching the loop once run is done with it. Usage errors end with status 2 and
 * start-up failures with 1.
 */
#include "vesk_ui/launch.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/sdl_platform.h"
#include "vesk_base/event_log.h"
#include "vesk_ui/desktop_settings.h"
#include "vesk_ui/frame_loop.h"
#include "vesk_ui/platform.h"

namespace vesk_ui::launch {

namespace {

// Upper bound for --width and --height; parse_dimension refuses anything larger, so 16385 is an
// error.
constexpr std::uint32_t kMaxDimension = 16384;
// How long run_until_idle may wait for the loop to settle, both for a screenshot and for a plain
// headless run.
constexpr auto kScreenshotSettleTime = std::chrono::seconds(10);

std::optional<std::uint32_t> parse_dimension(std::string_view text) {
    std::uint32_t value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars must consume the whole text. So '800px', an empty string and '-5' all fail, as do
    // zero and any value above kMaxDimension.
    if (ec != std::errc() || ptr != end || value == 0 || value > kMaxDimension) return std::nullopt;
    return value;
}

// Exact string match against the application's own flags listed in the spec.
bool is_accepted_flag(const LaunchSpec& spec, std::string_view arg) {
    for (const auto& f : spec.flags) {
        if (f == arg) return true;
    }
    return false;
}

double scale_from_environment() {
    if (const char* v = std::getenv("VESK_UI_SCALE")) {
        char* end = nullptr;
        const double s = std::strtod(v, &end);
        // Accepts the variable only if strtod read at least one character and the value lies from
        // 0.5 to 4. Trailing text is ignored, so '2x' gives 2, while 'big' or '8' fall back to 1.
        if (end != v && s >= 0.5 && s <= 4) return s;
    }
    return 1;
}

/// Lets the stdin reader reach the loop while it exists, and nothing afterwards.
struct AutomationInbox {
    std::mutex mutex;
    // Points at the running loop, and is cleared under the mutex before that loop is destroyed.
    // The reader checks it under the same lock before every use.
    FrameLoop* loop = nullptr;
};

void start_stdin_reader(const std::shared_ptr<AutomationInbox>& inbox) {
    // The thread holds its own shared_ptr to the inbox, so the inbox outlives run even though the
    // thread is detached.
    std::thread([inbox] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::lock_guard lock(inbox->mutex);
            // Once the loop is gone, the thread ends at the next line it reads.
            if (!inbox->loop) return;
            inbox->loop->post_automation_line(line);
        }
        // At end of input, the loop, if it still exists, is told that no more automation lines
        // will come.
        std::lock_guard lock(inbox->mutex);
        if (inbox->loop) inbox->loop->close_automation_input();
    }).detach();  // a read blocked on stdin cannot be interrupted; the process ends without it
}

}  // namespace

std::variant<LaunchArgs, LaunchError> parse_launch_args(const std::vector<std::string>& args,
                                                        const LaunchSpec& spec) {
    LaunchArgs out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inline_value;
        // Only arguments starting with '--' are split, at their first '='. So '--width=800' gives
        // the name '--width' and the inline value '800', while '-h=x' stays whole.
        if (arg.rfind("--", 0) == 0) {
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Uses the inline value if there is one. Otherwise it consumes the next argument and
        // advances i, so '--width 800' uses two entries. An option at the very end with no value
        // is an error.
        auto take_value = [&](const char* option) -> std::variant<std::string, LaunchError> {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) return LaunchError{std::string("option ") + option + " needs a value"};
            return args[++i];
        };
        if (arg == "--width" || arg == "--height") {
            auto value = take_value(arg.c_str());
            if (auto* e = std::get_if<LaunchError>(&value)) return *e;
            const std::string& text = std::get<std::string>(value);
            auto n = parse_dimension(text);
            if (!n) {
                return LaunchError{"invalid value '" + text + "' for " + arg +
                                   ": expected a whole number of pixels from 1 to " +
                                   std::to_string(kMaxDimension)};
            }
            (arg == "--width" ? out.width : out.height) = *n;
        } else if (arg == "--screenshot" || arg == "--workspace") {
            auto value = take_value(arg.c_str());
            if (auto* e = std::get_if<LaunchError>(&value)) return *e;
            const std::string& text = std::get<std::string>(value);
            // An empty path, as in '--screenshot=', is refused.
            if (text.empty()) return LaunchError{"option " + arg + " needs a non-empty path"};
            (arg == "--screenshot" ? out.screenshot : out.workspace) = std::filesystem::path(text);
        } else if (inline_value) {
            // Only options that take no value get here with an inline value, so '--headless=1' or
            // an application flag written with '=' is an error.
            return LaunchError{"option " + arg + " does not take a value"};
        } else if (arg == "--headless") {
            out.headless = true;
        } else if (arg == "--automation") {
            out.automation = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--version") {
            out.version = true;
        } else if (is_accepted_flag(spec, arg)) {
            // Built-in options are matched first, so an application flag spelled like one of them
            // never reaches this branch.
            out.flags.insert(arg);
        } else if (arg.rfind("-", 0) == 0) {
            // Anything else starting with '-' is an unknown option; a word without a dash is an
            // unexpected argument.
            return LaunchError{"unknown option '" + arg + "'"};
        } else {
            return LaunchError{"unexpected argument '" + arg + "'"};
        }
    }
    return out;
}

std::string usage(const LaunchSpec& spec, std::string_view program) {
    std::ostringstream s;
    s << "Usage: " << program << " [OPTION]...\n\n"
      << "Options:\n"
      << "  --width N           initial window width in pixels\n"
      << "  --height N          initial window height in pixels\n"
      << "  --screenshot PATH   render the first settled frame to a PNG file and exit\n"
      << "  --headless          run without a window\n"
      << "  --automation        read JSON commands from standard input, answer on standard output\n"
      << "  --workspace PATH    use PATH as the workspace document, or a shared workspace:\n"
      << "                      postgresql://user@host:port/db?workspace=NAME\n"
      << "  --help              show this help and exit\n"
      << "  --version           show the version and exit\n";
    if (!spec.flags.empty()) {
        s << "\nApplication flags:\n";
        for (const auto& f : spec.flags) s << "  " << f << "\n";
    }
    return s.str();
}

int run(const LaunchSpec& spec, int argc, char** argv) {
    // Messages name the program by argv[0]'s file name, or 'app' when argv gives none.
    const std::string program =
        argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "app";
    std::vector<std::string> raw;
    for (int i = 1; i < argc; ++i) raw.emplace_back(argv[i]);
    auto parsed = parse_launch_args(raw, spec);
    if (auto* error = std::get_if<LaunchError>(&parsed)) {
        std::cerr << program << ": " << error->message << "\nTry '" << program
                  << " --help' for more information.\n";
        // Status 2 marks a usage error, apart from the status 1 that fail returns for start-up
        // problems.
        return 2;
    }
    const LaunchArgs& args = std::get<LaunchArgs>(parsed);
    // Help wins when both help and version are given. Both return before any log, window or
    // workspace is opened.
    if (args.help) {
        std::cout << usage(spec, program);
        return 0;
    }
    if (args.version) {
        std::cout << spec.app_id;
        if (!spec.version.empty()) std::cout << " " << spec.version;
        std::cout << "\n";
        return 0;
    }

    // The event log opens only when the spec names a folder and default_path derives a file from
    // it.
    if (!spec.log_folder.empty()) {
        if (auto path = vesk_base::event_log::default_path(spec.log_folder))
            vesk_base::event_log::open(*path);
    }
    // Told to the user on standard error and kept in the log, for a launch from a menu that shows neither.
    auto fail = [&program](const std::string& message) {
        std::cerr << program << ": " << message << "\n";
        vesk_base::event_log::write("start-up", message);
        return 1;
    };

    App app;
    // The setup hook runs before the window opens, so app.window_title() is read after setup has
    // run.
    if (spec.setup) spec.setup(app);

    // The window comes before the workspace and the root: without a display the program says so at once,
    // instead of after opening a workspace it cannot show.
    Size size = spec.default_window_size ? spec.default_window_size() : Size{1280, 800};
    // Each side is overridden on its own: --width 1024 alone, with the default size, gives 1024 by
    // 800.
    if (args.width) size.width = *args.width;
    if (args.height) size.height = *args.height;
    const Theme theme = Theme::from_environment();

    std::unique_ptr<Platform> platform;
    // A screenshot always renders headless, even without --headless, at the scale read from
    // VESK_UI_SCALE.
    if (args.screenshot || args.headless) {
        platform = std::make_unique<HeadlessPlatform>(size, scale_from_environment());
    } else {
        auto opened =
            SdlPlatform::open(WindowOptions{app.window_title(), size, spec.app_id, spec.window_icon_png});
        if (auto* error = std::get_if<std::string>(&opened)) {
            return fail("cannot open a window: " + *error);
        }
        platform = std::move(std::get<std::unique_ptr<SdlPlatform>>(opened));
    }

    std::unique_ptr<WorkspaceDocument> document;
    if (spec.persist_open) {
        // persist_open gets the --workspace path, or nullopt when none was given, and reports
        // failure by returning no document.
        OpenedWorkspace opened = spec.persist_open(args.workspace);
        if (!opened.document) {
            return fail("could not open the workspace: " + opened.error);
        }
        document = std::move(opened.document);
    }

    // The spec's root builder gets the parsed arguments, and blank_root is the fallback. With
    // neither, start-up fails.
    std::unique_ptr<Widget> root = spec.root         ? spec.root(args)
                                   : spec.blank_root ? spec.blank_root()
                                                     : nullptr;
    if (!root) {
        return fail("the application built no window content");
    }

    int exit_code = 0;
    {
        // The loop lives in this block so that it, and everything referring to it, is destroyed
        // before run returns.
        FrameLoop loop(*platform, std::move(root), app, theme, std::move(document));
        if (spec.control_invocation_handler)
            loop.set_control_invocation_handler(spec.control_invocation_handler);
        // The desktop's dark or light preference, followed while the program runs; VESK_UI_THEME overrides
        // it, and a screenshot stays the same wherever it is taken.
        std::unique_ptr<portal::DesktopSettings> desktop_settings;
        if (!args.screenshot && std::getenv("VESK_UI_THEME") == nullptr) {
            // Declared after the loop, so it is destroyed before the loop its callback refers to.
            // A scheme that is neither dark nor light falls back to the theme from the
            // environment.
            desktop_settings = std::make_unique<portal::DesktopSettings>([&loop](portal::ColorScheme scheme) {
                loop.post_theme(scheme == portal::ColorScheme::Dark    ? Theme::dark()
                                : scheme == portal::ColorScheme::Light ? Theme::light()
                                                                       : Theme::from_environment());
            });
        }
        if (args.screenshot) {
            // Waits up to the settle time, then writes the PNG. A failed write sets exit code 1
            // but still lets the loop be destroyed normally.
            loop.run_until_idle(kScreenshotSettleTime);
            if (!loop.write_screenshot(*args.screenshot)) {
                exit_code = fail("could not write the screenshot to " + args.screenshot->string());
            }
        } else if (args.automation) {
            std::mutex out_mutex;
            // Each answer is written as one newline-terminated line under out_mutex and flushed at
            // once, so answers from concurrent callers never interleave.
            loop.enable_automation([&out_mutex](const std::string& answer) {
                std::lock_guard lock(out_mutex);
                std::fwrite(answer.data(), 1, answer.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            });
            auto inbox = std::make_shared<AutomationInbox>();
            inbox->loop = &loop;
            start_stdin_reader(inbox);
            loop.run();
            // Clearing the pointer under the inbox lock keeps the detached reader from reaching
            // the loop after this. A post already in progress finishes first, because it holds the
            // same lock.
            std::lock_guard lock(inbox->mutex);
            inbox->loop = nullptr;
        } else if (args.headless) {
            // Nothing drives a headless run without automation: settle once and end.
            loop.run_until_idle(kScreenshotSettleTime);
        } else {
            loop.run();
        }
    }
    return exit_code;
}

void run_or_exit(const LaunchSpec& spec, int argc, char** argv) {
    // Ends the process with run's status; this function never returns.
    const int code = run(spec, argc, argv);
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace vesk_ui::launch
