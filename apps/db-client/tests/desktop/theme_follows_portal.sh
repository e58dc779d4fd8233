#!/usr/bin/env bash
# The colour scheme follows the desktop's Settings portal, live: on a private session bus (dbus-run-session) a
# stand-in portal answers color-scheme 1 (dark) and later signals 2 (light), then 1 again; the headless client
# under automation draws dark, light and dark again. Without any portal on the bus the client starts at once.
#   theme_follows_portal.sh BINARY
set -euo pipefail
client=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${IN_PRIVATE_BUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAILED: dbus-run-session is missing (package dbus)"; exit 1; }
  /usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null \
    || { echo "FAILED: python3-gi is missing (scripts/install-deps installs it)"; exit 1; }
  IN_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
unset VESK_UI_THEME GTK_THEME

work=$(mktemp -d)
stand_in_pid=
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  if [ -n "$stand_in_pid" ]; then kill "$stand_in_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; [ -f "$work/stderr" ] && cat "$work/stderr" >&2; exit 1; }

start_client() {
  coproc CLIENT { exec "$client" --automation --headless --workspace "$work/$1.sqlite" 2>"$work/stderr"; }
  client_pid=$CLIENT_PID
  exec 3>&"${CLIENT[1]}" 4<&"${CLIENT[0]}"
}
ask() {
  echo "$1" >&3
  local answer
  read -r -t 30 answer <&4 || fail "no answer to $1"
  printf '%s\n' "$answer"
}
stop_client() {
  ask '{"cmd":"quit"}' >/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=
  exec 3>&- 4<&-
}
# "dark" or "light", from the mean brightness of a fresh screenshot.
shade() {
  ask "{\"cmd\":\"screenshot\",\"path\":\"$work/shot.png\"}" >/dev/null
  local mean
  mean=$(convert "$work/shot.png" -colorspace Gray -format '%[fx:mean]' info:)
  python3 -c "print('dark' if $mean < 0.4 else 'light' if $mean > 0.6 else 'unclear')"
}
expect_shade() {
  local expected=$1 got=
  for _ in $(seq 1 50); do
    ask '{"cmd":"idle","timeout_ms":5000}' >/dev/null
    got=$(shade)
    [ "$got" = "$expected" ] && return 0
    sleep 0.1
  done
  fail "$2 (the window is $got)"
}

# No portal on the bus: the client starts and answers at once, in the light theme.
start_client none
ask '{"cmd":"idle","timeout_ms":20000}' >/dev/null
expect_shade light "without a portal the window is not light"
stop_client

# The stand-in answers 1 (dark), then signals 2 (light) and 1 again.
# On named pipes: bash keeps one coprocess only, and that is the client's.
mkfifo "$work/portal-in" "$work/portal-out"
/usr/bin/python3 "$here/settings_portal_stand_in.py" 1 <"$work/portal-in" >"$work/portal-out" &
stand_in_pid=$!
exec 5>"$work/portal-in" 6<"$work/portal-out"
read -r -t 20 line <&6 || fail "the stand-in portal did not start"
[ "$line" = ready ] || fail "the stand-in portal said '$line'"

start_client portal
expect_shade dark "color-scheme 1 read at start did not make the window dark"
echo 2 >&5
read -r -t 10 line <&6 || fail "the stand-in did not signal"
expect_shade light "SettingChanged to 2 did not make the window light"
echo 1 >&5
read -r -t 10 line <&6 || fail "the stand-in did not signal"
expect_shade dark "SettingChanged to 1 did not make the window dark again"
stop_client
echo "PASS: the theme follows the Settings portal's color-scheme both ways"
