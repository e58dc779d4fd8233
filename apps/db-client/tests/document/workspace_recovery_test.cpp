// Edits a workspace file does not take (here a full disk, a real tmpfs) are kept in a recovery file apart
// from the workspace when the window closes, and the next open merges them on request.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crdt/recovery.h"
#include "db/test_support.h"
#include "document/doc.h"
#include "vesk_ui/persist.h"

namespace db_client {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

void type_text(crdt::Document& document, std::string_view text) {
    const crdt::ObjId sql = doc::ensure_editor_text(document);
    ASSERT_TRUE(document.splice_text(sql, document.length(sql), 0, text));
}

// Runs the workspace's frames, as the window does, for `span` (retries and keystroke groups run meanwhile).
void frames(vesk_ui::WorkspaceDocument& workspace, std::chrono::milliseconds span = 400ms) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        workspace.on_frame(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(20ms);
    }
}

std::string text_of(vesk_ui::WorkspaceDocument& workspace) {
    return doc::editor_text(*vesk_ui::persist::document_of(&workspace));
}

// Fills the file system holding `dir` until it refuses another byte.
void fill(const std::filesystem::path& dir) {
    std::ofstream filler(dir / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
}

class WorkspaceRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        disk_ = dir_.path() / "disk";
        state_ = dir_.path() / "state";
        std::filesystem::create_directories(disk_);
        ASSERT_EQ(mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
        mounted_.push_back(disk_);
        setenv("XDG_STATE_HOME", state_.c_str(), 1);
    }
    void TearDown() override {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        unsetenv("XDG_STATE_HOME");
    }

    std::unique_ptr<vesk_ui::WorkspaceDocument> open(const std::filesystem::path& file) {
        vesk_ui::OpenedWorkspace opened = vesk_ui::persist::open(file, doc::genesis_change());
        EXPECT_TRUE(opened.document) << opened.error;
        return std::move(opened.document);
    }

    TempDir dir_;
    std::filesystem::path disk_;
    std::filesystem::path state_;
    std::vector<std::filesystem::path> mounted_;
};

TEST_F(WorkspaceRecoveryTest, EditsAFullDiskDoesNotTakeAreKeptAndMergedOnTheNextOpen) {
    const std::filesystem::path file = disk_ / "work.sqlite";
    {
        auto workspace = open(file);
        ASSERT_TRUE(workspace);
        type_text(*vesk_ui::persist::document_of(workspace.get()), "saved;");
        frames(*workspace);
        EXPECT_EQ(workspace->unsaved_change_count(), 0u);
        // The disk fills up under the open workspace.
        fill(disk_);
        for (const char* piece : {" kept", " and", " merged"}) {
            type_text(*vesk_ui::persist::document_of(workspace.get()), piece);
            frames(*workspace, 200ms);
        }
        EXPECT_NE(workspace->status_text().find("Edits are not being saved"), std::string::npos)
            << workspace->status_text();
        EXPECT_EQ(workspace->unsaved_change_count(), 3u);
    }
    // Closing kept them apart from the workspace's disk.
    const auto kept = crdt::find_recovery(state_ / "db-client" / "recovery", file);
    ASSERT_EQ(kept.size(), 1u);
    std::filesystem::remove(disk_ / "filler");
    {
        auto workspace = open(file);
        ASSERT_TRUE(workspace);
        EXPECT_EQ(text_of(*workspace), "saved;");
        EXPECT_EQ(workspace->recovered_change_count(), 3u);
        EXPECT_EQ(workspace->merge_recovered(), std::nullopt);
        EXPECT_EQ(text_of(*workspace), "saved; kept and merged");
        EXPECT_EQ(workspace->recovered_change_count(), 0u);
        frames(*workspace);
    }
    EXPECT_TRUE(crdt::find_recovery(state_ / "db-client" / "recovery", file).empty());
    auto again = open(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(text_of(*again), "saved; kept and merged");
    EXPECT_EQ(again->recovered_change_count(), 0u);
}

// A recovery file names its workspace: another workspace's file is not offered, and a file cut short is
// refused rather than half merged.
TEST(RecoveryFileTest, FilesAreFoundByTheirWorkspaceAndReadWholeOrNotAtAll) {
    TempDir dir;
    crdt::Document document;
    type_text(document, "one");
    ASSERT_TRUE(document.commit());
    type_text(document, " two");
    ASSERT_TRUE(document.commit());
    auto changes = document.changes_since({});
    ASSERT_EQ(changes.size(), 2u);
    const auto written = crdt::write_recovery(dir.path() / "kept", dir.path() / "a.sqlite", changes);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(crdt::find_recovery(dir.path() / "kept", dir.path() / "a.sqlite"),
              std::vector<std::filesystem::path>{*written});
    EXPECT_TRUE(crdt::find_recovery(dir.path() / "kept", dir.path() / "b.sqlite").empty());
    auto read = crdt::read_recovery(*written);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    crdt::Document copy;
    ASSERT_TRUE(copy.apply_changes(*read));
    EXPECT_EQ(doc::editor_text(copy), "one two");

    std::filesystem::resize_file(*written, std::filesystem::file_size(*written) - 3);
    EXPECT_FALSE(crdt::read_recovery(*written));
}

}  // namespace
}  // namespace db_client
