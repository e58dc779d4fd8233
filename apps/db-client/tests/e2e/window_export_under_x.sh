#!/usr/bin/env bash
# CSV export by a person at a real keyboard: every step is a real X key event (xdotool through the XTEST
# extension into the focused window); the automation channel only reads the accessibility tree back.
# A query runs, Control+Shift+E opens the in-window save dialog (no desktop file chooser on this display's
# session), a path typed into it names an existing file and is refused with the system's text, then a new
# path is typed and Enter writes the file, which must hold exactly the expected bytes.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"
# Without a session bus the client asks no desktop portal and shows its own dialog.
unset DBUS_SESSION_BUS_ADDRESS

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIPPED: DISPLAY is unset, so there is no X display to open a window on (the test command provides one)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/db-client-export.XXXXXX")
mkdir -p "$out_dir"
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  if [ -f "$work/stderr" ]; then cat "$work/stderr" >&2; fi
  exit 1
}

# Starts the client with `args` and gives its window the X input focus.
start() {
  coproc CLIENT { exec "$client" --automation "$@" 2>"$work/stderr"; }
  client_pid=$CLIENT_PID
  exec 3>&"${CLIENT[1]}" 4<&"${CLIENT[0]}"
  ask '{"cmd":"idle","timeout_ms":20000}' >/dev/null
  window=$(xdotool search --sync --onlyvisible --name '^Database Client$' | head -n1)
  [ -n "$window" ] || fail "the Database Client window did not appear"
  xdotool windowfocus --sync "$window"
  xdotool mousemove 5 795
}

stop() {
  ask '{"cmd":"quit"}' >/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  exec 3>&- 4<&-
}

ask() {
  echo "$1" >&3
  local answer
  read -r -t 30 answer <&4 || fail "no answer to $1"
  printf '%s\n' "$answer"
}

settle() {
  ask '{"cmd":"idle","timeout_ms":20000}' >/dev/null
}

tree() {
  ask '{"cmd":"tree"}'
}

# Waits (up to half a minute: connecting on a loaded machine takes a while) until `tree_query.py ARGS`
# succeeds on the tree.
wait_for() {
  for _ in $(seq 1 300); do
    if tree | "$query" "$@" >/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# X input reaches the client asynchronously, so a check polls: `expect EXPECTED tree_query.py ARGS` waits (up
# to ten seconds) until the query prints EXPECTED, and fails with MESSAGE otherwise.
expect() {
  local expected=$1 message=$2
  shift 2
  local got=
  for _ in $(seq 1 100); do
    got=$(tree | "$query" "$@" 2>/dev/null || true)
    if [ "$got" = "$expected" ]; then return 0; fi
    sleep 0.1
  done
  fail "$message (got: $got)"
}

keys() {
  xdotool key --delay 40 "$@"
  settle
}

typed() {
  xdotool type --delay 25 "$1"
  settle
}

click_at() {
  xdotool mousemove "$1" "$2" click 1
  xdotool mousemove 5 795
  settle
}

click_node() {
  local centre
  centre=$(tree | "$query" centre "$1") || fail "no bounds for $1"
  # shellcheck disable=SC2086
  click_at $centre
}

editor_text() {
  tree | "$query" value db.editor.sql
}

# Puts `text` into the editor by clicking it, selecting all and typing.
type_sql() {
  wait_for has-id db.editor.sql || fail "the editor is not shown"
  click_node db.editor.sql
  keys ctrl+a
  typed "$1"
}

shot() {
  import -window root "$out_dir/$1"
}

# ---- Export through the in-window dialog ----------------------------------------------------------------
start --workspace "$work/export.sqlite"
sql="SELECT 1 AS a, 'say \"hi\"' AS b, NULL AS c, '-12' AS d"
type_sql "$sql"
expect "$sql" "typing did not reach the editor" value db.editor.sql
keys ctrl+Return
wait_for contains "1 rows" || fail "the query did not run"
keys ctrl+shift+e
wait_for has-id portal.save.path || fail "Control+Shift+E did not open the save dialog"
shot export-dialog.png

printf 'keep me\n' >"$work/taken.csv"
keys ctrl+a
typed "$work/taken.csv"
keys Return
wait_for contains "File exists: $work/taken.csv" || fail "an existing file was not refused with the system's text"
[ "$(cat "$work/taken.csv")" = "keep me" ] || fail "the existing file was changed"
shot export-refused.png

keys ctrl+a
typed "$work/out.csv"
expect "$work/out.csv" "the typed path did not arrive" value portal.save.path
keys Return
wait_for contains "Exported 1 rows to $work/out.csv" || fail "the export did not report its rows"
tree | "$query" has-id portal.save.path && fail "the dialog stayed open after saving"
printf '"a","b","c","d"\n"1","say ""hi""","NULL","\x27-12"\n' >"$work/expected.csv"
cmp "$work/out.csv" "$work/expected.csv" || {
  echo "written:" >&2
  od -c "$work/out.csv" >&2
  fail "the file does not hold the expected bytes"
}
shot export-done.png
stop

echo "CSV export through the in-window dialog passed; screenshots in $out_dir"
