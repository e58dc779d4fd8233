// Database Client: hands the process to the UI framework with the client's LaunchSpec.

#include "app/launch.h"
#include "build_info.h"
#include "window_icon.h"

int main(int argc, char** argv) {
    vesk_ui::launch::LaunchSpec spec = db_client::launch_spec();
    spec.version = DBC_VERSION_TEXT;
    spec.window_icon_png = kWindowIconPng;
    spec.log_folder = "db-client";
    vesk_ui::launch::run_or_exit(spec, argc, argv);
}
