#!/bin/sh
# The Qt host tests that need more than offscreen: the notification service on a private
# session bus, and the global keys and the launcher under Xvfb with xdotool typing.
# $1: the test_host_qt binary. Exit 77: skipped for want of the tools.
set -u
bin="$1"
for tool in dbus-run-session Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool not installed"; exit 77; }
done
TOVRA_PRIVATE_BUS=1 QT_QPA_PLATFORM=offscreen dbus-run-session -- "$bin" --gtest_filter='DbusNotifications.*' || exit 1

# A display number nobody uses: the first free one from 90 up.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null' EXIT
i=0
while [ ! -e "/tmp/.X11-unix/X$n" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='XcbGrabs.*:Launcher.*:RecorderField.*'
