#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing.
# Does nothing when everything is there; uses sudo only when not root.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libicu-dev nlohmann-json3-dev libsimdjson-dev libcpp-httplib-dev libxxhash-dev python3)
if [ "${ZK_WITH_BROWSER:-1}" = 1 ]; then
  packages+=(nodejs npm chromium)
fi

# A program that is there already counts, however it was installed (Node.js
# from another source brings its own npm, which Debian's npm package conflicts with).
declare -A provides=([nodejs]=node [npm]=npm [chromium]=chromium)
missing=()
for p in "${packages[@]}"; do
  if [ -n "${provides[$p]:-}" ] && command -v "${provides[$p]}" >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Browser tests: playwright-core only (no browser download; Debian's Chromium is used).
if [ "${ZK_WITH_BROWSER:-1}" = 1 ] && [ -f "$here/tests/e2e/browser/package.json" ]; then
  if [ ! -d "$here/tests/e2e/browser/node_modules/playwright-core" ]; then
    (cd "$here/tests/e2e/browser" && npm install --no-audit --no-fund --silent)
  fi
fi
