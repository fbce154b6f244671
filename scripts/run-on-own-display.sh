#!/bin/sh
# Runs one command on a virtual X display of its own, so that test programs
# that open windows, read pixels back or need the keyboard focus can run
# beside each other. The X server picks a free display number itself
# (-displayfd), so two of these started at once never race for one number.
# It never resets (-noreset): an X server resets when its last client goes and
# refuses whoever connects meanwhile, such as a program a test starts just as
# the test's own connection closes.
#
#   scripts/run-on-own-display.sh program [arguments...]
#
# With PLEXA_WINDOW_MANAGER=openbox the command runs under that window
# manager (Debian's openbox), started on the display first, for the tests of
# what a window manager does to windows.
set -eu

work=$(mktemp -d "${TMPDIR:-/tmp}/plexa-display.XXXXXX")
server=""
manager=""

cleanup()
{
    if [ -n "$manager" ]; then
        kill "$manager" 2>/dev/null || true
        wait "$manager" 2>/dev/null || true
    fi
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
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$work/authority" \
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

if [ -n "${PLEXA_WINDOW_MANAGER:-}" ]; then
    if ! command -v "$PLEXA_WINDOW_MANAGER" >/dev/null 2>&1; then
        echo "run-on-own-display: the window manager $PLEXA_WINDOW_MANAGER is not installed (scripts/install-deps.sh)" >&2
        exit 1
    fi

    # A configuration and a cache of its own: nothing of the user's.
    mkdir -p "$work/config" "$work/cache"
    XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
        "$PLEXA_WINDOW_MANAGER" --sm-disable >"$work/manager.log" 2>&1 &
    manager=$!
fi

status=0
"$@" || status=$?
exit "$status"
