/*
 * Tests the pick channel and DesktopPortal. PickRequest::send hands the request and a PickSender
 * to a Backend and returns the matching PickReceiver. KeepingBackend holds that pending pick so a
 * test can answer it or drop it. DesktopPortalTest runs a private dbus-daemon and spawns
 * PORTAL_STAND_IN_BINARY, whose answer depends on the suggested name, then checks how each answer
 * arrives. When no chooser owns the portal name, or the bus cannot be reached, requests are
 * expected to reach the InWindowSaveQueue instead.
 */
#include "vesk_ui/portal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

// Passed to posix_spawn so the spawned chooser inherits the test's environment.
extern char** environ;

namespace vesk_ui::portal {
namespace {

using namespace std::chrono_literals;

// Only the suggested name varies, and the chooser process picks its answer from it.
PickRequest export_request(std::string suggested_name) {
    return PickRequest::save("Export query results", "Export CSV", std::move(suggested_name))
        .filter(FileFilter::named("CSV (comma-separated values)").glob("*.csv"))
        .choices({Choice::checkbox("all_rows", "All rows (runs the query again)")})
        .thread_name("db-client-export-csv");
}

/// A backend that keeps what it was given, for tests of the channel.
struct KeepingBackend : Backend {
    // Holds the pending pick; resetting it destroys the sender, which is how tests drop the other
    // end.
    std::optional<PendingPick> kept;
    void pick(PickRequest request, PickSender answer) override {
        kept = PendingPick{std::move(request), std::move(answer)};
    }
};

TEST(PickChannel, DeliversExactlyOneAnswerOrReportsTheClosedChannel) {
    KeepingBackend backend;
    PickReceiver receiver = export_request("a.csv").send(backend);
    ASSERT_TRUE(backend.kept);
    EXPECT_EQ(backend.kept->request.filters.at(0).globs, std::vector<std::string>{"*.csv"});
    EXPECT_EQ(backend.kept->request.thread, "db-client-export-csv");
    EXPECT_FALSE(receiver.try_recv());
    EXPECT_FALSE(receiver.is_closed());
    EXPECT_TRUE(backend.kept->answer.send(Dismissed{}));
    // Only the first send is accepted; any later answer is refused.
    EXPECT_FALSE(backend.kept->answer.send(PickError{"second"})) << "only the first answer counts";
    backend.kept.reset();
    // A sender dropped after answering still leaves its answer readable.
    EXPECT_FALSE(receiver.is_closed()) << "an answer waits, so the channel is not reported closed";
    std::optional<PickAnswer> answer = receiver.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(std::holds_alternative<Dismissed>(*answer));
    EXPECT_FALSE(receiver.try_recv());

    PickReceiver unanswered = export_request("b.csv").send(backend);
    backend.kept.reset();
    // A sender dropped without answering leaves a closed, empty channel.
    EXPECT_TRUE(unanswered.is_closed());
    EXPECT_FALSE(unanswered.try_recv());

    std::optional<PickReceiver> gone = export_request("c.csv").send(backend);
    gone.reset();
    // Once the receiver is gone, the sender reports it is not wanted and refuses to send.
    EXPECT_FALSE(backend.kept->answer.wanted());
    EXPECT_FALSE(backend.kept->answer.send(Dismissed{}));
}

/// A private session bus, optionally with the FileChooser stand-in on it.
class PrivateBus {
  public:
    PrivateBus() {
        // The daemon prints its address and then its pid, one per line. If it fails, the fields
        // keep their defaults and running() is false.
        FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (!out) return;
        char line[512];
        if (std::fgets(line, sizeof line, out)) address_ = trim(line);
        if (std::fgets(line, sizeof line, out)) daemon_pid_ = std::stoi(trim(line));
        pclose(out);
    }
    ~PrivateBus() {
        // The chooser is stopped and reaped; the daemon forked off on its own, so it is only
        // signalled.
        if (stand_in_pid_ > 0) {
            kill(stand_in_pid_, SIGTERM);
            waitpid(stand_in_pid_, nullptr, 0);
        }
        if (daemon_pid_ > 0) kill(daemon_pid_, SIGTERM);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    bool running() const { return !address_.empty() && daemon_pid_ > 0; }

    /// Starts the stand-in answering paths in `folder`; true once it owns the portal's name.
    bool start_stand_in(const std::string& folder) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the write end, and the child closes the read end it does not
        // use.
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        const std::string binary = PORTAL_STAND_IN_BINARY;
        char* args[] = {const_cast<char*>(binary.c_str()), const_cast<char*>(address_.c_str()),
                        const_cast<char*>(folder.c_str()), nullptr};
        const int spawned = posix_spawn(&stand_in_pid_, binary.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end, so fgets sees end of file instead of blocking forever
        // if the child exits without printing.
        close(pipe_ends[1]);
        if (spawned != 0) {
            close(pipe_ends[0]);
            stand_in_pid_ = -1;
            return false;
        }
        FILE* out = fdopen(pipe_ends[0], "r");
        char line[64] = {};
        const bool ready = std::fgets(line, sizeof line, out) && trim(line) == "ready";
        fclose(out);
        return ready;
    }

  private:
    static std::string trim(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::string address_;
    int daemon_pid_ = -1;
    pid_t stand_in_pid_ = -1;
};

class DesktopPortalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test here needs the private bus; without it the test stops at once.
        ASSERT_TRUE(bus_.running()) << "dbus-daemon is installed by scripts/install-deps";
        folder_ = std::filesystem::temp_directory_path() / ("vesk-portal-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    DesktopPortalOptions options() const { return DesktopPortalOptions{bus_.address(), 10'000ms}; }

    PrivateBus bus_;
    std::filesystem::path folder_;
    // Shared with each portal; requests that no chooser can take are queued here.
    std::shared_ptr<InWindowSaveQueue> fallback_ = std::make_shared<InWindowSaveQueue>();
};

TEST_F(DesktopPortalTest, AnswersOfTheFileChooser) {
    ASSERT_TRUE(bus_.start_stand_in(folder_.string()));
    DesktopPortal portal(fallback_, options());
    // The window that opened last is the chooser's parent.
    set_parent_window("x11:4a00007");

    std::optional<PickAnswer> chosen = export_request("query-results.csv").send(portal).recv_for(20s);
    ASSERT_TRUE(chosen);
    const auto* picked = std::get_if<Picked>(&*chosen);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, folder_ / "query-results.csv");
    EXPECT_TRUE(picked->checked("all_rows"));
    // The chooser assembles this echo as title|accept label|filter name|first pattern|parent
    // window.
    EXPECT_EQ(picked->choice("request"),
              "Export query results|Export CSV|CSV (comma-separated values)|*.csv|x11:4a00007");

    std::optional<PickAnswer> dismissed = export_request("cancel.csv").send(portal).recv_for(20s);
    ASSERT_TRUE(dismissed);
    EXPECT_TRUE(std::holds_alternative<Dismissed>(*dismissed));

    // A Response with code 2 and a D-Bus error reply are both expected to become a PickError with
    // some description.
    for (const char* name : {"error.csv", "fail.csv"}) {
        std::optional<PickAnswer> failed = export_request(name).send(portal).recv_for(20s);
        ASSERT_TRUE(failed) << name;
        const auto* error = std::get_if<PickError>(&*failed);
        ASSERT_TRUE(error) << name;
        EXPECT_FALSE(error->description.empty()) << name;
    }
    // The chooser answered every request, so nothing fell back to the window.
    EXPECT_FALSE(fallback_->has_pending());
}

TEST_F(DesktopPortalTest, DroppingThePortalClosesAnOpenChooser) {
    ASSERT_TRUE(bus_.start_stand_in(folder_.string()));
    std::optional<DesktopPortal> portal(std::in_place, fallback_, options());
    PickReceiver receiver = export_request("hang.csv").send(*portal);
    // "hang.csv" gets its request handle but never a Response, so nothing can arrive.
    std::this_thread::sleep_for(200ms);  // let the request reach the chooser; the test holds either way
    EXPECT_FALSE(receiver.try_recv());
    // Destroying the portal must close the receiver of the request still open.
    portal.reset();
    EXPECT_TRUE(receiver.is_closed());
}

TEST_F(DesktopPortalTest, WithoutAChooserTheRequestGoesToTheWindow) {
    // The running bus, where no chooser was started, and an address with no bus; both are expected
    // to fall back.
    for (const std::string& address : {bus_.address(), std::string("unix:path=/nonexistent/vesk-bus")}) {
        DesktopPortal portal(fallback_, DesktopPortalOptions{address, 10'000ms});
        PickReceiver receiver = export_request("query-results.csv").send(portal);
        std::optional<PendingPick> pending;
        // Polls every 50 ms, up to 400 times, about 20 s, for the request to reach the queue.
        for (int i = 0; i < 400 && !pending; ++i) {
            pending = fallback_->take();
            if (!pending) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(pending) << address;
        EXPECT_EQ(pending->request.suggested_name, "query-results.csv");
        // Answering through the queued pick's sender reaches the original receiver directly.
        pending->answer.send(Dismissed{});
        std::optional<PickAnswer> answer = receiver.try_recv();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(std::holds_alternative<Dismissed>(*answer));
    }
}

}  // namespace
}  // namespace vesk_ui::portal
