#!/usr/bin/env bash
# The Debian package as a distribution builds it: the source package
# (debian/ beside an orig tarball of the rest) built by dpkg-buildpackage
# -us -uc as an ordinary user, without network or display, twice: under
# umask 077 in one folder, time zone and locale, under umask 022 in
# another; the two must give the same bytes. Then lintian --pedantic on the
# source and binary packages (no error, no warning), the package's layout,
# and autopkgtest's tests (debian/tests) run against the package installed
# by apt into a clean Debian root made by debootstrap, as an ordinary user,
# then the package's removal; and autopkgtest itself in a copy of that root.
#   deb_test.sh SOURCE_DIR BUILD_DIR
# DREL_PACKAGE_CHECK=1 also runs the tests under dh_auto_test in the first
# build (they run in ctest already, so by default the builds have nocheck).
# The clean root is cached in BUILD_DIR/deb-root/base (made once), apt's
# downloads in BUILD_DIR/deb-root/archives; each run works on a fresh copy.
# Needs root (the builds run as nobody in a network namespace; chroot).
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
cache="$build/deb-root"
skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "the package test runs as root (builds as nobody, a clean root by chroot)"
for tool in dpkg-buildpackage dh debootstrap git ip; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (./setup --tests installs it)"
done
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
# The mirror from apt's deb822 sources, else from a one-line sources.list.
mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1 || true)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)"
[ -n "$mirror" ] || { echo "FAIL: no Debian mirror found in apt's sources"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"
upstream="${version%-*}"
epoch="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Timestamp)"
# The builds work in a folder of their own that the user nobody reaches
# wherever the checkout is; it goes at the end, whatever happens.
umask 022
work="$(mktemp -d "${TMPDIR:-/tmp}/drel-package-XXXXXX")"
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

# The source tree as git has it (committed or not, without what it ignores)
# in FOLDER/drel-UPSTREAM, and the orig tarball of all but debian/ beside it.
stage() {
  local folder="$1"
  mkdir -p "$folder/drel-$upstream"
  (cd "$source_dir" && git ls-files --cached --others --exclude-standard -z |
     xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' files |
     tar --null -T - -c) | tar -x -C "$folder/drel-$upstream"
  (cd "$folder" && tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
     --exclude="drel-$upstream/debian" -c "drel-$upstream" | gzip -n -9 >"drel_$upstream.orig.tar.gz")
  chown -R 65534:65534 "$folder"
}

# dpkg-buildpackage -us -uc in FOLDER as nobody, without network (only the
# loopback, as a build daemon has it) or display, with the umask, time zone
# and locale given; its log in FOLDER/build.log.
build_package() {
  local folder="$1" mask="$2" zone="$3" locale="$4" options="$5"
  stage "$folder"
  (cd "$folder/drel-$upstream" &&
    unshare --net sh -c 'ip link set lo up && exec "$@"' offline \
      setpriv --reuid=65534 --regid=65534 --clear-groups \
      env -i PATH=/usr/bin:/bin HOME=/nonexistent TZ="$zone" LANG="$locale" DEB_BUILD_OPTIONS="$options" \
      bash -c "umask $mask && dpkg-buildpackage -us -uc" >"$folder/build.log" 2>&1) ||
    { tail -40 "$folder/build.log"; echo "FAIL: dpkg-buildpackage under umask $mask"; exit 1; }
}
jobs="parallel=4"
first_options="nocheck $jobs"
[ "${DREL_PACKAGE_CHECK:-}" = 1 ] && first_options="$jobs"
started=$SECONDS
build_package "$work/first" 077 UTC C.UTF-8 "$first_options"
build_package "$work/second/elsewhere" 022 Pacific/Kiritimati C "nocheck $jobs"
echo "two package builds: $((SECONDS - started)) s"
deb="$work/first/drel_${version}_$(dpkg --print-architecture).deb"
dbgsym="$work/first/drel-dbgsym_${version}_$(dpkg --print-architecture).deb"
ls "$work"/first/*.deb "$work"/first/*.dsc "$work"/first/*.changes

# Guards against a package whose bytes depend on the umask, the build's
# folder, the time zone or the locale.
for file in "$deb" "$dbgsym"; do
  cmp "$file" "$work/second/elsewhere/$(basename "$file")" || fail "$(basename "$file") differs between the builds"
done

# Guards against a package Debian's checks reject: lintian --pedantic on
# the source and both binaries gives no error and no warning.
if command -v lintian >/dev/null; then
  # lintian leaves its ELF caches in TMPDIR: one in the work folder goes with it.
  mkdir -p "$work/lintian-tmp"
  lintian_output="$(TMPDIR="$work/lintian-tmp" lintian --pedantic --display-experimental "$work"/first/drel_"${version}"_*.changes 2>&1 |
                    grep -v '^running with root privileges is not recommended!$' || true)"
  echo "lintian --pedantic: ${lintian_output:-no tags}"
  grep -q '^[EW]: ' <<<"$lintian_output" && fail "lintian reports errors or warnings"
else
  echo "SKIP: lintian is not installed"
fi

# Guards against a package that is not the programs' games layout, lacks
# its symbols or links the C++ run-time in.
files="$(dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')"
for path in ./usr/games/reqgen ./usr/games/appgen-window ./usr/share/games/drel/broadway.fnt \
            ./usr/share/doc/drel/copyright ./usr/share/doc/drel/changelog.Debian.gz \
            "./usr/share/man/man6/reqgen-window.6.gz -> reqgen.6.gz" "./usr/share/man/man6/appgen-window.6.gz -> appgen.6.gz" \
            ./usr/share/metainfo/drel-reqgen.metainfo.xml ./usr/share/icons/hicolor/24x24/apps/drel-appgen.png; do
  grep -qxF -- "$path" <<<"$files" || fail "the package lacks $path"
done
[ "$(dpkg-deb -c "$dbgsym" | grep -c '/usr/lib/debug/.build-id/.*\.debug$')" = 4 ] ||
  fail "drel-dbgsym does not hold the four programs' symbols"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the section is $(dpkg-deb -f "$deb" Section)"
[ -n "$(dpkg-deb -f "$deb" Homepage)" ] || fail "the package has no Homepage"
[[ "$(dpkg-deb -f "$deb" Built-Using)" == "console-data (= "*")" ]] ||
  fail "Built-Using is '$(dpkg-deb -f "$deb" Built-Using)'"
depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for library in libsdl2-2.0-0 libxmp4 libc6 libstdc++6 libgcc-s1; do
  [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library"
done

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
mkdir -p "$root/tmp/drel"
cp "$deb" "$root/tmp/drel/"
cp -r "$work/first/drel-$upstream/debian" "$root/tmp/drel/"

# Inside: the package installed by apt, autopkgtest's tests as they are
# declared in debian/tests/control, run as an ordinary user in a fresh
# folder, then the package removed.
cat >"$root/tmp/inside.sh" <<'INSIDE'
set -u
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL (in the root): $*"; failures=$((failures + 1)); }
apt-get update -q >/tmp/apt-update.log 2>&1 || { tail /tmp/apt-update.log; exit 1; }
apt-get install -y -q --no-install-recommends /tmp/drel/drel_*.deb >/tmp/apt-install.log 2>&1 ||
  { tail -30 /tmp/apt-install.log; exit 1; }
useradd --create-home tester
tests="$(sed -n 's/^Tests: *//p' /tmp/drel/debian/tests/control)"
[ -n "$tests" ] || fail "debian/tests/control names no test"
for test in $tests; do
  work="$(runuser -u tester -- mktemp -d)"
  if runuser -u tester -- env AUTOPKGTEST_TMP="$work" sh "/tmp/drel/debian/tests/$test" >"/tmp/$test.log" 2>&1; then
    echo "autopkgtest $test: $(tail -1 "/tmp/$test.log")"
  else
    fail "autopkgtest $test: $(cat "/tmp/$test.log")"
  fi
done
apt-get purge -y -q drel >/dev/null 2>&1 || fail "apt-get purge drel failed"
[ ! -e /usr/games/reqgen ] && [ ! -e /usr/share/games/drel ] && [ ! -e /usr/share/doc/drel ] ||
  fail "removing the package left its files"
exit "$failures"
INSIDE

# Inside: a mount namespace of its own with /proc and apt's download cache.
set +e
unshare --mount --pid --fork --mount-proc="$root/proc" bash -c '
  mount --bind "$1/archives" "$2/var/cache/apt/archives" && chroot "$2" /bin/bash /tmp/inside.sh' \
  deb-test "$cache" "$root"
inside=$?
set -e
[ "$inside" = 0 ] || fail "the runs in the clean root failed ($inside)"
rm -rf "$root"

# autopkgtest itself on the package, in a fresh copy of the clean root.
if command -v autopkgtest >/dev/null; then
  cp -a "$cache/base" "$root"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if autopkgtest "$deb" "$work/first/drel-$upstream/" -- chroot "$root" >"$cache/autopkgtest.log" 2>&1; then
    echo "autopkgtest: $(grep -A5 '@@@@ summary' "$cache/autopkgtest.log" | sed -n 2p)"
  else
    tail -30 "$cache/autopkgtest.log"
    fail "autopkgtest failed"
  fi
  rm -rf "$root"
else
  echo "SKIP: autopkgtest is not installed (./setup --tests installs it)"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package: all passed"
