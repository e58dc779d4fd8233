// A second process for the store tests.
//   write PATH KEY COUNT     commit COUNT changes, printing "committed N" after each commit returns
//   exchange PATH MINE THEIRS  write key MINE, then wait (via the watcher) until key THEIRS appears
//   genesis PATH WORD        open with the shared genesis (root text "shared"), append WORD to that text
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "crdt/store.h"

namespace {

int write_many(const char* path, const char* key, long count) {
    auto store = crdt::Store::open(path);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 2;
    }
    crdt::Document& doc = (*store)->document();
    auto text = doc.put_object(crdt::kRoot, std::string(key) + "_text", crdt::ObjType::Text);
    if (!text || !doc.commit()) return 3;
    for (long i = 1; i <= count; ++i) {
        doc.put(crdt::kRoot, key, static_cast<std::int64_t>(i));
        doc.splice_text(*text, doc.length(*text), 0, "x");
        if (!doc.commit()) return 4;
        // Snapshots (and pruning) now and then, so a kill can land in the middle of one too.
        if (i % 16 == 0 && !(*store)->write_snapshot()) return 5;
        std::printf("committed %ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}

int exchange(const char* path, const char* mine, const char* theirs) {
    auto opened = crdt::Store::open(path);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 2;
    }
    crdt::Store& store = **opened;
    std::mutex mutex;
    std::condition_variable woken;
    bool pending = false;
    store.watch([&] {
        std::lock_guard lock(mutex);
        pending = true;
        woken.notify_one();
    });
    store.document().put(crdt::kRoot, mine, std::string("here"));
    if (!store.document().commit()) return 3;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!store.document().get(crdt::kRoot, theirs)) {
        std::unique_lock lock(mutex);
        if (!woken.wait_until(lock, deadline, [&] { return pending; })) return 5;
        pending = false;
        lock.unlock();
        if (!store.pull()) return 4;
    }
    std::printf("saw %s\n", theirs);
    return 0;
}

int append_to_genesis_text(const char* path, const char* word) {
    auto genesis = crdt::make_genesis_change([](crdt::Document& doc) -> crdt::Status {
        auto text = doc.put_object(crdt::kRoot, "shared", crdt::ObjType::Text);
        if (!text) return text.error();
        return {};
    });
    if (!genesis) return 3;
    auto store = crdt::Store::open(path, *genesis);
    if (!store) {
        std::fprintf(stderr, "%s\n", store.error().message.c_str());
        return 2;
    }
    crdt::Document& doc = (*store)->document();
    const auto value = doc.get(crdt::kRoot, "shared");
    const auto* text = value ? crdt::as_object(*value, crdt::ObjType::Text) : nullptr;
    if (!text) return 4;
    if (!doc.splice_text(text->id, doc.length(text->id), 0, word) || !doc.commit()) return 5;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "write") == 0)
        return write_many(argv[2], argv[3], std::atol(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "exchange") == 0) return exchange(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "genesis") == 0) return append_to_genesis_text(argv[2], argv[3]);
    std::fprintf(stderr, "usage: store_helper write PATH KEY COUNT | exchange PATH MINE THEIRS\n");
    return 64;
}
