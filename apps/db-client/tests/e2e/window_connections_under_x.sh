#!/usr/bin/env bash
# Connections a person keeps, with real X key and pointer events: a plain launch opens the user's workspace
# with the sample entry first and its query run; a PostgreSQL connection typed into the dialog is there after
# a restart; the sample entry's × hides it, and it stays hidden on the next launch. The automation channel
# only reads the trees back.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=connections
# shellcheck source=x_session.sh
source "$here/x_session.sh"

if [ -z "${DBC_PG_PORT:-}" ]; then
  echo "SKIPPED: no test servers in the environment (DBC_PG_PORT is unset)"
  exit 77
fi
password=${DBC_PG_PASSWORD:-}
[ -n "$password" ] || fail "the test server has no password to ask for"
# libpq finds no password anywhere but in what the window is given.
unset PGPASSWORD PGSERVICE
export PGPASSFILE="$work/no-such-pgpass"
sample="Sample · chinook"

# Clicks the node labelled LABEL (its bounds) with the pointer.
click_label() {
  local id
  id=$(tree | "$query" id-of-label "$1") || fail "no node labelled $1"
  click_node "$id"
}

# ---- A plain launch: the sample first, its query run, then a PostgreSQL connection typed in ---------------
start
wait_for selected-label "$sample" || fail "the sample entry is not listed and connected"
case "$(editor_text)" in
  *"FROM albums al"*) ;;
  *) fail "the sample query is not in the editor on a first launch" ;;
esac
if tree | "$query" has-label "Analytics · prod"; then fail "an example server that cannot connect is listed"; fi
keys ctrl+n ctrl+a
typed "Test server"
keys Tab ctrl+a
typed "$DBC_PG_HOST"
keys Tab ctrl+a
typed "$DBC_PG_PORT"
keys Tab
typed "$DBC_PG_DATABASE"
keys Tab
typed "$DBC_PG_USER"
keys Tab
typed "$password"
keys Return
wait_for selected-label "Test server" || fail "the typed PostgreSQL connection did not connect"
shot connections-added.png
stop

# ---- After a restart the connection is listed after the sample ----------------------------------------------
start
wait_for has-label "Test server" || fail "the connection added before the restart is not listed"
tree | "$query" has-label "$sample" || fail "the sample entry is not listed after the restart"

# ---- The sample entry's × hides it, on this machine, across launches ----------------------------------------
sample_row=$(tree | "$query" id-of-label "$sample")
centre=$(tree | "$query" centre "$sample_row")
# shellcheck disable=SC2086
xdotool mousemove --window "$window" $centre
settle
click_label "Hide $sample"
expect "" "the sample entry is still listed after its × was clicked" id-of-label "$sample"
tree | "$query" has-label "Test server" || fail "hiding the sample took the saved connection with it"
stop
start
wait_for has-label "Test server" || fail "the saved connection is not listed"
if tree | "$query" has-label "$sample"; then fail "the hidden sample entry came back on the next launch"; fi
stop
if grep -qF "$password" "$work/stderr"; then fail "the password was written to the log"; fi
echo "PASSED: the sample entry came first, the added connection survived a restart and the hidden sample stayed hidden"
