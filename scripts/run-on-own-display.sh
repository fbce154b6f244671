#!/bin/sh
# Runs one command on a virtual X display of its own, so that test programs
# that open windows, read pixels back or need the keyboard focus can run
# beside each other. The X server picks a free display number itself
# (-displayfd), so two of these started at once never race for one number.
#
#   scripts/run-on-own-display.sh program [arguments...]
set -eu

work=$(mktemp -d "${TMPDIR:-/tmp}/plexa-display.XXXXXX")
server=""

cleanup()
{
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# An authority file of our own: only this command may use the display.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$work/authority"
xauth -q -f "$work/authority" add :0 . "$cookie"

mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -auth "$work/authority" \
    3>"$work/number" >"$work/server.log" 2>&1 &
server=$!

# The server writes its display number once it accepts connections; when it
# cannot start, the pipe closes empty.
read -r number <"$work/number" || true

if [ -z "${number:-}" ]; then
    echo "run-on-own-display: the X server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

xauth -q -f "$work/authority" add ":$number" . "$cookie"
export DISPLAY=":$number"
export XAUTHORITY="$work/authority"

status=0
"$@" || status=$?
exit "$status"
