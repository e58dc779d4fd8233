// Whole-workspace figures: first frame of the real process, a full redraw with a 1,000-row result, an idle
// window's presents, and the peak resident memory with that result shown.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/db_client_app.h"
#include "app/launch.h"
#include "vesk_ui/frame_loop.h"
#include "vesk_ui/persist.h"
#include "vesk_ui/platform.h"
#include "vesk_ui/render/raster.h"

#include "../fixtures/laid_out_workspace.h"

extern char** environ;

namespace db_client {
namespace {

constexpr const char* kThousandRows =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
    "SELECT x, x * 1.5, 'row ' || x, NULL, x % 7, 'artist ' || (x % 13), printf('%08d', x), x * 3 FROM c";

std::filesystem::path scratch_file(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("db-client-bench-" + std::to_string(getpid()) + "-" + name);
}

// Runs the client binary with `args`, feeding `input` to its standard input; returns its peak RSS in KiB.
long run_client(const std::vector<std::string>& args, const std::string& input = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(DB_CLIENT_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, DB_CLIENT_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    if (spawned != 0) {
        close(pipe_fds[1]);
        return -1;
    }
    if (!input.empty()) (void)!write(pipe_fds[1], input.data(), input.size());
    close(pipe_fds[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// The real process from start to the written first frame: sample database built, default query run.
void BM_FirstFrameProcess(benchmark::State& state) {
    const auto workspace = scratch_file("first-frame.sqlite").string();
    const auto png = scratch_file("first-frame.png").string();
    long rss = 0;
    for (auto _ : state) rss = run_client({"--screenshot", png, "--workspace", workspace});
    state.counters["peak_rss_kib"] = static_cast<double>(rss);
    std::filesystem::remove(png);
}
BENCHMARK(BM_FirstFrameProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Peak resident memory of the real process with a 1,000-row, 8-column result shown.
void BM_PeakRssWithThousandRows(benchmark::State& state) {
    const auto workspace = scratch_file("rss.sqlite").string();
    const std::string sql = nlohmann::json(kThousandRows).dump();
    const std::string script =
        "{\"cmd\":\"act\",\"target\":\"db.editor.sql\",\"action\":\"set_value\",\"value\":" + sql +
        "}\n{\"cmd\":\"act\",\"target\":\"db.query.run\",\"action\":\"activate\"}\n"
        "{\"cmd\":\"key\",\"key\":\"Enter\",\"mods\":[\"ctrl\"]}\n"
        "{\"cmd\":\"idle\",\"timeout_ms\":20000}\n{\"cmd\":\"quit\"}\n";
    long rss = 0;
    for (auto _ : state) rss = run_client({"--automation", "--headless", "--workspace", workspace}, script);
    state.counters["peak_rss_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_PeakRssWithThousandRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A workspace with a 1,000-row, 8-column result, through one frame's hook and layout at 1280x800, drawn once
// (the frame hook measures and resets the grid for the result; drawing only records).
struct ThousandRowWorkspace : bench_fixtures::LaidOutWorkspace {
    ThousandRowWorkspace()
        : LaidOutWorkspace([](DbClientApp& app) {
              app.sessions.run_query(kThousandRows);
              app.sessions.pump_replies_blocking();
          }) {}
};

// Recording plus rasterising the whole window, as a changed frame costs.
void BM_FullRedrawThousandRows(benchmark::State& state) {
    ThousandRowWorkspace workspace;
    if (!workspace.app.sessions.query_result || workspace.app.sessions.query_result->rows.size() != 1000) {
        state.SkipWithError("the 1,000-row result did not arrive");
        return;
    }
    std::vector<std::uint32_t> pixels(1280 * 800);
    const vesk_ui::render::PixelTarget target{reinterpret_cast<std::uint8_t*>(pixels.data()), 1280, 800,
                                              1280 * 4};
    for (auto _ : state) {
        workspace.record();
        vesk_ui::render::rasterize_into(workspace.scene, target, 1.0, workspace.theme.colors.surface);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_FullRedrawThousandRows)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Recording alone: what a frame costs when nothing changed and nothing is presented.
void BM_RecordThousandRows(benchmark::State& state) {
    ThousandRowWorkspace workspace;
    for (auto _ : state) {
        workspace.record();
        benchmark::DoNotOptimize(workspace.scene.hash());
    }
}
BENCHMARK(BM_RecordThousandRows)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// An idle window: after settling, five seconds without input present nothing.
void BM_IdleWindowPresents(benchmark::State& state) {
    for (auto _ : state) {
        vesk_ui::HeadlessPlatform platform({1280, 800});
        vesk_ui::App app;
        vesk_ui::FrameLoop loop(platform, build_preview_root(process_environment), app,
                                vesk_ui::Theme::light(), std::make_unique<vesk_ui::persist::Workspace>());
        loop.run_until_idle(std::chrono::seconds(10));
        const auto before = loop.stats();
        std::thread stopper([&loop] {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            loop.request_quit();
        });
        loop.run();
        stopper.join();
        const auto after = loop.stats();
        state.counters["frames_in_5s"] = static_cast<double>(after.frames - before.frames);
        state.counters["presents_in_5s"] = static_cast<double>(after.presents - before.presents);
    }
}
BENCHMARK(BM_IdleWindowPresents)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace db_client

BENCHMARK_MAIN();
