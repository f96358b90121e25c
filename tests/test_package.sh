#!/bin/sh
# Packs the build as a .deb and installs it with dpkg into a private root whose package
# database is a copy of this system's: its dependencies are checked against what is really
# installed, the system itself is not touched. Then the installed velmor runs.
# Usage: test_package.sh BUILD_DIR VERSION. Exits 77 (skipped) when a tool is missing.
set -eu
build=$1
version=$2
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
dpkg-query -W opense-basic >/dev/null 2>&1 || { echo "skipped: opense-basic is not installed"; exit 77; }

root=$(mktemp -d /tmp/velmor-package-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/out" >"$root/cpack.log" 2>&1 ||
  { cat "$root/cpack.log"; fail "cpack"; }
deb=$(ls "$root"/out/velmor_"$version"_*.deb) || fail "no package"
depends=$(dpkg-deb -f "$deb" Depends)
for package in opense-basic libsoxr0 libsdl2-2.0-0 libopenmpt0 libsndfile1 libmpg123-0 libpng16-16 zlib1g; do
  echo "$depends" | grep -q "\(^\|, \)$package\( \|,\|$\)" || fail "Depends lacks $package: $depends"
done

# dpkg -i into the private root, against a copy (or a changed copy) of the package database.
install_deb() {  # STATUS_FILE
  rm -rf "$root/admin" "$root/inst"
  mkdir -p "$root/admin/info" "$root/admin/updates" "$root/inst"
  cp "$1" "$root/admin/status"
  dpkg --force-not-root --admindir="$root/admin" --instdir="$root/inst" --log="$root/dpkg.log" \
    --no-triggers -i "$deb" >"$root/dpkg.out" 2>&1
}
install_deb /var/lib/dpkg/status || { grep -v "files list file" "$root/dpkg.out"; fail "dpkg -i"; }
[ "$(dpkg-query --admindir="$root/admin" -W -f='${Status}' velmor)" = "install ok installed" ] ||
  fail "not installed"
[ "$("$root/inst/usr/bin/velmor" --version | head -1)" = "velmor $version" ] || fail "--version"
[ -f "$root/inst/usr/share/velmor/velmor.ini" ] || fail "no data"

# Without the free ROM's package the dependencies are not met and dpkg refuses.
awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^Package: opense-basic\n/' /var/lib/dpkg/status >"$root/status"
! install_deb "$root/status" || fail "installed without opense-basic"
grep -q "depends on opense-basic" "$root/dpkg.out" || { grep -v "files list file" "$root/dpkg.out"; fail "no dependency error"; }
echo "package: all checks passed"
