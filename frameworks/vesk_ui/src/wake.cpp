#include "vesk_ui/wake.h"

#include <mutex>

#include "vesk_ui/frame_loop.h"
#include "wake_registry.h"

namespace vesk_ui {

namespace {
// The one loop that runs on the UI thread; the mutex keeps a late wake() from reaching a loop being torn
// down.
std::mutex g_wake_mutex;
FrameLoop* g_wake_target = nullptr;
}  // namespace

namespace detail {
void set_wake_target(FrameLoop* loop) {
    std::lock_guard lock(g_wake_mutex);
    g_wake_target = loop;
}
}  // namespace detail

void wake() {
    std::lock_guard lock(g_wake_mutex);
    if (g_wake_target) g_wake_target->wake();
}

}  // namespace vesk_ui
