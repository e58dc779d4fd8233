#!/usr/bin/env bash
# A workspace in the PostgreSQL test server, opened where libpq finds no password (none in the URI, no
# PGPASSWORD, no password file): the window asks for it. The password is typed with real X key events and
# Return sends it; the status item then reads "Synced" and the text another process put in the workspace
# is in the editor. The password never shows in the accessibility tree. The automation channel only reads
# the trees back.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=password
# shellcheck source=x_session.sh
source "$here/x_session.sh"

if [ -z "${DBC_PG_PORT:-}" ]; then
  echo "SKIPPED: no test servers in the environment (DBC_PG_PORT is unset)"
  exit 77
fi
password=${DBC_PG_PASSWORD:-}
[ -n "$password" ] || fail "the test server has no password to ask for"
uri="postgresql://$DBC_PG_USER@$DBC_PG_HOST:$DBC_PG_PORT/$DBC_PG_DATABASE?sslmode=disable&workspace=password-$$-$RANDOM"
marker="SELECT 'written by the other process $$'"

# The other process knows the password (from its environment) and runs without a window.
start_other env PGPASSWORD="$password" XDG_CACHE_HOME="$work/cache-other" "$client" --automation --headless \
  --workspace "$uri"
got=
for _ in $(seq 1 200); do
  got=$(other_value db.workspace-sync)
  [ "$got" = "Synced" ] && break
  sleep 0.1
done
[ "$got" = "Synced" ] || fail "the other process did not reach the server (got: $got)"
ask_other "{\"cmd\":\"act\",\"target\":\"db.editor.sql\",\"action\":\"set_value\",\"value\":\"$marker\"}" |
  grep -q '"ok":true' || fail "the other process did not take the text"
ask_other '{"cmd":"idle","timeout_ms":20000}' >/dev/null
# Quitting sends what is left to the server (and a snapshot), so the window below starts from it.
stop_other

# libpq of the window finds no password anywhere.
unset PGPASSWORD PGPASSFILE PGSERVICE
export PGPASSFILE="$work/no-such-pgpass"
export XDG_CACHE_HOME="$work/cache-window"
start --width 1000 --height 720 --workspace "$uri"

wait_for has-id db.workspace-password || fail "the window did not ask for the workspace password"
tree | "$query" focused db.workspace-password.field || fail "the password field does not have the keyboard"
tree | "$query" contains "$DBC_PG_HOST:$DBC_PG_PORT/$DBC_PG_DATABASE" ||
  fail "the prompt does not name the server"

typed "$password"
if tree | "$query" contains "$password"; then fail "the password shows in the accessibility tree"; fi
shot password-prompt.png
keys Return

expect "Synced" "the window did not sync after the password was typed" value db.workspace-sync
if tree | "$query" has-id db.workspace-password; then fail "the prompt stayed open after Return"; fi
text=
for _ in $(seq 1 200); do
  text=$(editor_text || true)
  case "$text" in *"$marker"*) break ;; esac
  sleep 0.1
done
case "$text" in
  *"$marker"*) ;;
  *) fail "the other process's text is not in the editor (got: $text)" ;;
esac
if tree | "$query" contains "$password"; then fail "the password shows in the accessibility tree"; fi
shot password-synced.png
stop
if grep -qF "$password" "$work/stderr"; then fail "the password was written to the log"; fi
echo "PASSED: the window asked for the workspace password, synced with it and showed the other process's text"
