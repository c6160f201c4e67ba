#!/usr/bin/env bash
# Installs what the web page's build and browser tests need: emscripten and
# Chromium (Debian packages, scripts/install-deps web) and the npm packages
# (into tests/web/node_modules, as package-lock.json pins them):
# playwright-core, which drives the installed Chromium and never downloads a
# browser of its own, and fireworks-js, the yardstick of
# measure-vs-fireworks.mjs.
#
#   tests/web/setup.sh              (SKIP_DEPS=1: leave the packages alone)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ -z ${SKIP_DEPS:-} ]]; then
    "$root/scripts/install-deps" web
    # Debian's emscripten brings Debian's Node.js, whose npm is a package of its
    # own. (A Node.js from elsewhere has npm built in, and conflicts with it.)
    if ! command -v npm >/dev/null 2>&1; then
        sudo=()
        ((EUID == 0)) || sudo=(sudo)
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq npm
    fi
fi

cd "$here"
# npm keeps its own copy of the lock in node_modules: newer than ours, nothing to do.
if [[ node_modules/.package-lock.json -nt package-lock.json ]]; then
    exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm is missing (apt-get install npm)" >&2
    exit 1
fi
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
