#!/usr/bin/env bash
# The web page's browser tests: builds the page with emscripten in a folder
# of its own under FOLDER (removed at the end, so that runs at the same time
# never meet) with the element's package (make npm), then runs page.test.mjs
# and offline.test.mjs in headless Chromium.
#
#   tests/web/run-tests.sh FOLDER [RECORDER [ICONS]]
#
# RECORDER is sparkshow-record, whose pictures the page's must equal; ICONS
# the release build's folder of icons (apps/web/Makefile). Exits 77 (skipped)
# when em++, Chromium or the test's node modules (setup.sh) are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
folder=${1:?usage: run-tests.sh FOLDER [RECORDER [ICONS]]}
recorder=${2:-}
icons=()
[[ -n ${3:-} ]] && icons=(ICONS="$3")

skip() {
    echo "web page tests skipped: $*"
    exit 77
}
command -v em++ >/dev/null 2>&1 || skip "no em++ (apt-get install emscripten, or tests/web/setup.sh)"
command -v node >/dev/null 2>&1 || skip "no node"
[[ -f $here/node_modules/playwright-core/package.json ]] ||
    skip "playwright-core is not installed (tests/web/setup.sh)"

mkdir -p "$folder"
scratch=$(mktemp -d "$folder/page.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/page
log=$scratch/build.log
if ! make -C "$here/../../apps/web" O="$out" "${icons[@]}" -j"$(nproc 2>/dev/null || echo 2)" all npm >"$log" 2>&1; then
    cat "$log"
    echo "web page tests: the page or its package did not build" >&2
    exit 1
fi
package=("$scratch"/sparkshow-*.tgz)

status=0
node "$here/page.test.mjs" --page "$out" --package "${package[0]}" --recorder "$recorder" || status=$?
((status == 77)) && exit 77
# Firefox is driven through Node's WebSocket, behind a flag before Node 22.
websocket=()
node -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' || websocket=(--experimental-websocket)
node "${websocket[@]}" "$here/offline.test.mjs" --page "$out" --recorder "$recorder" || status=$?
exit "$status"
