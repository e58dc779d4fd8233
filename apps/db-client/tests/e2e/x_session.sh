# Shared by the window tests: a client under automation in a real X window, read back through its
# accessibility tree, driven by real X input (xdotool). Sourced with `client`, `out_dir` and `query` set
# (and `work_name`, which names the scratch folder).
# shellcheck shell=bash
if [ -z "${DISPLAY:-}" ]; then
  echo "SKIPPED: DISPLAY is unset, so there is no X display to open a window on (the test command provides one)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/db-client-${work_name:-window}.XXXXXX")
mkdir -p "$out_dir"
# Every client of the test keeps its workspace, state and settings in the scratch folder, never the user's.
export XDG_DATA_HOME="$work/xdg-data" XDG_STATE_HOME="$work/xdg-state" XDG_CONFIG_HOME="$work/xdg-config"
client_pid=
other_pid=
cleanup() {
  stop_other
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

# Clicks at window coordinates (what the tree's bounds give), wherever the window sits on the screen.
click_at() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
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

# A second client on its own named pipes (bash keeps one coprocess only), started with the command line
# given (an `env …` prefix sets its environment) and answering `ask_other`.
start_other() {
  mkfifo "$work/other-in" "$work/other-out"
  "$@" <"$work/other-in" >"$work/other-out" 2>"$work/other-stderr" &
  other_pid=$!
  exec 5>"$work/other-in" 6<"$work/other-out"
  ask_other '{"cmd":"idle","timeout_ms":20000}' >/dev/null
}

stop_other() {
  if [ -z "$other_pid" ]; then return 0; fi
  echo '{"cmd":"quit"}' >&5 || true
  wait "$other_pid" 2>/dev/null || true
  other_pid=
  exec 5>&- 6<&-
  rm -f "$work/other-in" "$work/other-out"
}

ask_other() {
  echo "$1" >&5
  local answer
  read -r -t 30 answer <&6 || fail "the other process gave no answer to $1"
  printf '%s\n' "$answer"
}

# The value of node ID in the other process's tree (empty when it has none).
other_value() {
  ask_other '{"cmd":"tree"}' | "$query" value "$1" 2>/dev/null || true
}
