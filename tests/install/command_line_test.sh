#!/usr/bin/env bash
# The command line of the built programs: --help and --version print what
# they should and exit 0; a bad option is one line on stderr and exit 2,
# and in a real terminal (tmux) the program leaves the terminal untouched:
# the same stty settings and not one escape sequence written.
#   command_line_test.sh DIST_DIR VERSION INSTALLED_DATA_DIR
set -euo pipefail
dist="$(cd "$1" && pwd)"
version="$2"
data_dir="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}"/drel-command-line-XXXXXX)"
socket="drel-command-line-$$"
tmux_() { SHELL=/bin/sh LC_ALL=C.UTF-8 tmux -u -f /dev/null -L "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Guards against --help or --version missing a part, going to stderr or
# failing; the window programs must answer without opening a window.
for program in reqgen appgen reqgen-window appgen-window; do
  set +e
  help="$(DISPLAY= "$dist/$program" --help 2>"$scratch/stderr")"
  code=$?
  set -e
  [ "$code" = 0 ] || fail "$program --help exited $code"
  [ ! -s "$scratch/stderr" ] || fail "$program --help wrote to stderr: $(cat "$scratch/stderr")"
  for part in "Usage: $program [OPTION]..." "  --window " "  --scale N " "  --fullscreen " "  --aspect " \
              "  --help " "  --version " "Keys:" "Ctrl-\\" "Alt+Enter" "Files:" "Exit codes:" \
              "Environment:" "DREL_COLOUR" "truecolor, 256, palette or 16" "DREL_PICTURE" "$data_dir" "(6)"; do
    [[ "$help" == *"$part"* ]] || fail "$program --help lacks '$part'"
  done
  while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "$program --help has a line over 80 columns: $line"
  done <<<"$help"
  set +e
  got="$(DISPLAY= "$dist/$program" --version 2>&1)"
  code=$?
  set -e
  [ "$code" = 0 ] && [ "$got" = "$program (drel) $version" ] || fail "$program --version: $code '$got'"
done
[[ "$("$dist/reqgen" --help)" == *"broadway.fnt"*"drel.req"* ]] || fail "reqgen --help does not name its files"
[[ "$("$dist/appgen" --help)" == *"drel1.000 to drel4.000"*"DrEL.APP"* ]] || fail "appgen --help does not name its files"

# Guards against a bad command line starting the run or saying more than one line.
cases=("--bogus|unknown option '--bogus'" "extra|unexpected argument 'extra'" "--scale 0|--scale takes a whole number from 1 to 8, not '0'"
       "--scale|--scale needs an argument N" "--window=1|--window takes no argument")
for c in "${cases[@]}"; do
  args="${c%%|*}" message="${c#*|}"
  for program in reqgen appgen-window; do
    set +e
    # shellcheck disable=SC2086
    out="$(cd "$scratch" && DISPLAY= "$dist/$program" $args 2>"$scratch/stderr" </dev/null)"
    code=$?
    set -e
    [ "$code" = 2 ] || fail "$program $args exited $code"
    [ "$out" = "" ] || fail "$program $args wrote to stdout: $out"
    [ "$(cat "$scratch/stderr")" = "$program: $message (try '$program --help')" ] ||
      fail "$program $args: $(cat "$scratch/stderr")"
  done
done
[ -z "$(ls -A "$scratch" | grep -v stderr)" ] || fail "a bad command line left files: $(ls -A "$scratch")"

# Guards against a bad option touching the terminal before it is refused:
# raw mode, the alternate screen or a query sent and not taken back.
command -v tmux >/dev/null || echo "SKIP: the terminal cases need tmux (not installed)"
for program in $(command -v tmux >/dev/null && echo reqgen appgen); do
  rm -f "$scratch"/before "$scratch"/after "$scratch"/code "$scratch"/output
  tmux_ new-session -d -x 80 -y 25 -s run \
    "sh -c 'sleep 0.5; stty -g > $scratch/before; $dist/$program --bogus; echo \$? > $scratch/code; stty -g > $scratch/after; sleep 30'"
  tmux_ pipe-pane -t run -o "cat > $scratch/output"
  for _ in $(seq 100); do [ -s "$scratch/after" ] && break; sleep 0.1; done
  sleep 0.2
  tmux_ kill-server
  [ "$(cat "$scratch/code" 2>/dev/null)" = 2 ] || fail "$program --bogus in tmux exited $(cat "$scratch/code" 2>/dev/null)"
  [ -s "$scratch/before" ] && cmp -s "$scratch/before" "$scratch/after" || fail "$program --bogus changed the stty settings"
  [ "$(cat "$scratch/output")" = "$program: unknown option '--bogus' (try '$program --help')"$'\r' ] ||
    fail "$program --bogus wrote to the terminal: $(od -c "$scratch/output" | head -5)"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "command line: all passed"
