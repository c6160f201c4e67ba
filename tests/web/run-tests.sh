#!/usr/bin/env bash
# The web page's browser tests: builds the page into OUT with emscripten, then
# runs page.test.mjs in headless Chromium.
#
#   tests/web/run-tests.sh OUT [RECORDER]
#
# RECORDER is sparkshow-record, whose pictures the page's must equal. Exits 77
# (skipped) when em++, Chromium or the test's node modules (setup.sh) are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:?usage: run-tests.sh OUT [RECORDER]}
recorder=${2:-}

skip() {
    echo "web page tests skipped: $*"
    exit 77
}
command -v em++ >/dev/null 2>&1 || skip "no em++ (apt-get install emscripten, or tests/web/setup.sh)"
command -v node >/dev/null 2>&1 || skip "no node"
[[ -f $here/node_modules/playwright-core/package.json ]] ||
    skip "playwright-core is not installed (tests/web/setup.sh)"

mkdir -p "$out"
log="$out.build.log"
if ! make -C "$here/../../apps/web" O="$out" -j"$(nproc 2>/dev/null || echo 2)" >"$log" 2>&1; then
    cat "$log"
    echo "web page tests: the page did not build" >&2
    exit 1
fi

exec node "$here/page.test.mjs" --page "$out" --recorder "$recorder"
