#!/usr/bin/env bash
# Builds the Debian package from a build of its own (prefix /usr, the Debian
# layout, no tests), checks it with lintian --pedantic (no error, no
# warning), builds it again in another folder and compares the bytes, then
# installs it with apt into a clean Debian root made by debootstrap from the
# mirror apt uses here, and runs the programs there: --version and a whole
# headless run of each from an unrelated folder.
#   deb_test.sh SOURCE_DIR BUILD_DIR
# The clean root is cached in BUILD_DIR/deb-root/base (made once), apt's
# downloads in BUILD_DIR/deb-root/archives; each run works on a fresh copy.
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
package_build="$build/deb-build"
cache="$build/deb-root"
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
# The mirror from apt's deb822 sources, else from a one-line sources.list.
mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 || true)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$mirror" ] || { echo "FAIL: no Debian mirror found in apt's sources"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package, from a build that installs into /usr, as the README makes it;
# the symbols package comes from the build.
make_package() {
  local folder="$1"
  if [ ! -f "$folder/build.ninja" ] || ! grep -qs 'DREL_DEBIAN_PACKAGE:BOOL=ON' "$folder/CMakeCache.txt"; then
    rm -rf "$folder"
    cmake -S "$source_dir" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_INSTALL_PREFIX=/usr -DDREL_DEBIAN_PACKAGE=ON -DDREL_TESTS=OFF >/dev/null
  fi
  cmake --build "$folder" -j4 >/dev/null
  rm -rf "$folder/packages"
  (cd "$folder" && cpack -G DEB -B "$folder/packages" >"$folder/cpack.log" 2>&1) ||
    { tail "$folder/cpack.log"; echo "cpack failed"; exit 1; }
}
make_package "$package_build"
deb="$(ls "$package_build"/packages/drel_*.deb)"
dbgsym="$(ls "$package_build"/drel-dbgsym_*.ddeb)"
echo "package: $deb"
echo "symbols: $dbgsym"

# Guards against a package Debian's checks reject: lintian --pedantic
# gives no error and no warning (notes and pedantic hints are shown).
if command -v lintian >/dev/null; then
  lintian_output="$(lintian --pedantic --info --display-experimental "$deb" "$dbgsym" 2>&1 |
                    grep -v '^running with root privileges is not recommended!$' || true)"
  echo "lintian --pedantic: ${lintian_output:-no tags}"
  grep -q '^[EW]: ' <<<"$lintian_output" && fail "lintian reports errors or warnings"
else
  echo "SKIP: lintian is not installed"
fi
# Guards against a package that is not the programs' Debian layout.
files="$(dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')"
for path in ./usr/games/reqgen ./usr/games/appgen-window ./usr/share/games/drel/broadway.fnt \
            ./usr/share/doc/drel/copyright ./usr/share/doc/drel/changelog.gz \
            "./usr/share/man/man6/reqgen-window.6.gz -> reqgen.6.gz" "./usr/share/man/man6/appgen-window.6.gz -> appgen.6.gz" \
            ./usr/share/metainfo/drel-reqgen.metainfo.xml ./usr/share/icons/hicolor/24x24/apps/drel-appgen.png; do
  grep -qxF -- "$path" <<<"$files" || fail "the package lacks $path"
done
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the section is $(dpkg-deb -f "$deb" Section)"
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package has no Homepage"

# Guards against a package whose bytes depend on when or where it was made
# (file times, build paths): a second build in another folder gives the same bytes.
second_build="$build/deb-build-again"
make_package "$second_build"
cmp "$deb" "$second_build"/packages/drel_*.deb || fail "two builds of the package differ"
cmp "$dbgsym" "$second_build"/drel-dbgsym_*.ddeb || fail "two builds of the symbols package differ"

# Guards against a package that cannot install: a missing dependency on a
# library the programs link, or a wrong one.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libsdl2-2.0-0 libxmp4 libc6 libstdc++6; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library"
done
if ldd "$package_build"/dist/reqgen "$package_build"/dist/appgen 2>/dev/null | grep -q libpng; then
  [[ "$depends" == *libpng* ]] || fail "the programs link libpng but Depends lacks it"
else
  [[ "$depends" != *libpng* ]] || fail "Depends names libpng, which the programs do not link"
fi
[ "$(dpkg-deb -f "$deb" Package)" = drel ] || fail "the package is not called drel"

# The clean root, made once.
exec 9>"$build/deb-root.lock"
flock 9
mkdir -p "$cache/archives/partial"
if [ ! -f "$cache/base/.drel-ready" ]; then
  rm -rf "$cache/base"
  debootstrap --variant=minbase "$suite" "$cache/base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -20 "$cache/debootstrap.log"; exit 1; }
  touch "$cache/base/.drel-ready"
fi
root="$cache/run"
rm -rf "$root"
cp -a "$cache/base" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"

cat >"$root/tmp/inside.sh" <<'INSIDE'
set -u
# A user's PATH, as /etc/profile gives it, has /usr/games.
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin:/usr/games LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL (in the root): $*"; failures=$((failures + 1)); }
apt-get update -q >/tmp/apt-update.log 2>&1 || { tail /tmp/apt-update.log; exit 1; }
apt-get install -y -q --no-install-recommends /tmp/drel_*.deb >/tmp/apt-install.log 2>&1 ||
  { tail -30 /tmp/apt-install.log; exit 1; }
version="$(reqgen --version)" || fail "reqgen --version exited $?"
echo "in the root: $version"
[ "$version" = "reqgen (drel) $1" ] || fail "reqgen --version printed '$version'"
for program in reqgen appgen reqgen-window appgen-window; do
  [ "$(command -v "$program")" = "/usr/games/$program" ] || fail "$program is not /usr/games/$program"
done
mkdir -p /home/visitor && cd /home/visitor
printf 'xzed\r\r\r\r\r\r\r\r\033[B\033[B\r20\r\rxx' | reqgen >/tmp/reqgen.out
code=$?
[ "$code" = 0 ] || fail "reqgen exited $code: $(cat /tmp/reqgen.out)"
printf 'handle: zed\r\nbbs name: \r\nbbs sysop: \r\nbbs number: \r\nbbs software: \r\ninfo 1: \r\ninfo 2: \r\ninfo 3: \r\nart type: ascii\r\nwill pay: 20\r\npreferred artist: \r\n' >/tmp/drel.req.expected
cmp -s drel.req /tmp/drel.req.expected || fail "drel.req differs"
rm -f drel.req
printf '\033[A\r\r\rx\r\r\r\r\r\r\r\r\r\r\rWhy\r\r\r\r\r\r\r\rxx' | appgen >/tmp/appgen.out
code=$?
[ "$code" = 0 ] || fail "appgen exited $code: $(cat /tmp/appgen.out)"
grep -q '^Why Join 1: Why'$'\r''$' DrEL.APP || fail "DrEL.APP lacks the answer"
[ "$(wc -l <DrEL.APP)" = 19 ] || fail "DrEL.APP has $(wc -l <DrEL.APP) lines"
[ "$(ls -A)" = "DrEL.APP" ] || fail "the folder holds: $(ls -A)"
apt-get remove -y -q drel >/dev/null 2>&1 || fail "apt-get remove drel failed"
[ ! -e /usr/games/reqgen ] && [ ! -e /usr/share/games/drel ] || fail "removing the package left its files"
exit "$failures"
INSIDE

# Inside: a mount namespace of its own with /proc and apt's download cache.
set +e
unshare --mount --pid --fork --mount-proc="$root/proc" bash -c '
  mount --bind "$1/archives" "$2/var/cache/apt/archives" && chroot "$2" /bin/bash /tmp/inside.sh "$3"' \
  deb-test "$cache" "$root" "$(dpkg-deb -f "$deb" Version)"
inside=$?
set -e
[ "$inside" = 0 ] || fail "the runs in the clean root failed ($inside)"
rm -rf "$root"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package: all passed"
