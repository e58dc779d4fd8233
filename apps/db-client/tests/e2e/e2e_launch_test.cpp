// End-to-end: how the real db-client binary starts and ends on a machine without a display.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/test_support.h"

namespace db_client {
namespace {

using testing::TempDir;

// exit_code is set only from WEXITSTATUS, so it also stays -1 when the pipes could not be made or
// when the process ended by a signal rather than by exiting.
struct Finished {
    int exit_code = -1;  // -1: killed after the timeout
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

// Runs the binary with `args`, no display in its environment, private XDG folders under `home`, and
// `input` on its standard input; kills it after `timeout`.
Finished run_without_display(const std::vector<std::string>& args, const std::string& input,
                             const std::filesystem::path& home, std::chrono::seconds timeout) {
    // With SIGPIPE ignored, writing input to a child that has already exited fails with an error
    // instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    // The clock starts before fork, so both the deadline and elapsed include the binary's
    // start-up.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The child keeps only descriptors 0 to 2; if it kept in[1] open, its own standard input
        // would never reach end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // SDL_VIDEODRIVER is cleared as well, so nothing inherited from the caller's environment
        // can choose a video output.
        unsetenv("SDL_VIDEODRIVER");
        for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            // Each variable points to a folder named after it under home, e.g. home/XDG_DATA_HOME,
            // so the run never reads or writes the real user folders.
            setenv(name, (home / name).c_str(), 1);
        }
        // execv takes non-const char pointers; the strings in args outlive the call because the
        // child replaces itself or exits.
        std::vector<char*> argv{const_cast<char*>(DB_CLIENT_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(DB_CLIENT_BINARY, argv.data());
        // This line runs only when execv fails; _exit skips the exit handlers and stdio flushes
        // copied from the parent process.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The parent drops the child's ends so that reads see end of file once the child has closed
    // its output.
    close(err[1]);
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    // Closing the write end gives the child end of file after the input.
    close(in[1]);

    Finished finished;
    // Both streams are polled together, so a full stderr pipe cannot stall the child while stdout
    // is waited on.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&finished.out, &finished.err};
    int open_streams = 2;
    while (open_streams > 0) {
        // The time left is recomputed from start on each pass, so the deadline is absolute: with
        // 60 s allowed and 59.5 s gone, poll waits at most 500 ms.
        const auto left = timeout - (std::chrono::steady_clock::now() - start);
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        // The loop also ends when poll times out or fails, which leaves open_streams above zero.
        if (ms <= 0 || poll(fds, 2, ms) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is accepted because a pipe whose writer closed may report only hang-up; the
            // read then returns 0. Closed entries hold -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    // The child is killed only when output is still open at the deadline; otherwise it has closed
    // both streams and waitpid just reaps it.
    if (open_streams > 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    finished.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    // Example: a child that exits with status 1 after closing both streams gives exit_code 1,
    // while a run cut off by SIGKILL keeps -1.
    if (open_streams == 0 && WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
    return finished;
}

TEST(LaunchWithoutDisplay, SaysSoAndEndsAtOnceUnlessAskedToRunWithoutAWindow) {
    TempDir dir;
    const std::string shot = dir.file("first-frame.png");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        bool succeeds;
        std::string expected_out;
        std::string expected_err;
    };
    const std::vector<Case> cases = {
        {"a window",
         {},
         "",
         false,
         "",
         "cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY, or use --headless)"},
        {"a window with automation",
         {"--automation"},
         R"({"cmd":"quit"})"
         "\n",
         false,
         "",
         "cannot open a window: no display"},
        {"a screenshot", {"--screenshot", shot}, "", true, "", ""},
        {"headless automation",
         {"--automation", "--headless"},
         R"({"id":1,"cmd":"idle"})"
         "\n"
         R"({"id":2,"cmd":"quit"})"
         "\n",
         true,
         R"("idle":true)",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares dir.path() as home, so they all see the same XDG folders.
        const Finished run = run_without_display(c.args, c.input, dir.path(), std::chrono::seconds(60));
        ASSERT_NE(run.exit_code, -1) << "still running after a minute";
        EXPECT_EQ(run.exit_code == 0, c.succeeds) << run.err;
        // An empty expected text matches any output, because find of an empty string returns 0.
        EXPECT_NE(run.out.find(c.expected_out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.expected_err), std::string::npos) << run.err;
        if (!c.succeeds) {
            // Meant to end within a second; the bound is loose because the machine runs other tests at once.
            std::printf("%s: ended after %lld ms\n", c.name, static_cast<long long>(run.elapsed.count()));
            // The time limit applies only to the failing cases, which must report the missing
            // display and end.
            EXPECT_LT(run.elapsed, std::chrono::seconds(5));
        }
    }
    // The screenshot case must have left a non-empty file at shot.
    EXPECT_TRUE(std::filesystem::exists(shot));
    EXPECT_GT(std::filesystem::file_size(shot), 0u);
}

}  // namespace
}  // namespace db_client
