#!/usr/bin/env bash
# The desktop's scale on X11, on an X server of its own whose screen holds a doubled window:
#   1. Nothing set: a 1280x800 window at scale 1.
#   2. `Xft.dpi: 192` in the root window's RESOURCE_MANAGER (what desktops set for a 4K screen): the window
#      is 2560x1600 physical pixels at scale 2 and every accessibility bound, logical in the automation
#      answer, stands for twice as many physical pixels.
#   3. GDK_SCALE=2 without any resources: the same.
#   4. VESK_UI_SCALE=1.5 over `Xft.dpi: 192`: 1920x1200, our own setting wins.
# Screenshots of the scaled windows land in OUT_DIR.
#   window_scale_under_x.sh BINARY [OUT_DIR]
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is missing"; exit 77; }
for tool in xprop xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done

# A screen larger than the shared test display, so the doubled window fits on it.
display_fd=$(mktemp)
Xvfb -displayfd 1 -screen 0 2600x1700x24 -nolisten tcp -noreset >"$display_fd" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$display_fd" ] && break; sleep 0.1; done
[ -s "$display_fd" ] || { kill "$xvfb_pid"; echo "FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$display_fd")"
rm -f "$display_fd"
unset WAYLAND_DISPLAY VESK_UI_SCALE GDK_SCALE GDK_DPI_SCALE

work_name=scale
# shellcheck source=x_session.sh
source "$here/x_session.sh"
trap 'cleanup; kill "$xvfb_pid" 2>/dev/null || true' EXIT

# The window's size in physical pixels, "WxH".
window_size() {
  xwininfo -id "$window" | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { printf "%dx%d", w, h }'
}

# Every node's id and bounds, one per line, from a tree answer on stdin; and the answer's scale.
bounds_of() {
  python3 -c '
import json, sys
answer = json.load(sys.stdin)
def walk(node, path):
    key = node.get("id") or node.get("action_id") or node.get("label") or ""
    here = path + "/" + str(key)
    if node.get("bounds"):
        print(here, *node["bounds"])
    for child in node.get("children") or []:
        walk(child, here)
walk(answer.get("tree") or {}, "")'
}
scale_of() {
  python3 -c 'import json, sys; print(json.load(sys.stdin).get("scale"))'
}

# Starts the client (with the NAME=value settings given in its environment), checks its window size and scale, and
# leaves its bounds in $work/bounds-NAME.
run_case() {
  local name=$1 expected_size=$2 expected_scale=$3
  shift 3
  local setting
  for setting in "$@"; do export "${setting?}"; done
  start --width 1280 --height 800 --workspace "$work/workspace-$name.sqlite"
  for setting in "$@"; do unset "${setting%%=*}"; done
  local size answer scale
  size=$(window_size)
  [ "$size" = "$expected_size" ] || fail "$name: the window is $size, not $expected_size"
  answer=$(tree)
  scale=$(scale_of <<<"$answer")
  python3 -c "import sys; sys.exit(abs(float('$scale') - $expected_scale) > 1e-9)" \
    || fail "$name: the automation answer gives scale $scale, not $expected_scale"
  bounds_of <<<"$answer" >"$work/bounds-$name"
  [ "$(wc -l <"$work/bounds-$name")" -gt 20 ] || fail "$name: the tree has hardly any bounds"
  import -window "$window" "$out_dir/window-scale-$name.png" 2>/dev/null || true
  stop
}

xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true
run_case plain 1280x800 1
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi: 192'
run_case xft-dpi 2560x1600 2
xprop -root -remove RESOURCE_MANAGER
run_case gdk-scale 2560x1600 2 GDK_SCALE=2
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi: 192'
run_case override 1920x1200 1.5 VESK_UI_SCALE=1.5

# Logical bounds stay put, so each one covers scale times as many physical pixels as at scale 1.
for name in xft-dpi gdk-scale override; do
  diff "$work/bounds-plain" "$work/bounds-$name" >"$work/diff" \
    || { head -20 "$work/diff" >&2; fail "$name: the logical bounds differ from the unscaled window's"; }
done
echo "PASS: Xft.dpi and GDK_SCALE double the window and its bounds; VESK_UI_SCALE overrides"
