#!/usr/bin/env bash
# The shared libraries of the built programs: the terminal programs link
# no SDL2 (its stack of audio, X11 and Wayland libraries costs every
# terminal, headless and door run its start-up and memory) and load it only
# for a window or a song; the -window programs link it, and --window hands
# a terminal program's run over to its -window program.
#   libraries_test.sh DIST_DIR MOST_SHARED_OBJECTS
set -euo pipefail
dist="$(cd "$1" && pwd)"
most_objects="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}"/drel-libraries-XXXXXX)"
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }

# Guards against SDL2 (or another heavy library) linked into the terminal programs again.
for program in reqgen appgen; do
  libraries="$(needed "$dist/$program")"
  if grep -qi sdl <<<"$libraries"; then fail "$program needs SDL2: $libraries"; fi
  objects=$(ldd "$dist/$program" | wc -l)
  [ "$objects" -le "$most_objects" ] ||
    fail "$program loads $objects shared objects (at most $most_objects): $(ldd "$dist/$program")"
done
for program in reqgen-window appgen-window; do
  grep -q '^libSDL2' <<<"$(needed "$dist/$program")" || fail "$program does not link SDL2"
done

# Guards against a headless run loading SDL2 by itself: appgen chooses the
# Sound Blaster and a song, which a headless run never plays.
cp "$dist/reqgen" "$dist/broadway.fnt" "$dist/appgen" "$dist"/drel?.000 "$scratch/"
(cd "$scratch" && printf 'xzed\r\r\r\r\r\r\r\r\033[B\033[B\r20\r\rxx' | LD_DEBUG=files ./reqgen >/dev/null 2>reqgen.debug) ||
  fail "reqgen's headless run failed"
(cd "$scratch" && printf '\033[B\033[B\r\rx' | LD_DEBUG=files ./appgen >/dev/null 2>appgen.debug) || true
grep -q 'file=libxmp' "$scratch/appgen.debug" || fail "appgen's run shows no libraries loaded (LD_DEBUG)"
for program in reqgen appgen; do
  if grep -q 'file=libSDL2' "$scratch/$program.debug"; then fail "$program's headless run loaded SDL2"; fi
done

# Guards against --window lost with the window host: the run goes on as
# the -window program, in the same process, with the same command line.
if [ -n "${SDL_VIDEODRIVER:-}" ] || [ -n "${DISPLAY:-}" ]; then
  (cd "$scratch" && exec "$dist/reqgen" --window --scale 1 </dev/null >/dev/null 2>"$scratch/window.err") &
  pid=$!
  pids+=("$pid")
  exe=""
  for _ in $(seq 1 200); do
    exe="$(readlink "/proc/$pid/exe" 2>/dev/null || true)"
    [ "$exe" = "$dist/reqgen-window" ] && break
    sleep 0.05
  done
  [ "$exe" = "$dist/reqgen-window" ] || fail "reqgen --window runs as '$exe', not reqgen-window"
  [ "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" = "$dist/reqgen --window --scale 1 " ] ||
    fail "reqgen-window got another command line: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  kill -TERM "$pid" 2>/dev/null || true
  set +e
  wait "$pid"
  code=$?
  set -e
  [ "$code" = 143 ] || fail "reqgen --window ended with $code on SIGTERM: $(cat "$scratch/window.err")"
else
  echo "SKIP: no display and no SDL_VIDEODRIVER for the window hand-over"
fi

# Guards against a crash or a hang when the -window program is not beside the terminal program.
set +e
message="$(timeout 10 "$scratch/reqgen" --window 2>&1 </dev/null)"
code=$?
set -e
[ "$code" = 1 ] || fail "reqgen --window without reqgen-window exited $code"
[[ "$message" == *"reqgen-window"* ]] || fail "reqgen --window without reqgen-window said: $message"

[ "$failures" = 0 ] || exit 1
echo "all library checks passed"
