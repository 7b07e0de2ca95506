#!/usr/bin/env bash
# The window programs on real and missing displays:
# - no display (DISPLAY and WAYLAND_DISPLAY unset, or an X server that is
#   not there): one line on stderr and exit code 1 within 2 seconds;
# - an X server that never answers (a listener that says nothing, a stopped
#   Xvfb): one line and exit code 1 after the 5 s limit; a signal ends the
#   program while it waits, and while a stopped server holds a running one;
# - an Xvfb screen of 640x480, smaller than the 720x400 picture with its
#   title bar: --fullscreen and --scale 3 give a window on the screen,
#   drawn, with no X error; the window's class names its desktop entry;
# - a run-time error with stdout not a terminal: the report waits in a
#   message box until OK is pressed, then goes to stdout as the exit code.
#   display_test.sh DIST_DIR
set -uo pipefail
dist="$(cd "$1" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}"/drel-display-XXXXXX)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Run a command with a deadline; sets code, seconds (elapsed), err (stderr).
timed_run() {
  local start end
  start=$(date +%s%N)
  timeout -k 2 10 "$@" </dev/null >"$scratch/out" 2>"$scratch/err"
  code=$?
  end=$(date +%s%N)
  seconds=$(( (end - start) / 1000000 ))
  err="$(cat "$scratch/err")"
}

# Guards against the window falling back to SDL's invisible driver (a hang
# at 0% CPU), a message of several lines, or an undocumented exit code.
cd "$scratch"
for program in reqgen-window appgen-window "reqgen --window"; do
  for case in "unset" "dead X server"; do
    if [ "$case" = unset ]; then
      timed_run env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER $dist/$program
    else
      timed_run env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:59999 $dist/$program
    fi
    what="$program, display $case"
    [ "$code" = 1 ] || fail "$what: exit code $code, not 1"
    [ "$seconds" -lt 2000 ] || fail "$what: took ${seconds} ms"
    [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "$what: stderr is not one line: $err"
    [[ "$err" == "${program%% *}: no display to open the window on"* ]] || fail "$what: said '$err'"
    [ ! -s "$scratch/out" ] || fail "$what: wrote to stdout: $(cat "$scratch/out")"
  done
done
# Guards against a hang at 0% CPU, deaf to signals, on an X server that
# takes the connection and never answers (a hung server, a dead ssh forward).
python3 - "$scratch/listener" <<'PYTHON' &
import socket, sys, time
for number in range(100, 200):
    server = socket.socket()
    try:
        server.bind(("127.0.0.1", 6000 + number))
        break
    except OSError:
        server.close()
server.listen(8)
open(sys.argv[1] + ".tmp", "w").write(str(number))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
held = []
while True:
    connection, _ = server.accept()
    held.append(connection)
    open(sys.argv[1] + ".accepted", "a").write("x")
PYTHON
listener=$!
deadline=$((SECONDS + 20))
while [ ! -s "$scratch/listener" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
silent_display="127.0.0.1:$(cat "$scratch/listener" 2>/dev/null)"
# Whether the listener has taken more than a number of connections.
accepted_over() { [ "$(cat "$scratch/listener.accepted" 2>/dev/null | wc -c)" -gt "$1" ]; }
silent_programs="reqgen-window appgen-window"
if [ ! -s "$scratch/listener" ]; then
  echo "SKIP: no port on 127.0.0.1 for a display that never answers"
  silent_programs=""
fi
for program in $silent_programs; do
  what="$program, a display that never answers"
  timed_run env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$silent_display" $dist/$program
  [ "$code" = 1 ] || fail "$what: exit code $code, not 1"
  [ "$seconds" -ge 4500 ] && [ "$seconds" -lt 8000 ] || fail "$what: took ${seconds} ms (the limit is 5 s)"
  [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "$what: stderr is not one line: $err"
  [[ "$err" == "$program: the display $silent_display does not answer"* ]] || fail "$what: said '$err'"
  for signal in TERM HUP INT; do
    before="$(cat "$scratch/listener.accepted" 2>/dev/null | wc -c)"
    env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$silent_display" $dist/$program </dev/null >/dev/null 2>&1 &
    pid=$!
    deadline=$((SECONDS + 10))
    while ! accepted_over "$before" && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    kill -$signal $pid
    deadline=$((SECONDS + 2))
    while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
    if kill -0 $pid 2>/dev/null; then
      fail "$what: SIG$signal while it waits did not end it"
      kill -KILL $pid
    fi
    wait $pid
    code=$?
    expected=$((128 + $(kill -l $signal)))
    [ "$code" = "$expected" ] || fail "$what: SIG$signal gave exit code $code, not $expected"
  done
done
kill $listener 2>/dev/null
wait $listener 2>/dev/null

# Asked for by name, the offscreen driver opens (the window tests use it).
timeout 3 env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen "$dist/reqgen-window" </dev/null >/dev/null 2>&1
code=$?
[ "$code" = 124 ] || fail "with SDL_VIDEODRIVER=offscreen the window did not stay open (exit $code)"

for tool in Xvfb xdotool xwininfo xprop xwd convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: the display cases need $tool"
    [ "$failures" = 0 ] && echo "display: no-display cases passed" && exit 0
    exit 1
  fi
done

# A 640x480 screen on a free display number.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
server=$!
deadline=$((SECONDS + 20))
while [ ! -s "$scratch/display" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
export DISPLAY=":$(head -1 "$scratch/display")"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Wait for a top-level window of a process and print its id.
window_of() {
  local pid="$1" id deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ]; do
    id="$(xdotool search --all --onlyvisible --pid "$pid" --name . 2>/dev/null | head -1)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Wait until the screen shows something but black (the first frame is drawn).
wait_for_picture() {
  local pid="$1" deadline=$((SECONDS + 20)) mean
  while [ $SECONDS -lt $deadline ]; do
    mean="$(xwd -root -silent | convert xwd:- -format '%[fx:mean>0.01]' info: 2>/dev/null)"
    [ "$mean" = 1 ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Guards against an X error on a screen smaller than the picture (lines
# sent outside the window) and a window larger than the screen.
for options in "--fullscreen" "--scale 3" "--scale 3 --aspect"; do
  (cd "$scratch" && exec "$dist/reqgen-window" $options </dev/null >"$scratch/out" 2>"$scratch/err") &
  pid=$!
  if ! id="$(window_of $pid)"; then
    fail "$options: no window ($(cat "$scratch/err"))"
    continue
  fi
  wait_for_picture $pid || fail "$options: nothing was drawn"
  # A few frames of the marquee more: an X error kills the program.
  for _ in 1 2 3; do wait_for_picture $pid >/dev/null; done
  if kill -0 $pid 2>/dev/null; then
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                     /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 640 ] && [ $((y + h)) -le 480 ] ||
      fail "$options: the window ${w}x${h}+${x}+${y} is not inside the 640x480 screen"
    class="$(xprop -id "$id" WM_CLASS)"
    [[ "$class" == *'"drel-reqgen", "drel-reqgen"'* ]] || fail "$options: $class"
    kill $pid
    wait $pid 2>/dev/null
  else
    wait $pid
    fail "$options: the program ended with exit code $? ($(head -3 "$scratch/err"))"
  fi
  grep -qi "x error\|BadValue" "$scratch/err" && fail "$options: $(head -3 "$scratch/err")"
done

# Guards against a hang on a stopped X server: at the start (one line and
# exit code 1 after the limit), and under a running program (SIGTERM ends it).
kill -STOP "$server"
timed_run env "$dist/reqgen-window"
kill -CONT "$server"
[ "$code" = 1 ] || fail "a stopped X server at the start: exit code $code, not 1 ($err)"
[[ "$err" == "reqgen-window: the display $DISPLAY does not answer"* ]] || fail "a stopped X server at the start: said '$err'"
(cd "$scratch" && exec "$dist/reqgen-window" </dev/null >/dev/null 2>"$scratch/err") &
pid=$!
if window_of $pid >/dev/null && wait_for_picture $pid; then
  kill -STOP "$server"
  kill -TERM $pid
  deadline=$((SECONDS + 3))
  while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.05; done
  kill -0 $pid 2>/dev/null && { fail "SIGTERM did not end a program on a stopped X server"; kill -KILL $pid; }
  kill -CONT "$server"
  wait $pid
  code=$?
  [ "$code" = 143 ] || fail "SIGTERM on a stopped X server: exit code $code, not 143"
else
  kill $pid 2>/dev/null
  fail "no window for the stopped-server case ($(cat "$scratch/err"))"
fi

# Guards against a run-time error report that only goes to a stdout nobody
# sees: with stdout a file, a short font in the current folder (error 100)
# shows a message box over the window, and the program waits for it.
folder="$scratch/short-font"
mkdir -p "$folder"
head -c 100 /dev/zero >"$folder/broadway.fnt"
(cd "$folder" && exec "$dist/reqgen-window" </dev/null >"$scratch/report" 2>"$scratch/err") &
pid=$!
box=""
if main="$(window_of $pid)"; then
  # The box is a window of its own beside the program's, of the same title.
  deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ] && kill -0 $pid 2>/dev/null; do
    box="$(xwininfo -root -tree | awk -v main="$(printf '0x%x' "$main")" '$2 == "\"reqgen\":" && $1 != main { print $1; exit }')"
    [ -n "$box" ] && break
    sleep 0.1
  done
fi
if [ -z "$box" ]; then
  kill $pid 2>/dev/null
  wait $pid
  fail "no message box came up for the run-time error (exit $?, stdout: $(cat "$scratch/report"))"
else
  kill -0 $pid 2>/dev/null || fail "the program did not wait for the message box"
  [ ! -s "$scratch/report" ] || fail "the report went out before the box was closed"
  xdotool windowfocus --sync "$box" key Return
  deadline=$((SECONDS + 20))
  while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then
    fail "Enter did not close the message box"
    kill $pid
  fi
  wait $pid
  code=$?
  [ "$code" = 100 ] || fail "the program ended with exit code $code, not 100"
  grep -q '^Runtime error 100 at [0-9A-F]\{4\}:[0-9A-F]\{4\}\.' "$scratch/report" ||
    fail "stdout lacks the report: $(cat "$scratch/report")"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "display: all passed"
