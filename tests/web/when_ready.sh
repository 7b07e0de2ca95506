#!/usr/bin/env bash
# Runs a web test's COMMAND when what it needs is here, else says what is
# missing and exits 77 (ctest's skip): Node.js 18 or later, playwright-core
# in tests/web/node_modules, a browser; for the build, Emscripten and
# libxmp's source in build/web-deps; for the browser tests, the built page.
# ./setup --tests brings all of them; a test never fetches anything.
#   when_ready.sh build|chromium|firefox BUILD_DIR COMMAND...
set -euo pipefail
stage="$1" build="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "SKIP: $*"; exit 77; }

node_major="$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)"
[ "$node_major" -ge 18 ] || skip "Node.js 18 or later is not installed (node: $(node --version 2>/dev/null || echo none))"
[ -f "$here/node_modules/playwright-core/package.json" ] || skip "playwright-core is not in tests/web/node_modules (./setup --tests)"
case "$stage" in
  build)
    command -v emcc >/dev/null || skip "Emscripten (emcc) is not installed"
    compgen -G "$build/web-deps/libxmp-[0-9]*/configure" >/dev/null ||
      skip "libxmp's source is not in $build/web-deps (./setup --tests fetches it)"
    ;;
  chromium | firefox)
    [ -f "$build/web/index.html" ] || skip "the web page is not built (the web build was skipped)"
    if [ "$stage" = chromium ]; then
      command -v chromium >/dev/null || command -v chromium-browser >/dev/null || [ -n "${DREL_CHROMIUM:-}" ] ||
        skip "chromium is not installed"
    else
      command -v firefox-esr >/dev/null || command -v firefox >/dev/null || skip "firefox is not installed"
    fi
    ;;
  *) echo "usage: when_ready.sh build|chromium|firefox BUILD_DIR COMMAND..." >&2; exit 2 ;;
esac
exec "$@"
