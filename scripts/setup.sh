#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12. Safe to run again:
# it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libsqlite3-dev rapidjson-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  python3 python3-msgpack
  libjavascriptcoregtk-4.1-dev libicu-dev wabt
  dbus-daemon dbus-bin
  qt6-base-dev qt6-svg-dev fonts-dejavu-core xvfb xauth
  qt6-webengine-dev qt6-webchannel-dev libwebp-dev qt6-image-formats-plugins
  libsecret-1-dev libxcb1-dev libxcb-keysyms1-dev libxkbcommon-dev gnome-keyring xdotool
  dunst
  fonts-material-design-icons-iconfont fonts-wqy-microhei fonts-noto-color-emoji
  libsystemd-dev
)

# libFuzzer builds (make fuzz) need a clang whose C++ library support reaches std::expected.
if [ "${FUZZ:-0}" = "1" ]; then
  packages+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The machine's own Node.js may not be Debian's; take Debian's only when there is none.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# sqlite-vec ships its vec0.so inside an npm package.
deps=.deps
vec="$deps/node_modules/sqlite-vec-linux-x64/vec0.so"
if [ ! -f "$vec" ]; then
  mkdir -p "$deps"
  echo "setup: installing sqlite-vec-linux-x64@0.1.9"
  npm install --silent --no-audit --no-fund --prefix "$deps" sqlite-vec-linux-x64@0.1.9 >/dev/null
fi
[ -f "$vec" ] || { echo "setup: $vec is missing after npm install" >&2; exit 1; }

# The MCP client library, for the agent server's end-to-end test only (never linked or shipped).
mcp_sdk=.deps-mcp
if [ ! -f "$mcp_sdk/node_modules/@modelcontextprotocol/sdk/package.json" ]; then
  mkdir -p "$mcp_sdk"
  echo "setup: installing @modelcontextprotocol/sdk@1.32.3 for the tests"
  npm install --silent --no-audit --no-fund --prefix "$mcp_sdk" @modelcontextprotocol/sdk@1.32.3 >/dev/null
fi
[ -f "$mcp_sdk/node_modules/@modelcontextprotocol/sdk/package.json" ] || { echo "setup: the MCP client library is missing after npm install" >&2; exit 1; }
