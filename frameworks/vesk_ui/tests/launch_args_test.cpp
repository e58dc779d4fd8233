// Command-line parsing of the launch path and the exit codes of bad command lines.
#include <gtest/gtest.h>

#include "vesk_ui/launch.h"

namespace vesk_ui::launch {
namespace {

// app_id and version feed the --version output; flags lists the application's own options, the
// only names has() reports.
LaunchSpec demo_spec() {
    LaunchSpec spec;
    spec.app_id = "so.vesk.test";
    spec.version = "2.3.4 (git 0123abcd)";
    spec.flags = {"--empty", "--status", "--connect", "--confirm"};
    return spec;
}

TEST(LaunchArgs, ParsesEveryFrameworkOptionAndTheApplicationsFlags) {
    // Mixes the "--name value" and "--name=value" forms, framework options and application flags.
    const auto parsed =
        parse_launch_args({"--empty", "--width", "819", "--height=600", "--screenshot", "/tmp/a.png",
                           "--headless", "--automation", "--workspace=/tmp/w.sqlite", "--confirm"},
                          demo_spec());
    ASSERT_TRUE(std::holds_alternative<LaunchArgs>(parsed)) << std::get<LaunchError>(parsed).message;
    const LaunchArgs& a = std::get<LaunchArgs>(parsed);
    EXPECT_TRUE(a.has("--empty"));
    EXPECT_TRUE(a.has("--confirm"));
    EXPECT_FALSE(a.has("--status"));
    // Framework options fill their own fields, such as width, and are not recorded as flags.
    EXPECT_FALSE(a.has("--width")) << "framework options are not application flags";
    EXPECT_EQ(a.width, 819u);
    EXPECT_EQ(a.height, 600u);
    EXPECT_EQ(a.screenshot, std::filesystem::path("/tmp/a.png"));
    EXPECT_TRUE(a.headless);
    EXPECT_TRUE(a.automation);
    EXPECT_EQ(a.workspace, std::filesystem::path("/tmp/w.sqlite"));
    EXPECT_FALSE(a.help);
    EXPECT_FALSE(a.version);

    const auto empty = parse_launch_args({}, demo_spec());
    ASSERT_TRUE(std::holds_alternative<LaunchArgs>(empty));
    // With no arguments the optional sizes stay unset rather than taking a default.
    EXPECT_FALSE(std::get<LaunchArgs>(empty).width.has_value());
    EXPECT_TRUE(std::get<LaunchArgs>(parse_launch_args({"--help"}, demo_spec())).help);
    EXPECT_TRUE(std::get<LaunchArgs>(parse_launch_args({"--version"}, demo_spec())).version);
}

TEST(LaunchArgs, RejectsBadCommandLinesWithAClearMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string message_part;
    };
    // Each message must contain the given part; widths and heights must be positive whole numbers,
    // and 99999 is rejected as too large.
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--width", "abc"}, "invalid value 'abc' for --width"},
        {{"--width", "0"}, "invalid value '0' for --width"},
        {{"--width", "-5"}, "invalid value '-5' for --width"},
        {{"--height", "12.5"}, "invalid value '12.5' for --height"},
        {{"--width", "99999"}, "invalid value '99999' for --width"},
        {{"--width"}, "option --width needs a value"},
        {{"--screenshot"}, "option --screenshot needs a value"},
        {{"--workspace="}, "needs a non-empty path"},
        {{"--headless=yes"}, "does not take a value"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_launch_args(c.args, demo_spec());
        // ASSERT ends the loop at the first case that wrongly parses, naming its first argument.
        ASSERT_TRUE(std::holds_alternative<LaunchError>(parsed)) << c.args[0];
        EXPECT_NE(std::get<LaunchError>(parsed).message.find(c.message_part), std::string::npos)
            << std::get<LaunchError>(parsed).message;
    }
}

TEST(LaunchRun, BadCommandLineExitsWithCodeTwoAndHelpWithZero) {
    const LaunchSpec spec = demo_spec();
    // Builds argv as main would receive it, program name first; the pointers point into program
    // and the by-value args, both alive until run returns.
    auto run_with = [&spec](std::vector<std::string> args) {
        std::vector<char*> argv;
        std::string program = "prog";
        argv.push_back(program.data());
        for (auto& a : args) argv.push_back(a.data());
        // Both streams are captured around run so the test can read what it printed.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const int code = run(spec, static_cast<int>(argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        return std::tuple{code, out, err};
    };
    auto [bad_code, bad_out, bad_err] = run_with({"--nope"});
    // A bad command line exits with 2 and explains itself on stderr.
    EXPECT_EQ(bad_code, 2);
    EXPECT_NE(bad_err.find("unknown option '--nope'"), std::string::npos);
    auto [num_code, num_out, num_err] = run_with({"--width", "wide"});
    EXPECT_EQ(num_code, 2);
    auto [help_code, help_out, help_err] = run_with({"--help"});
    // Help goes to stdout with code 0 and lists framework options with their value names as well
    // as the spec's own flags.
    EXPECT_EQ(help_code, 0);
    EXPECT_NE(help_out.find("--screenshot PATH"), std::string::npos);
    EXPECT_NE(help_out.find("--confirm"), std::string::npos);
    auto [version_code, version_out, version_err] = run_with({"--version"});
    EXPECT_EQ(version_code, 0);
    // The version line is the app id, a space, the version string and a newline.
    EXPECT_EQ(version_out, "so.vesk.test 2.3.4 (git 0123abcd)\n");
}

}  // namespace
}  // namespace vesk_ui::launch
