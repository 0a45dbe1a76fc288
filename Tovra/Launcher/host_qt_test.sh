#!/bin/sh
# The Qt host tests of the global keys, the launcher and the shortcut recorder once more in one
# process on Qt's X11 platform, under an Xvfb of their own, with xdotool typing.
# $1: the test_host_qt binary. The tools are installed by scripts/setup.sh: without them it fails.
set -u
bin="$1"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done

# Xvfb takes a free display number itself and writes it to a file, so parallel runs never race
# for one; it is ended when this script ends, passes or fails.
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
n=$(tr -dc 0-9 <"$dir/display")
[ -n "$n" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='XcbGrabs.*:Launcher.*:RecorderField.*'
