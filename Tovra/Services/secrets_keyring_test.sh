#!/bin/sh
# The secrets verbs against a real Secret Service: a private session bus with its own
# gnome-keyring, unlocked with a throw-away password in a throw-away home, so the user's own
# keyring is never touched. Then a bus whose keyring was never unlocked (and no prompt can show),
# where every call must fail: there is no plain-text fallback. $1: the test_host binary.
# Exit 77: skipped.
set -u
test_host="$1"
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export TOVRA_KEYRING_TEST=1
unset TOVRA_TEST_SECRETS
dbus-run-session -- sh -c '
  printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 1
  "$0" --gtest_filter=ServiceVerbs.SecretsInTheKeyring
' "$test_host" || exit 1
TOVRA_KEYRING_NONE=1 dbus-run-session -- "$test_host" --gtest_filter=SecretsWithoutService.*
