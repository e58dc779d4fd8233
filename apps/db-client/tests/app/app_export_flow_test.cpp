// ExportFlow on its own: the save request it sends, and the intent each answer of the portal becomes.

#include "app/export_flow.h"

#include "db/csv_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace db_client {
namespace {

namespace portal = vesk_ui::portal;

// A portal that keeps the request and its answering end for the test to answer.
struct StubPortal final : portal::Backend {
    // Every request is kept in order, but only the latest sender is kept, so a test can answer
    // only the most recent pick.
    std::vector<portal::PickRequest> requests;
    std::optional<portal::PickSender> sender;
    void pick(portal::PickRequest request, portal::PickSender answer) override {
        requests.push_back(std::move(request));
        sender = std::move(answer);
    }
};

// This result has two rows of (id, name) with plain integer and text cells, so exports of it
// report "2 rows".
QueryResult two_rows() {
    QueryResult result;
    result.returns_rows = true;
    result.columns = {"id", "name"};
    result.rows = {{std::int64_t{1}, std::string("one")}, {std::int64_t{2}, std::string("two")}};
    return result;
}

// Each case starts a fresh flow on a fresh stub, answers its single pick, and checks both the
// intent it gets and whether a file was written.
TEST(ExportFlow, EachAnswerBecomesOneIntent) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("export-flow-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "out.csv";
    struct Case {
        const char* name;
        std::optional<std::string> statement;
        std::function<void(portal::PickSender&)> answer;
        ExportIntent expected;
    };
    // The two "all rows" cases differ only in the answer: a statement makes the flow offer
    // all-rows, but AllRows comes back only when the answer carries all-rows=true; otherwise the
    // two held rows are written.
    const std::vector<Case> cases = {
        {"written", std::nullopt,
         [&](auto& s) {
             s.send(portal::Picked{file, {}});
         },
         export_intent::Status{SessionStatus::info("Exported 2 rows to " + file.string())}},
        {"all rows", std::string("SELECT * FROM t"),
         [&](auto& s) {
             s.send(portal::Picked{file, {{"all-rows", "true"}}});
         },
         export_intent::AllRows{"SELECT * FROM t", file}},
        {"all rows offered, not chosen", std::string("SELECT * FROM t"),
         [&](auto& s) {
             s.send(portal::Picked{file, {}});
         },
         export_intent::Status{SessionStatus::info("Exported 2 rows to " + file.string())}},
        {"dismissed", std::nullopt, [](auto& s) { s.send(portal::Dismissed{}); },
         export_intent::Status{SessionStatus::none()}},
        {"portal error", std::nullopt, [](auto& s) { s.send(portal::PickError{"no file chooser"}); },
         export_intent::Status{SessionStatus::error("Couldn't open the save dialog: no file chooser")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed before each case, so the existence check below reflects that case
        // alone.
        std::filesystem::remove(file);
        auto stub = std::make_shared<StubPortal>();
        ExportFlow flow;
        flow.set_portal(stub);
        // start answers at once with a busy status and sends exactly one request; until an answer
        // arrives, the flow is choosing, holds the snapshot, and poll gives nothing.
        EXPECT_EQ(flow.start(two_rows(), c.statement),
                  ExportIntent{export_intent::Status{SessionStatus::busy("Choose where to save the CSV…")}});
        ASSERT_EQ(stub->requests.size(), 1u);
        EXPECT_TRUE(flow.choosing());
        EXPECT_TRUE(flow.holds_snapshot());
        EXPECT_EQ(flow.poll(), std::nullopt) << "no answer yet";

        c.answer(*stub->sender);
        EXPECT_EQ(flow.poll(), std::optional<ExportIntent>(c.expected));
        EXPECT_FALSE(flow.choosing());
        EXPECT_FALSE(flow.holds_snapshot());
        // A file on disk is expected only for an Info status; AllRows, a dismissal and a portal
        // error write nothing here.
        const bool written =
            std::holds_alternative<export_intent::Status>(c.expected) &&
            std::get<export_intent::Status>(c.expected).status.kind == SessionStatus::Kind::Info;
        EXPECT_EQ(std::filesystem::exists(file), written);
    }
    std::filesystem::remove_all(dir);
}

TEST(ExportFlow, HostsTheInWindowSaveDialogUntilItIsAnswered) {
    ExportFlow flow;
    // host_save_dialog returns true only once after a start, when there is a queued request to
    // show.
    EXPECT_FALSE(flow.host_save_dialog({0, 0, 800, 600})) << "nothing queued";
    flow.start(two_rows(), std::nullopt);
    EXPECT_TRUE(flow.host_save_dialog({0, 0, 800, 600}));
    ASSERT_TRUE(flow.shows_save_dialog());
    // The dialog's default path ends in "query-results.csv".
    EXPECT_TRUE(flow.save_dialog()->path_text().ends_with("query-results.csv"));
    EXPECT_FALSE(flow.host_save_dialog({0, 0, 800, 600})) << "the shown dialog stays";
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

TEST(ExportFlow, ASavedValueIsWrittenToANewFileAndNeverOverwrites) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("save-value-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "picture.bin";
    // The file is removed only once, before the loop, so the second case finds the file the first
    // case wrote.
    std::filesystem::remove(file);
    // The string is built with an explicit length of 9, so its embedded zero byte is counted and
    // written.
    const std::string bytes("\x89PNG\r\n\x1a\n\x00", 9);
    struct Case {
        const char* name;
        ExportIntent expected;
        std::string file_holds;
    };
    const std::vector<Case> cases = {
        {"written", export_intent::Status{SessionStatus::info("Saved 9 bytes to " + file.string())}, bytes},
        {"the file now exists",
         export_intent::Status{
             SessionStatus::error("Couldn't save the value: File exists — nothing was overwritten")},
         bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stub = std::make_shared<StubPortal>();
        ExportFlow flow;
        flow.set_portal(stub);
        EXPECT_EQ(
            flow.save_value(bytes, "logo"),
            ExportIntent{export_intent::Status{SessionStatus::busy("Choose where to save the value…")}});
        ASSERT_EQ(stub->requests.size(), 1u);
        // The suggested name is the given base name with ".bin" added.
        EXPECT_EQ(stub->requests[0].suggested_name, "logo.bin");
        EXPECT_TRUE(flow.holds_value());
        // A value save holds the value and not a result snapshot.
        EXPECT_FALSE(flow.holds_snapshot());
        stub->sender->send(portal::Picked{file, {}});
        EXPECT_EQ(flow.poll(), std::optional<ExportIntent>{c.expected});
        EXPECT_FALSE(flow.holds_value());
        std::ifstream in(file, std::ios::binary);
        // After both cases the file still holds the first write's bytes, because the second save
        // refuses to overwrite it.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file_holds);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace db_client

namespace db_client {
namespace {

// This reads the whole file in binary mode; a missing file gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportFlow, TheChosenFormatHeaderAndNullTextWriteTheKeptRows) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("export-format-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QueryResult result = two_rows();
    // A NULL cell and an empty-string cell are added, so each format shows how it tells them
    // apart; the result now has 4 rows.
    result.rows.push_back({std::int64_t{3}, NullCell{}});
    result.rows.push_back({std::int64_t{-12}, std::string("")});
    using Choices = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Choices choices;
        std::optional<std::string> text;  ///< the exact file; otherwise what the writer gives `options`
        ExportOptions options;
    };
    const std::vector<Case> cases = {
        {"defaults: CSV with its header, NULL as the text NULL",
         {},
         "\"id\",\"name\"\n\"1\",\"one\"\n\"2\",\"two\"\n\"3\",\"NULL\"\n\"-12\",\"\"\n",
         {}},
        {"CSV without header, NULL as nothing and an empty string as \"\"",
         {{"format", "csv"}, {"header", "false"}, {"null-empty", "true"}},
         "\"1\",\"one\"\n\"2\",\"two\"\n\"3\",\n\"-12\",\"\"\n",
         {}},
        {"TSV with its header", {{"format", "tsv"}}, "id\tname\n1\tone\n2\ttwo\n3\tNULL\n-12\t\n", {}},
        {"JSON", {{"format", "json"}}, std::nullopt, {.format = ExportFormat::Json}},
        {"SQL INSERT for the connection's engine",
         {{"format", "insert"}},
         std::nullopt,
         {.format = ExportFormat::SqlInsert, .engine = Engine::Mysql}},
        {"Markdown", {{"format", "markdown"}}, std::nullopt, {.format = ExportFormat::Markdown}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = dir / ("out-" + std::to_string(index++));
        auto stub = std::make_shared<StubPortal>();
        ExportFlow flow;
        flow.set_portal(stub);
        // Engine::Mysql is passed here and again in the SqlInsert reference options, so both
        // writers use the same engine's SQL.
        flow.start(result, std::nullopt, Engine::Mysql);
        ASSERT_EQ(stub->requests.size(), 1u);
        std::vector<std::pair<std::string, std::string>> offered;
        for (const portal::Choice& choice : stub->requests[0].choice_list)
            offered.emplace_back(choice.id, choice.initial);
        // Without a statement, exactly three choices are offered, with CSV, header on and
        // null-empty off as their starting values.
        EXPECT_EQ(offered, (Choices{{"format", "csv"}, {"header", "true"}, {"null-empty", "false"}}));
        stub->sender->send(portal::Picked{file, c.choices});
        const std::optional<ExportIntent> intent = flow.poll();
        ASSERT_TRUE(intent);
        EXPECT_EQ(
            *intent,
            ExportIntent{export_intent::Status{SessionStatus::info("Exported 4 rows to " + file.string())}});
        std::string expected;
        if (c.text) {
            expected = *c.text;
        } else {
            // For formats whose text is not written out, the expected file comes from write_result
            // with the case's options and must differ from the default CSV written as out-0.
            const std::filesystem::path reference = file.string() + ".reference";
            ASSERT_TRUE(write_result(reference, result, c.options).ok());
            expected = file_text(reference);
            EXPECT_NE(expected, file_text(dir / "out-0")) << "the format changed what was written";
        }
        EXPECT_EQ(file_text(file), expected);
    }

    // A cut result offers All rows, ticked at first; the rows are read again in the chosen format.
    auto stub = std::make_shared<StubPortal>();
    ExportFlow flow;
    flow.set_portal(stub);
    // A statement adds a fourth choice, all-rows, ticked by default.
    flow.start(result, std::string("SELECT * FROM t"), Engine::Postgres);
    ASSERT_EQ(stub->requests[0].choice_list.size(), 4u);
    EXPECT_EQ(stub->requests[0].choice_list[3].id, "all-rows");
    EXPECT_EQ(stub->requests[0].choice_list[3].initial, "true");
    stub->sender->send(portal::Picked{dir / "all.json", {{"format", "json"}, {"all-rows", "true"}}});
    // The AllRows intent carries the statement, the picked path and options built from the chosen
    // format.
    EXPECT_EQ(flow.poll(), std::optional<ExportIntent>(export_intent::AllRows{
                               "SELECT * FROM t", dir / "all.json", {.format = ExportFormat::Json}}));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace db_client
