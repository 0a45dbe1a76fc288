#!/usr/bin/env bash
# Runs a command (the tests: `make test` runs ctest through this) in a desktop session of its
# own, so the tests of the Secret Service, the notification server, the session broadcasts and
# the global keys run on every Linux machine and never touch the user's own:
#   - a private session bus (dbus-run-session), DBUS_SESSION_BUS_ADDRESS;
#   - a virtual display (Xvfb, on a number the X server picks itself), DISPLAY;
#   - gnome-keyring's Secret Service on that bus, its keyrings in a throw-away directory,
#     unlocked with a throw-away password for the run;
#   - dunst, Debian's notification server (org.freedesktop.Notifications) on that display.
# TOVRA_TEST_SESSION=1 tells the tests that the bus, the keyring and the display are these
# throw-away ones. Everything started here is ended when the command ends, passes or fails,
# or the script is interrupted. A process of the tests still running after they end is named
# and killed, and fails the run: no test may leave one behind. Otherwise the command's status
# is the script's.
# Tests that start their own Xvfb or dbus-daemon are unaffected: they set their own DISPLAY or
# bus address, and the program tests drop these from their programs' environment.
#
# Usage: scripts/test-session.sh COMMAND [ARGS...]
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

for tool in dbus-run-session dbus-send Xvfb gnome-keyring-daemon dunst xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "test-session: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

# The outer half: a private bus for the inner half, which starts the rest on it.
if [ "${TOVRA_TEST_SESSION_INNER:-}" != "1" ]; then
  TOVRA_TEST_SESSION_INNER=1 exec dbus-run-session -- "$0" "$@"
fi
unset TOVRA_TEST_SESSION_INNER

dir=$(mktemp -d /tmp/tovra-test-session.XXXXXX)
pids=()
end_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  rm -rf "$dir"
}
trap end_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether a name has an owner on the bus, waiting up to 10 s for one.
owned() {
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The display: Xvfb writes the number it took to a descriptor, so parallel sessions never race
# for one.
Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$dir/display" >"$dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
n=$(tr -dc 0-9 <"$dir/display")
if [ -z "$n" ]; then
  echo "test-session: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$n"

# The keyring: its files in the throw-away directory, unlocked with a throw-away password read
# from standard input; in the foreground, so that it is ended here.
mkdir -p "$dir/keyring-data" "$dir/run"
chmod 700 "$dir/run"
printf 'throwaway' | XDG_DATA_HOME="$dir/keyring-data" XDG_RUNTIME_DIR="$dir/run" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$dir/keyring.log" 2>&1 &
pids+=($!)
if ! owned org.freedesktop.secrets; then
  echo "test-session: gnome-keyring-daemon did not take org.freedesktop.secrets:" >&2
  cat "$dir/keyring.log" >&2
  exit 1
fi

# The notification server, with a configuration of its own: a left click on a notification
# invokes its default action, as a desktop's does; nothing else of the user's is read.
cat >"$dir/dunstrc" <<'EOF'
[global]
    mouse_left_click = do_action, close_current
    mouse_middle_click = close_current
    mouse_right_click = close_all
    follow = none
    history_length = 100
    idle_threshold = 0
    show_indicators = no
EOF
dunst -config "$dir/dunstrc" >"$dir/dunst.log" 2>&1 &
pids+=($!)
if ! owned org.freedesktop.Notifications; then
  echo "test-session: dunst did not take org.freedesktop.Notifications:" >&2
  cat "$dir/dunst.log" >&2
  exit 1
fi

# What the command leaves running: every process that carries this session's mark in its
# environment (the tests' programs, X servers, buses and children inherit it), but for the
# session's own daemons, started before the mark. Waited for up to 10 s, then named and killed.
leftovers() {
  python3 - "$TOVRA_TEST_SESSION_ID" <<'PY'
import os, sys
mark = ('TOVRA_TEST_SESSION_ID=' + sys.argv[1]).encode()
for pid in os.listdir('/proc'):
    if not pid.isdigit() or int(pid) == os.getpid():
        continue
    try:
        if mark not in open('/proc/%s/environ' % pid, 'rb').read().split(b'\0'):
            continue
        cmd = open('/proc/%s/cmdline' % pid, 'rb').read().replace(b'\0', b' ').decode(errors='replace')
    except OSError:
        continue
    print(pid, cmd[:300])
PY
}

export TOVRA_TEST_SESSION=1 TOVRA_TEST_SESSION_ID="$dir"
echo "test-session: bus $DBUS_SESSION_BUS_ADDRESS, display $DISPLAY, gnome-keyring and dunst on them"
"$@"
rc=$?
left=""
for _ in $(seq 20); do
  left=$(leftovers)
  [ -z "$left" ] && break
  sleep 0.5
done
if [ -n "$left" ]; then
  echo "test-session: the tests left these processes running (killed now):" >&2
  echo "$left" >&2
  echo "$left" | while read -r pid _; do kill -9 "$pid" 2>/dev/null; done
  [ $rc -eq 0 ] && rc=1
fi
exit $rc
