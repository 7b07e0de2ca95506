#!/usr/bin/env bash
# Builds the Debian package from a build of its own (prefix /usr, no tests),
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
mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package, from a build that installs into /usr.
if [ ! -f "$package_build/build.ninja" ]; then
  cmake -S "$source_dir" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DDREL_TESTS=OFF >/dev/null
fi
cmake --build "$package_build" -j4 >/dev/null
rm -rf "$package_build/packages"
(cd "$package_build" && cpack -G DEB -B "$package_build/packages" >/dev/null 2>&1) || { echo "cpack failed"; exit 1; }
deb="$(ls "$package_build"/packages/drel_*.deb)"
echo "package: $deb"

# Guards against a package that cannot install: a missing dependency on a
# library the programs link, or a wrong one.
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libsdl2-2.0-0 libxmp4 libc6 libstdc++6; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library"
done
if ldd "$package_build"/reqgen/reqgen "$package_build"/appgen/appgen 2>/dev/null | grep -q libpng; then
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
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL (in the root): $*"; failures=$((failures + 1)); }
apt-get update -q >/tmp/apt-update.log 2>&1 || { tail /tmp/apt-update.log; exit 1; }
apt-get install -y -q --no-install-recommends /tmp/drel_*.deb >/tmp/apt-install.log 2>&1 ||
  { tail -30 /tmp/apt-install.log; exit 1; }
version="$(reqgen --version)" || fail "reqgen --version exited $?"
echo "in the root: $version"
[ "$version" = "reqgen (drel) $1" ] || fail "reqgen --version printed '$version'"
for program in reqgen appgen reqgen-window appgen-window; do
  [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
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
[ ! -e /usr/bin/reqgen ] && [ ! -e /usr/share/drel ] || fail "removing the package left its files"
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
