// The demo program: the UI layer's launch path with the demo root widget.
#include <memory>

#include "demo_root.h"
#include "vesk_ui/launch.h"

int main(int argc, char** argv) {
    vesk_ui::launch::LaunchSpec spec;
    spec.app_id = "so.vesk.ui-demo";
    spec.flags = {"--demo-clicked", "--demo-placeholder"};
    // blank_root builds a DemoRoot with default options. root reads the two registered flags:
    // --demo-clicked starts the counter at one and --demo-placeholder shows the placeholder first.
    spec.blank_root = [] { return std::make_unique<demo::DemoRoot>(); };
    spec.root = [](const vesk_ui::launch::LaunchArgs& args) {
        demo::DemoOptions options;
        options.clicks = args.has("--demo-clicked") ? 1 : 0;
        options.show_placeholder = args.has("--demo-placeholder");
        return std::make_unique<demo::DemoRoot>(options);
    };
    spec.setup = [](vesk_ui::App& app) { app.set_window_title("Vesk demo"); };
    spec.default_window_size = [] { return vesk_ui::Size{640, 400}; };
    vesk_ui::launch::run_or_exit(spec, argc, argv);
}
