#!/usr/bin/env bash
# Edits a full disk does not take, at a real keyboard: the workspace lives on a small tmpfs, the state folder
# elsewhere. With the disk full, typed letters stay unsaved, Control+Q asks on the close card (Cancel keeps
# the window), SIGTERM ends the window and leaves a recovery file, and the next window, once the disk has
# room, offers on the card to merge them: Merge puts the letters back into the editor.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=recovery
# shellcheck source=x_session.sh
source "$here/x_session.sh"

if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: mounting a small file system needs root"
  exit 77
fi
disk="$work/disk"
mkdir -p "$disk"
mount -t tmpfs -o size=4m tmpfs "$disk"
trap 'umount -l "$disk" 2>/dev/null || true; cleanup' EXIT
export XDG_STATE_HOME="$work/state"
workspace="$disk/work.sqlite"

# Sends keys without waiting for the window to be idle: with unsaved edits it never is.
raw_keys() {
  xdotool key --delay 40 "$@"
}
raw_typed() {
  xdotool type --delay 25 "$1"
}

start --workspace "$workspace"
type_sql "saved;"
expect "saved;" "typing did not reach the editor" value db.editor.sql

# The disk fills up under the open window; what is typed now is not saved.
dd if=/dev/zero of="$disk/filler" bs=64k 2>/dev/null || true
raw_keys ctrl+End
raw_typed " kept"
wait_for contains "Edits are not being saved" || fail "the window does not say the edits are not saved"
shot recovery-unsaved.png

# Control+Q asks first; Cancel keeps the window.
raw_keys ctrl+q
wait_for contains "not saved?" || fail "Control+Q did not ask on the close card"
shot recovery-close-card.png
raw_keys Escape
sleep 0.5
tree | "$query" has-id db.confirm.run >/dev/null && fail "Escape did not dismiss the close card"
kill -0 "$client_pid" || fail "the window closed although the card was cancelled"

# SIGTERM ends the window and keeps the unsaved letters apart from the full disk.
kill -TERM "$client_pid"
for _ in $(seq 1 100); do
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$client_pid" 2>/dev/null && fail "SIGTERM did not end the window"
wait "$client_pid" 2>/dev/null || true
client_pid=
exec 3>&- 4<&-
ls "$XDG_STATE_HOME/db-client/recovery/"*.recovery >/dev/null 2>&1 || fail "SIGTERM left no recovery file"

# With room on the disk again, the next window offers to merge them.
rm -f "$disk/filler"
start --workspace "$workspace"
wait_for contains "kept from an earlier window" || fail "the next window did not offer to merge the kept changes"
shot recovery-merge-card.png
keys Tab Return
expect "saved; kept" "Merge did not put the kept letters back" value db.editor.sql
ls "$XDG_STATE_HOME/db-client/recovery/"*.recovery >/dev/null 2>&1 && fail "the merged recovery file stayed"
stop

# And they are in the workspace file now.
start --workspace "$workspace"
expect "saved; kept" "the merged letters were not saved" value db.editor.sql
tree | "$query" contains "kept from an earlier window" >/dev/null && fail "the merge was offered again"
stop
echo "PASSED: unsaved edits are asked about, kept on SIGTERM and merged by the next window"
