#!/usr/bin/env bash
# The manual pages as built: man renders each without a warning at 80
# columns, and each covers its program: every option --help lists, the
# sections a manual of a program has, its files and its error numbers.
#   manual_test.sh BUILD_DIR INSTALLED_DATA_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
data_dir="$2"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Guards against roff mistakes (unknown macros, bad escapes, lines that
# cannot be set) and against the manual falling behind the program.
for program in reqgen appgen; do
  page="$build/man/$program.6"
  set +e
  text="$(MANWIDTH=80 man --warnings -l "$page" 2>"$build/man/$program.warnings")"
  code=$?
  set -e
  [ "$code" = 0 ] || fail "man -l $program.6 exited $code"
  [ ! -s "$build/man/$program.warnings" ] || fail "$program.6: $(cat "$build/man/$program.warnings")"
  [ "$(zcat "$page.gz")" = "$(cat "$page")" ] || fail "$program.6.gz is not $program.6"
  [[ "$text" != *"@"* ]] || fail "$program.6 has a placeholder left"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS EXAMPLES \
                 "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$program.6 has no section $section"
  done
  for option in $("$build/dist/$program" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p'); do
    grep -q -- "^       $option" <<<"$text" || fail "$program.6 does not describe $option"
  done
  for part in DREL_COLOUR truecolor 256 palette "Runtime error NNN at XXXX:XXXX." "Alt+Enter" "Ctrl-\\" \
              101 150 152 161 162 201 215; do
    [[ "$text" == *"$part"* ]] || fail "$program.6 does not mention '$part'"
  done
  # The installed data folder (in the page's source: man may hyphenate the path).
  grep -qF -- "$data_dir" "$page" || fail "$program.6 does not name the data folder $data_dir"
  # Every variable --help lists is in ENVIRONMENT.
  environment="$(sed -n '/^ENVIRONMENT$/,/^EXIT STATUS$/p' <<<"$text")"
  for variable in $("$build/dist/$program" --help | sed -n 's/^  \(DREL_[A-Z]*\) .*/\1/p'); do
    grep -q "^       $variable\$" <<<"$environment" || fail "$program.6 does not describe $variable"
  done
  # The scripted run of EXAMPLES does what it says: the handle it names is
  # the handle in the file it writes.
  example="$(MANWIDTH=250 man -l "$page" 2>/dev/null | sed -n '/^ *A whole run from a script/,/^SEE ALSO$/p')"
  script="$(sed -n 's/^              //p' <<<"$example")"
  handle="$(grep -oE '"[^"]+" +as +the +handle|handle +"[^"]+"' <<<"$example" | grep -oE '"[^"]+"' | tr -d '"')"
  scratch="$(mktemp -d "${TMPDIR:-/tmp}"/drel-manual-XXXXXX)"
  set +e
  (cd "$scratch" && PATH="$build/dist:$PATH" bash -c "$script" >"$scratch/shown" 2>&1)
  code=$?
  set -e
  [ "$code" = 0 ] || fail "$program.6's scripted example exited $code"
  [ -n "$handle" ] || fail "$program.6's scripted example names no handle"
  grep -qix "handle: $handle"$'\r' "$scratch/shown" ||
    fail "$program.6's scripted example: not 'handle: $handle' in the file: $(head -1 "$scratch/shown")"
  rm -rf "$scratch"
  # Every exit code --help lists has its entry (1, no window, too).
  grep -qE "^       1 +No +window +could" <<<"$text" || fail "$program.6 does not describe exit code 1"
  # mandoc's checks: a date it can read, sections in their order.
  if command -v mandoc >/dev/null; then
    lint="$(mandoc -T lint -W warning "$page" 2>&1)" || true
    [ -z "$lint" ] || fail "mandoc: $lint"
  fi
  while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "$program.6 has a line over 80 columns: $line"
  done <<<"$text"
done
[[ "$(MANWIDTH=80 man -l "$build/man/reqgen.6")" == *"broadway.fnt"*"drel.req"* ]] || fail "reqgen.6 lacks its files"
[[ "$(MANWIDTH=80 man -l "$build/man/appgen.6")" == *"drel1.000"*"DrEL.APP"* ]] || fail "appgen.6 lacks its files"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "manuals: all passed"
