#!/bin/sh
# The secrets verbs once more against a real Secret Service of this script's own: a private
# session bus with its own gnome-keyring, unlocked with a throw-away password in a throw-away
# home, so the user's own keyring is never touched; then the calls on buses without one (the
# test starts those itself). $1: the test_host binary. The tools are installed by
# scripts/setup.sh: without them it fails.
set -u
test_host="$1"
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export TOVRA_KEYRING_TEST=1
unset TOVRA_TEST_SECRETS
# The keyring daemon in the foreground, ended before the bus ends, so that none is left behind.
dbus-run-session -- sh -c '
  printf "throwaway" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  k=$!
  trap "kill $k 2>/dev/null; wait $k 2>/dev/null" EXIT
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.secrets / org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "gnome-keyring-daemon did not start"; exit 1; }; sleep 0.1
  done
  "$0" --gtest_filter=ServiceVerbs.SecretsInTheKeyring
' "$test_host" || exit 1
"$test_host" --gtest_filter=SecretsWithoutService.*
