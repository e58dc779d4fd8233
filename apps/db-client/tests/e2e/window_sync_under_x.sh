#!/usr/bin/env bash
# Two windows, each with a cache file of its own, on one workspace in the PostgreSQL test server: letters
# typed with real X key events into one window's editor appear in the other's, both ways, and both windows
# say "Synced" in their workspace-sync status item. The automation channel only reads the trees back.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=sync
# shellcheck source=x_session.sh
source "$here/x_session.sh"

if [ -z "${DBC_PG_PORT:-}" ]; then
  echo "SKIPPED: no test servers in the environment (DBC_PG_PORT is unset)"
  exit 77
fi
# The password reaches libpq from the environment, never from the URI or our files.
export PGPASSWORD=$DBC_PG_PASSWORD
uri="postgresql://$DBC_PG_USER@$DBC_PG_HOST:$DBC_PG_PORT/$DBC_PG_DATABASE?sslmode=disable&workspace=window-$$-$RANDOM"

# Waits up to twenty seconds until `reader ID` prints EXPECTED.
expect_from() {
  local reader=$1 id=$2 expected=$3 message=$4 got=
  for _ in $(seq 1 200); do
    got=$($reader "$id")
    if [ "$got" = "$expected" ]; then return 0; fi
    sleep 0.1
  done
  fail "$message (got: $got)"
}
own_value() {
  tree | "$query" value "$1" 2>/dev/null || true
}

# The first window on the left half of the screen.
XDG_CACHE_HOME="$work/cache-a" start --width 620 --height 760 --workspace "$uri"
first=$window
xdotool windowmove --sync "$first" 0 0

# The second window on the right half.
start_other env XDG_CACHE_HOME="$work/cache-b" "$client" --automation --width 620 --height 760 --workspace "$uri"
second=
for _ in $(seq 1 100); do
  second=$(xdotool search --onlyvisible --name '^Database Client$' | grep -vx "$first" | head -n1 || true)
  [ -n "$second" ] && break
  sleep 0.1
done
[ -n "$second" ] || fail "the second window did not appear"
xdotool windowmove --sync "$second" 650 0

expect_from own_value db.workspace-sync Synced "the first window does not say it is in sync"
expect_from other_value db.workspace-sync Synced "the second window does not say it is in sync"

# Typing into the first window reaches the second.
xdotool windowfocus --sync "$first"
wait_for has-id db.editor.sql || fail "the first window shows no editor"
click_node db.editor.sql
keys ctrl+a
typed "SELECT 42"
expect "SELECT 42" "typing did not reach the first window's editor" value db.editor.sql
expect_from other_value db.editor.sql "SELECT 42" "the first window's typing did not appear in the second"
shot sync-first-typed.png

# And back: the second window's typing reaches the first.
centre=$(ask_other '{"cmd":"tree"}' | "$query" centre db.editor.sql) || fail "no bounds for the second editor"
read -r x y <<<"$centre"
xdotool windowfocus --sync "$second"
xdotool mousemove $((650 + ${x%.*})) "${y%.*}" click 1
xdotool key --delay 40 End
xdotool type --delay 25 " -- seen"
expect_from other_value db.editor.sql "SELECT 42 -- seen" "typing did not reach the second window's editor"
expect_from own_value db.editor.sql "SELECT 42 -- seen" "the second window's typing did not appear in the first"
shot sync-second-typed.png
stop_other
stop
echo "PASSED: typing in one window appears in the other through the PostgreSQL workspace"
