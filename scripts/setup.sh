#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need. Idempotent; run as root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libsecp256k1-dev libssl-dev libboost1.81-dev nlohmann-json3-dev libyaml-dev
  libutf8proc-dev libidn2-dev libunistring-dev libcli11-dev rapidjson-dev libc-ares-dev
  libgtest-dev libbenchmark-dev hyperfine curl ca-certificates git
)
# The machine image ships Node 20 with its npm; install Debian's only where there is none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node packages for the stand-in relay and the end-to-end tests, exactly as locked.
if [ -f "$root/tests/package-lock.json" ]; then
  if [ ! -d "$root/tests/node_modules" ] || [ "$root/tests/package-lock.json" -nt "$root/tests/node_modules/.package-lock.json" ]; then
    (cd "$root/tests" && npm ci --no-audit --no-fund)
  fi
fi
