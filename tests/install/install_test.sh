#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs both programs headless
# from a folder that has nothing to do with it: each must find its data
# there and write exactly its one file into the folder it was started from.
#   install_test.sh BUILD_DIR BINDIR DATADIR INSTALLED_DATA_DIR
# (BINDIR and DATADIR: the folders under the prefix; INSTALLED_DATA_DIR:
# the configured prefix's data folder, which the programs also search)
set -euo pipefail
build="$(cd "$1" && pwd)"
bin="$2" data="$3" installed_data="$4"
scratch="$(mktemp -d "${TMPDIR:-/tmp}"/drel-install-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

down=$'\e[B' up=$'\e[A'
reqgen_keys="xzed"$'\r\r\r\r\r\r\r\r'"$down$down"$'\r'"20"$'\r\r'"xx"
reqgen_file=$'handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\ninfo 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n'
appgen_keys="$up"$'\r\r\r'"x"$(printf '\r%.0s' {1..19})"xx"
appgen_file=""
for label in "Handle" "Real Name" "Phone Number" "City/State" "Birthdate" "Position" "Experience" \
             "Years BBSing" "Affiliations" "Past Affils" "Internet Address" "Why Join 1" "Why Join 2" \
             "Why Join 3" "Why Join 4" "Can Do 1" "Can Do 2" "Can Do 3" "Can Do 4"; do
  appgen_file+="$label: "$'\r\n'
done

# Run PROGRAM with KEYS on stdin in a fresh folder; sets folder, code, output.
run_in_fresh_folder() {
  local program="$1" keys="$2"
  folder="$(mktemp -d "$scratch/run-XXXXXX")"
  set +e
  output="$(cd "$folder" && printf '%s' "$keys" | timeout 20 "$program" 2>"$folder.stderr")"
  code=$?
  set -e
}

for tool in desktop-file-validate appstreamcli strace; do
  command -v "$tool" >/dev/null || echo "SKIP: the checks by $tool (not installed)"
done
# Runs a command, under strace (the files it opens in TRACE) where there is one.
traced() {
  local trace="$1"
  shift
  if command -v strace >/dev/null; then
    strace -f -qq -e trace=openat -e status=successful -o "$trace" "$@"
  else
    "$@"
  fi
}
# Whether TRACE has a line matching PATTERN; true where nothing was traced.
opened() { [ ! -e "$2" ] || grep -q "$1" "$2"; }
# Whether TRACE has no line matching PATTERN; true where nothing was traced.
not_opened() { [ ! -e "$2" ] || ! grep -q "$1" "$2"; }

# Guards against a missing or misplaced file in the install tree.
expected_tree="$bin/appgen $bin/appgen-window $bin/reqgen $bin/reqgen-window
share/applications/drel-appgen.desktop share/applications/drel-reqgen.desktop
$data/broadway.fnt $data/broadway-8x14.fnt $data/broadway-8x8.fnt $data/drel1.000 $data/drel2.000 $data/drel3.000
$data/drel4.000
share/doc/drel/copyright share/doc/drel/changelog.gz
share/metainfo/drel-appgen.metainfo.xml share/metainfo/drel-reqgen.metainfo.xml"
for size in 16 24 32 48 64 128 256; do
  expected_tree+=" share/icons/hicolor/${size}x${size}/apps/drel-appgen.png"
  expected_tree+=" share/icons/hicolor/${size}x${size}/apps/drel-reqgen.png"
done
expected_tree+=" share/man/man6/appgen.6.gz share/man/man6/reqgen.6.gz"
got_tree="$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"
want_tree="$(tr ' ' '\n' <<<"$expected_tree" | sed '/^$/d' | sort)"
[ "$got_tree" = "$want_tree" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want_tree") <(echo "$got_tree"))"
# Guards against folders only the builder can read (a build under umask 077).
unreadable="$(find "$prefix" -type d ! -perm 0755)"
[ -z "$unreadable" ] || fail "folders not 0755: $unreadable"
for program in reqgen appgen reqgen-window appgen-window; do
  [ -x "$prefix/$bin/$program" ] || fail "$bin/$program is not executable"
done
# The -window programs' manuals are links to the programs' own.
for program in reqgen appgen; do
  [ "$(readlink "$prefix/share/man/man6/$program-window.6.gz")" = "$program.6.gz" ] ||
    fail "$program-window.6.gz is not a link to $program.6.gz"
done

# Guards against desktop entries a desktop cannot use: invalid, starting a
# program that is not installed, naming an icon without its pictures, a
# window class that is not the entry's (docks show a second icon), or
# AppStream metadata a software centre rejects or that names another entry.
for entry in "$prefix"/share/applications/*.desktop; do
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "$(basename "$entry") is not valid"
  fi
  name="$(basename "$entry" .desktop)"
  grep -qx "StartupWMClass=$name" "$entry" || fail "$name.desktop has no StartupWMClass=$name"
  metainfo="$prefix/share/metainfo/$name.metainfo.xml"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$metainfo" >"$scratch/appstream" 2>&1 ||
      fail "$name.metainfo.xml: $(cat "$scratch/appstream")"
  fi
  grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo" ||
    fail "$name.metainfo.xml does not launch $name.desktop"
  exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"
  [[ "$exec_program" == *-window ]] && [ -x "$prefix/$bin/$exec_program" ] ||
    fail "$(basename "$entry") runs '$exec_program'"
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  for size in 16 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ "$(head -c 24 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$size" "$size")" ] ||
      fail "$icon at $size is not a PNG of ${size}x$size"
  done
done

# Guards against reqgen looking for its font only in the current folder.
run_in_fresh_folder "$prefix/$bin/reqgen" "$reqgen_keys"
[ "$code" = 0 ] || fail "installed reqgen exited $code: $output"
[ "$output" = "" ] || fail "installed reqgen printed: $output"
[ "$(ls -A "$folder")" = "drel.req" ] || fail "reqgen's folder holds: $(ls -A "$folder")"
cmp -s "$folder/drel.req" <(printf '%s' "$reqgen_file") || fail "drel.req differs"

# Guards against appgen's songs not being found from elsewhere: the chosen
# song must be opened from the installed data folder.
folder="$(mktemp -d "$scratch/run-XXXXXX")"
set +e
output="$(cd "$folder" && printf '%s' "$appgen_keys" |
  traced "$scratch/appgen.trace" timeout 20 "$prefix/$bin/appgen")"
code=$?
set -e
[ "$code" = 0 ] || fail "installed appgen exited $code: $output"
[ "$(ls -A "$folder")" = "DrEL.APP" ] || fail "appgen's folder holds: $(ls -A "$folder")"
cmp -s "$folder/DrEL.APP" <(printf '%s' "$appgen_file") || fail "DrEL.APP differs"
opened "\"$prefix/$data/drel1.000\"" "$scratch/appgen.trace" || fail "appgen did not open the installed drel1.000"

# Guards against the installed data winning over the current folder's: a
# short font there must be the one read (run-time error 100), and a song
# there the one opened.
run_in_fresh_folder "$prefix/$bin/reqgen" "$reqgen_keys"
rm "$folder/drel.req"
head -c 100 "$prefix/$data/broadway.fnt" >"$folder/broadway.fnt"
set +e
output="$(cd "$folder" && printf '%s' "$reqgen_keys" | timeout 20 "$prefix/$bin/reqgen")"
code=$?
set -e
[ "$code" = 100 ] || fail "reqgen with a short font in its folder exited $code"
[[ "$output" =~ ^Runtime\ error\ 100\ at\ [0-9A-F]{4}:[0-9A-F]{4}\.$'\r'$ ]] || fail "reqgen's report: $output"
cp "$prefix/$data/drel2.000" "$folder/drel1.000"
set +e
(cd "$folder" && printf '%s' "$appgen_keys" |
  traced "$scratch/local.trace" timeout 20 "$prefix/$bin/appgen" >/dev/null)
code=$?
set -e
[ "$code" = 0 ] || fail "appgen with its own song exited $code"
opened '"drel1.000", O_RDONLY' "$scratch/local.trace" || fail "appgen did not open the current folder's drel1.000"
not_opened "$data/drel1.000" "$scratch/local.trace" || fail "appgen opened the installed drel1.000 over its own"

# Guards against the program's own folder being passed over: the programs
# in build/dist/ started from elsewhere use the data beside them.
run_in_fresh_folder "$build/dist/reqgen" "$reqgen_keys"
[ "$code" = 0 ] && cmp -s "$folder/drel.req" <(printf '%s' "$reqgen_file") || fail "dist reqgen from elsewhere: $code $output"

# Guards against a font that is nowhere being anything but error 2.
mkdir "$scratch/alone"
cp "$build/dist/reqgen" "$scratch/alone/"
if [ ! -e "$installed_data/broadway.fnt" ]; then
  run_in_fresh_folder "$scratch/alone/reqgen" "$reqgen_keys"
  [ "$code" = 2 ] && [[ "$output" == "Runtime error 002 at "* ]] || fail "reqgen without a font: $code $output"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install runs: all passed"
