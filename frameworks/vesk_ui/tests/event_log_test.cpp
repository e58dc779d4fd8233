// The log of what went wrong: one line per event, its folder made on demand, rotated when it grows.
#include "vesk_base/event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vesk_base::event_log {
namespace {

// Reads the whole file into one string through its stream buffer; a file that cannot be opened
// yields an empty string, so the find checks below then fail visibly.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EventLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the process id, so test processes running side by side do not
        // share it; removing it first means the log must create the missing folders itself.
        dir_ = std::filesystem::temp_directory_path() / ("vesk-event-log-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override {
        // The log is process-wide state behind free functions, so it is pointed at an empty path
        // before its folder is deleted; otherwise the next test would start with this test's log
        // still open.
        open({});
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(EventLogTest, WritesOneLinePerEventAndRotatesWhenFull) {
    const std::filesystem::path path = dir_ / "app" / "app.log";
    // Written before any open; the checks below expect it never to reach the file.
    write("start-up", "dropped: no log is open yet");
    // dir_ was removed in SetUp, so neither "app" nor the file exists yet when the log is opened.
    open(path);
    write("start-up", "cannot open a window");
    // Line breaks become spaces so the event stays on one line: "\n" gives one space and "\r\n"
    // gives two, hence the double space expected below.
    write("connection", "lost\nthe server\r\nwent away");
    const std::string text = read_all(path);
    EXPECT_NE(text.find(" start-up: cannot open a window\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" connection: lost the server  went away\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    // Exactly two newlines means one line for each of the two written events.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

    // Past the limit the log moves aside once and starts afresh; the one before that is dropped.
    const std::string filler(1000, 'x');
    // Writes three times kRotateAt in 1000-byte messages, enough to pass the limit at least twice,
    // so a second rotation must replace ".1" rather than add ".2".
    for (std::uintmax_t written = 0; written < 3 * kRotateAt; written += filler.size()) write("sync", filler);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path).concat(".1")));
    EXPECT_LE(std::filesystem::file_size(path), kRotateAt);
    EXPECT_LE(std::filesystem::file_size(std::filesystem::path(path).concat(".1")), kRotateAt);
    // The first lines were moved aside and then dropped by the later rotation, so ".1" no longer
    // holds them.
    EXPECT_EQ(read_all(std::filesystem::path(path).concat(".1")).find("cannot open a window"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).concat(".2")));
}

TEST_F(EventLogTest, LivesUnderTheStateHome) {
    // setenv changes the whole process's environment, so the old value, or its absence, is saved
    // here and restored at the end.
    const char* saved_state = std::getenv("XDG_STATE_HOME");
    const std::string saved = saved_state ? saved_state : "";
    setenv("XDG_STATE_HOME", "/var/state-home", 1);
    EXPECT_EQ(default_path("db-client"), std::filesystem::path("/var/state-home/db-client/db-client.log"));
    // A relative value is not used; the path falls back to HOME/.local/state, which is checked
    // only when HOME is set and absolute.
    setenv("XDG_STATE_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    if (home && *home == '/') {
        EXPECT_EQ(default_path("db-client"),
                  std::filesystem::path(home) / ".local/state/db-client/db-client.log");
    }
    if (saved_state) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace vesk_base::event_log
