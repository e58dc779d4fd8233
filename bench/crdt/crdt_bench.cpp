// Document store figures: the cost of text insertions (typed locally, or arriving from a collaborator), of
// opening workspace files after 10,000 to 1,000,000 edits (time, memory, and a keystroke after it), and of
// pasting 1 MB and 20 MB of text.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "crdt/store.h"

namespace {

constexpr int kInsertions = 10'000;

crdt::ObjId new_text(crdt::Document& document) {
    const crdt::ObjId text = *document.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
    document.commit();
    return text;
}

// Typing: one character per keystroke at the caret, a change committed every 20 keystrokes (about a frame's
// worth of fast typing).
void BM_TypeTenThousandCharacters(benchmark::State& state) {
    for (auto _ : state) {
        crdt::Document document;
        const crdt::ObjId text = new_text(document);
        for (int i = 0; i < kInsertions; ++i) {
            document.splice_text(text, static_cast<std::size_t>(i), 0, "x");
            if (i % 20 == 19) document.commit();
        }
        document.commit();
        benchmark::DoNotOptimize(document.length(text));
    }
    state.SetItemsProcessed(state.iterations() * kInsertions);
}
BENCHMARK(BM_TypeTenThousandCharacters)->Unit(benchmark::kMillisecond);

// Editing at random places: every insertion first walks to its position.
void BM_InsertTenThousandCharactersAtRandomPlaces(benchmark::State& state) {
    for (auto _ : state) {
        crdt::Document document;
        const crdt::ObjId text = new_text(document);
        std::mt19937 rng(1);
        for (int i = 0; i < kInsertions; ++i) {
            document.splice_text(text, rng() % (static_cast<std::size_t>(i) + 1), 0, "x");
            if (i % 20 == 19) document.commit();
        }
        document.commit();
        benchmark::DoNotOptimize(document.length(text));
    }
    state.SetItemsProcessed(state.iterations() * kInsertions);
}
BENCHMARK(BM_InsertTenThousandCharactersAtRandomPlaces)->Unit(benchmark::kMillisecond);

// A collaborator's 10,000 insertions (at random places, one change each) applied to this replica.
void BM_ApplyTenThousandRemoteInsertions(benchmark::State& state) {
    crdt::Document author;
    const crdt::ObjId text = new_text(author);
    std::mt19937 rng(2);
    for (int i = 0; i < kInsertions; ++i) {
        author.splice_text(text, rng() % (static_cast<std::size_t>(i) + 1), 0, "y");
        author.commit();
    }
    const std::vector<crdt::Change> changes = author.changes();
    for (auto _ : state) {
        crdt::Document replica;
        replica.apply_changes(changes);
        benchmark::DoNotOptimize(replica.length(text));
    }
    state.SetItemsProcessed(state.iterations() * kInsertions);
}
BENCHMARK(BM_ApplyTenThousandRemoteInsertions)->Unit(benchmark::kMillisecond);

// A workspace file with 100,000 operations: 1,000 changes of 100 edits each (single-character insertions and
// deletions around a caret that wanders and now and then jumps, plus map writes), as months of editing would
// leave it.
std::filesystem::path build_large_workspace() {
    char pattern[] = "/tmp/crdt-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path path = dir / "workspace.sqlite";
    auto store = crdt::Store::open(path);
    crdt::Document& document = (*store)->document();
    const crdt::ObjId text = new_text(document);
    const crdt::ObjId list = *document.put_object(crdt::kRoot, "connections", crdt::ObjType::List);
    document.commit();
    std::mt19937 rng(3);
    std::size_t caret = 0;
    for (int change = 0; change < 1000; ++change) {
        for (int op = 0; op < 100; ++op) {
            const std::size_t length = document.length(text);
            caret = rng() % 100 == 0 ? rng() % (length + 1) : std::min(length, caret + rng() % 3);
            switch (rng() % 10) {
                case 0:
                    if (caret > 0) {
                        document.splice_text(text, --caret, 1, "");
                        break;
                    }
                    [[fallthrough]];
                case 1: {
                    auto entry = document.insert_object(list, document.length(list), crdt::ObjType::Map);
                    document.put(*entry, "name", std::string("connection ") + std::to_string(change));
                    break;
                }
                default:
                    document.splice_text(text, caret++, 0, "z");
                    break;
            }
        }
        document.commit();
    }
    return path;
}

void BM_OpenWorkspaceWithHundredThousandOperations(benchmark::State& state) {
    const std::filesystem::path path = build_large_workspace();
    std::size_t length = 0;
    for (auto _ : state) {
        auto store = crdt::Store::open(path);
        if (!store) {
            state.SkipWithError(store.error().message.c_str());
            break;
        }
        const auto value = (*store)->document().get(crdt::kRoot, "sql");
        length = (*store)->document().length(std::get<crdt::ObjectRef>(*value).id);
        benchmark::DoNotOptimize(length);
    }
    state.counters["text_length"] = static_cast<double>(length);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_OpenWorkspaceWithHundredThousandOperations)->Unit(benchmark::kMillisecond);

// Resident memory of this process in MB, after handing freed memory back to the system so that the
// difference of two readings is what the code in between holds.
double resident_mb() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A workspace after `edits` single-character edits around a wandering caret, 500 edits per change, closed
// cleanly (with a snapshot), as the application leaves it.
std::filesystem::path build_edited_workspace(long edits) {
    char pattern[] = "/tmp/crdt-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::filesystem::path path = dir / "workspace.sqlite";
    auto store = crdt::Store::open(path);
    crdt::Document& document = (*store)->document();
    const crdt::ObjId text = new_text(document);
    std::mt19937 rng(5);
    std::size_t caret = 0;
    for (long i = 0; i < edits; ++i) {
        const std::size_t length = document.length(text);
        if (rng() % 200 == 0) caret = rng() % (length + 1);
        if (rng() % 4 == 0 && caret > 0) {
            document.splice_text(text, --caret, 1, "");
        } else {
            document.splice_text(text, caret++, 0, "z");
        }
        if (i % 500 == 499) document.commit();
    }
    document.commit();
    (void)(*store)->write_snapshot();
    return path;
}

void BM_OpenWorkspaceAfterEdits(benchmark::State& state) {
    const std::filesystem::path path = build_edited_workspace(state.range(0));
    double rss = 0;  // what the open document holds
    double process_rss = 0;
    double keystroke_ms = 0;
    double commit_ms = 0;
    for (auto _ : state) {
        // Handing freed memory back to the system is no part of opening.
        state.PauseTiming();
        const double before = resident_mb();
        state.ResumeTiming();
        auto store = crdt::Store::open(path);
        if (!store) {
            state.SkipWithError(store.error().message.c_str());
            break;
        }
        state.PauseTiming();
        process_rss = resident_mb();
        rss = process_rss - before;
        // Keystrokes after opening, in the middle of the text: the edit a key press makes, and separately
        // the commit and durable write that close a keystroke group (the window does that once typing
        // pauses, not per key).
        crdt::Document& document = (*store)->document();
        const auto value = document.get(crdt::kRoot, "sql");
        const crdt::ObjId text = std::get<crdt::ObjectRef>(*value).id;
        constexpr int kKeystrokes = 50;
        std::chrono::steady_clock::duration typing{};
        std::chrono::steady_clock::duration committing{};
        std::mt19937 rng(7);
        for (int k = 0; k < kKeystrokes; ++k) {
            const std::size_t at = rng() % (document.length(text) + 1);
            const auto start = std::chrono::steady_clock::now();
            document.splice_text(text, at, 0, "k");
            const auto typed = std::chrono::steady_clock::now();
            document.commit();
            committing += std::chrono::steady_clock::now() - typed;
            typing += typed - start;
        }
        keystroke_ms = std::chrono::duration<double, std::milli>(typing).count() / kKeystrokes;
        commit_ms = std::chrono::duration<double, std::milli>(committing).count() / kKeystrokes;
        store->reset();
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss;
    state.counters["process_rss_mb"] = process_rss;
    state.counters["keystroke_ms"] = keystroke_ms;
    state.counters["commit_ms"] = commit_ms;
    state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_OpenWorkspaceAfterEdits)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Pasting a large text into a workspace's editor text: the splice, its commit and its write.
void BM_PasteIntoWorkspace(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::string paste;
    paste.reserve(bytes);
    while (paste.size() < bytes) paste += "SELECT id, name FROM tracks WHERE id = 42;\n";
    paste.resize(bytes);
    double rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/crdt-bench-XXXXXX";
        const std::filesystem::path dir = mkdtemp(pattern);
        auto store = crdt::Store::open(dir / "workspace.sqlite");
        crdt::Document& document = (*store)->document();
        const crdt::ObjId text = new_text(document);
        const double before = resident_mb();
        state.ResumeTiming();
        document.splice_text(text, 0, 0, paste);
        document.commit();
        state.PauseTiming();
        rss = resident_mb() - before;
        store->reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_PasteIntoWorkspace)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
