// Database Client: hands the process to the UI framework with the client's LaunchSpec.

#include "app/launch.h"

int main(int argc, char** argv) {
    vesk_ui::launch::run_or_exit(db_client::launch_spec(), argc, argv);
}
