#!/usr/bin/env bash
# A workspace in the PostgreSQL test server, opened where libpq finds no password (none in the URI, no
# PGPASSWORD, no password file): the window asks for it. Every step is a real X key or pointer event: a wrong
# password brings the prompt back with the server's refusal, Tab and Shift+Tab move through it, Escape closes
# it, a click on the "Sync failed" status item opens it again, and the right password sent with Return makes
# the status item read "Synced" with the text another process put in the workspace in the editor. No
# password ever shows in the accessibility tree. The automation channel only reads the trees back.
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

# A wrong password: the server refuses it and the prompt comes back with libpq's text under the field.
wrong="wrong-password-$$"
typed "$wrong"
keys Return
for _ in $(seq 1 300); do
  case "$(tree | "$query" description db.workspace-password.field 2>/dev/null || true)" in
    *"password authentication failed"*) break ;;
  esac
  sleep 0.1
done
case "$(tree | "$query" description db.workspace-password.field 2>/dev/null || true)" in
  *"password authentication failed"*) ;;
  *) fail "a wrong password did not bring the prompt back with the server's refusal" ;;
esac
if tree | "$query" contains "$wrong"; then fail "the wrong password shows in the accessibility tree"; fi
shot password-refused.png

# Tab walks the field and the buttons, Shift+Tab goes back; Escape closes the prompt.
tree | "$query" focused db.workspace-password.field || fail "the reopened prompt's field lacks the keyboard"
keys Tab
tree | "$query" focused db.workspace-password.cancel || fail "Tab did not move to Cancel"
keys shift+Tab
tree | "$query" focused db.workspace-password.field || fail "Shift+Tab did not come back to the field"
keys Escape
if tree | "$query" has-id db.workspace-password; then fail "Escape did not close the prompt"; fi
case "$(tree | "$query" value db.workspace-sync)" in
  "Sync failed: "*) ;;
  *) fail "the status item does not say the sync failed after Cancel" ;;
esac

# A click on the status item asks again.
click_node db.workspace-sync
wait_for has-id db.workspace-password || fail "a click on the status item did not reopen the prompt"
tree | "$query" focused db.workspace-password.field || fail "the password field does not have the keyboard"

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
