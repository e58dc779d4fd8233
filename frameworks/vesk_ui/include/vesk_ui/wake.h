// Waking the UI thread from any thread.
#pragma once

namespace vesk_ui {

/// Asks the running frame loop for a frame. Callable from any thread (workers after a reply, watchers after a
/// change); cheap and coalescing; does nothing when no loop runs.
void wake();

}  // namespace vesk_ui
