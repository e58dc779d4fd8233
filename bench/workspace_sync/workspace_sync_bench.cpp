// A workspace shared through the PostgreSQL test server (DBC_PG_* from scripts/test-servers):
//   - a keystroke in one window's workspace until the text is in another's (each with its own cache and
//     server connection), the 100 ms keystroke grouping included;
//   - opening a workspace of 100,000 changes from the server with an empty cache (from the server's snapshot,
//     and from the bare change rows), and again with the cache the first open left.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "crdt/pg_workspace.h"
#include "pg_log.h"
#include "vesk_ui/persist.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// large_workspace commits one change creating the text plus kChanges - 1 single-character inserts,
// so the full text is 99,999 long, the length open_large waits for.
constexpr int kChanges = 100'000;

// An unset variable and an empty one both give nullopt, so an empty DBC_PG_* value counts as
// absent.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Only DBC_PG_HOST is required; the other parts default to empty strings. The password goes to
// PGPASSWORD, overwriting any earlier value, instead of into the URI, and a URI that fails to
// parse gives nullopt.
std::optional<crdt::PgWorkspaceAddress> address_of(const std::string& workspace) {
    auto host = env("DBC_PG_HOST");
    if (!host) return std::nullopt;
    setenv("PGPASSWORD", env("DBC_PG_PASSWORD").value_or("").c_str(), 1);
    auto address = crdt::parse_pg_workspace_uri("postgresql://" + env("DBC_PG_USER").value_or("") + "@" +
                                                *host + ":" + env("DBC_PG_PORT").value_or("") + "/" +
                                                env("DBC_PG_DATABASE").value_or("") +
                                                "?sslmode=disable&workspace=" + workspace);
    if (!address) return std::nullopt;
    return *address;
}

// Two random_device draws are appended to the label, so separate runs get separate workspace names
// and caches.
std::string unique_name(const char* what) {
    std::random_device device;
    return std::string(what) + "-" + std::to_string(device()) + std::to_string(device());
}

// Created if missing; the benchmarks remove it when they finish.
std::filesystem::path scratch(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("workspace-sync-bench-" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

// Returns the text object already stored under the root key "sql", or creates and commits one, so
// both replicas and the generated workspace find the text under the same key.
crdt::ObjId text_of(crdt::Document& document) {
    if (auto value = document.get(crdt::kRoot, "sql")) {
        if (auto* ref = std::get_if<crdt::ObjectRef>(&*value)) return ref->id;
    }
    auto made = document.put_object(crdt::kRoot, "sql", crdt::ObjType::Text);
    (void)document.commit();
    return *made;
}

void BM_KeystrokeToOtherWorkspace(benchmark::State& state) {
    const std::string name = unique_name("keystroke");
    auto address = address_of(name);
    if (!address) {
        state.SkipWithError("DBC_PG_* not set: start scripts/test-servers");
        return;
    }
    const auto dir = scratch(name);
    auto sender_opened = crdt::open_pg_workspace(*address, dir / "sender.sqlite", std::nullopt);
    auto receiver_opened = crdt::open_pg_workspace(*address, dir / "receiver.sqlite", std::nullopt);
    if (!sender_opened || !receiver_opened) {
        state.SkipWithError("cannot open the workspace");
        return;
    }
    vesk_ui::persist::Workspace sender(std::move(sender_opened).value(), address->display);
    vesk_ui::persist::Workspace receiver(std::move(receiver_opened).value(), address->display);
    // Set by the receiver's watch callback; the loop runs a receiver frame only after a wake-up
    // and exchange(false) resets the flag for the next one.
    std::atomic<bool> woken{false};
    receiver.watch([&woken] { woken = true; });
    sender.watch([] {});

    const crdt::ObjId text = text_of(sender.document());
    // This untimed frame sends the creation of "sql", and the wait below lasts until the receiver
    // holds it, so no iteration pays for creating the object.
    sender.on_frame(Clock::now());
    while (!receiver.document().get(crdt::kRoot, "sql")) {
        receiver.on_frame(Clock::now());
        std::this_thread::sleep_for(1ms);
    }
    // Each keystroke appends at the end, so after n iterations both texts should be n long; the
    // receiver matching this length ends the iteration.
    std::size_t length = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        sender.document().splice_text(text, length, 0, "x");
        ++length;
        // Frames as the loop runs them: on wake-ups and at the documents' deadlines.
        while (true) {
            const auto now = Clock::now();
            // The sender frames when its deadline (the keystroke grouping) has passed or it has
            // changes to send.
            if (auto deadline = sender.next_deadline(); deadline && *deadline <= now) sender.on_frame(now);
            if (sender.has_pending_changes()) sender.on_frame(now);
            if (woken.exchange(false)) receiver.on_frame(now);
            const auto received = receiver.document().get(crdt::kRoot, "sql");
            const auto* ref = received ? std::get_if<crdt::ObjectRef>(&*received) : nullptr;
            if (ref && receiver.document().length(ref->id) == length) break;
            // Polling every 200 µs means a measured time can include up to one sleep after the
            // text arrived.
            std::this_thread::sleep_for(200us);
        }
        // With UseManualTime this wall-clock span, from the splice until the receiver holds it, is
        // the iteration's time.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeystrokeToOtherWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Lays down a workspace of kChanges one-character changes on the server; with `snapshot`, the server also
// holds a snapshot covering all but the last 100.
std::optional<crdt::PgWorkspaceAddress> large_workspace(bool snapshot) {
    auto address = address_of(unique_name(snapshot ? "large-snapshot" : "large-rows"));
    if (!address) return std::nullopt;
    crdt::PgError error;
    auto server = crdt::PgLog::connect(*address, error);
    if (!server) return std::nullopt;
    crdt::Document document;
    const crdt::ObjId text = text_of(document);
    std::vector<crdt::OwnedLogRow> rows;
    // An empty batch counts as sent; the rows are cleared whether or not the append succeeded.
    const auto send = [&] {
        if (rows.empty()) return true;
        const bool sent = static_cast<bool>(server->append_rows(rows));
        rows.clear();
        return sent;
    };
    // The change that created "sql" goes first, so the server holds the object before any insert
    // into it.
    for (const crdt::Change& change : document.changes())
        rows.push_back({change.id(), crdt::encode_change(change)});
    // Each insert lands at i - 1, the current end of the text, for i from 1 to 99,999.
    for (int i = 1; i < kChanges; ++i) {
        document.splice_text(text, static_cast<std::size_t>(i - 1), 0, "x");
        auto id = document.commit();
        if (!id || !*id) return std::nullopt;
        rows.push_back({**id, crdt::encode_change(document.changes().back())});
        // Rows go to the server in batches of 2,000.
        if (rows.size() == 2000 && !send()) return std::nullopt;
        // At i = 99,900 the pending rows are sent first, so the server holds every change before
        // the snapshot is added; 99 more inserts follow it.
        if (snapshot && i == kChanges - 100) {
            if (!send()) return std::nullopt;
            auto bytes = document.snapshot();
            if (!bytes || !server->add_snapshot(i, *bytes)) return std::nullopt;
        }
    }
    if (!send()) return std::nullopt;
    return address;
}

void open_large(benchmark::State& state, bool snapshot) {
    const auto address = large_workspace(snapshot);
    if (!address) {
        state.SkipWithError("cannot lay down the workspace (DBC_PG_* set?)");
        return;
    }
    const auto dir = scratch(address->workspace);
    int round = 0;
    for (auto _ : state) {
        // A new cache file per round (cache-0, cache-1, ...) makes every timed open start with an
        // empty cache.
        const auto cache = dir / ("cache-" + std::to_string(round++) + ".sqlite");
        const auto start = Clock::now();
        auto opened = crdt::open_pg_workspace(*address, cache, std::nullopt);
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            return;
        }
        // Opened once the store holds every change: the last ones arrive through the replicator.
        (void)opened->replicator->flush(60s);
        // The open counts as done only when the text reaches kChanges - 1, pulling every
        // millisecond until then.
        while (opened->store->document().length(text_of(opened->store->document())) <
               static_cast<std::size_t>(kChanges - 1)) {
            (void)opened->store->pull();
            std::this_thread::sleep_for(1ms);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        // Reopening with the cache this open left (written on a clean close).
        (void)opened->store->write_snapshot();
        // Untimed: after the snapshot is written the replicator is released before the store.
        opened->replicator.reset();
        opened->store.reset();
        state.ResumeTiming();
    }
    // The warm opens reuse the cache the first round left, averaged over kWarm opens.
    const auto cache = dir / "cache-0.sqlite";
    constexpr int kWarm = 5;
    double warm_ms = 0;
    for (int i = 0; i < kWarm; ++i) {
        const auto warm_start = Clock::now();
        auto opened = crdt::open_pg_workspace(*address, cache, std::nullopt);
        warm_ms += std::chrono::duration<double, std::milli>(Clock::now() - warm_start).count();
        if (!opened) break;
    }
    state.counters["warm_open_ms"] = warm_ms / kWarm;
    std::filesystem::remove_all(dir);
}

void BM_OpenHundredThousandChangesFromSnapshotEmptyCache(benchmark::State& state) {
    open_large(state, true);
}
BENCHMARK(BM_OpenHundredThousandChangesFromSnapshotEmptyCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_OpenHundredThousandChangeRowsEmptyCache(benchmark::State& state) {
    open_large(state, false);
}
BENCHMARK(BM_OpenHundredThousandChangeRowsEmptyCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
