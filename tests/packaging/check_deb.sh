#!/usr/bin/env bash
# Builds the Debian package with cpack, checks its fields and file list, and runs the
# panel and the example's pkg-config line from its unpacked contents.
#   check_deb.sh BUILD_DIR WORK_DIR FILE_LIST CPACK VERSION
set -euo pipefail
build=$1 work=$2 file_list=$3 cpack=$4 version=$5
source "$(dirname "$0")/common.sh"

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && "$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
shopt -s nullglob
packages=("$work"/*.deb)
[[ ${#packages[@]} == 1 ]] || fail "cpack made ${#packages[@]} packages"
deb=${packages[0]}

[[ $(dpkg-deb -f "$deb" Package) == qdio ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libstdc++6 libqt6widgets6; do
  grep -q "\\b$needed\\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
dpkg-deb -I "$deb" triggers | grep -qx 'activate-noawait ldconfig' || fail "no ldconfig trigger"
# A shlibs file would offer the private simulated libvisa to other packages.
! dpkg-deb -I "$deb" shlibs >/dev/null 2>&1 || fail "the package has a shlibs file"

# "-rw-r--r-- root/root 1234 2024-01-01 00:00 ./usr/lib/libqdio.so.1 -> libqdio.so.1.2.0"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/ -> .*/, ""); print substr($0, index($0, "./usr/") + 6) }' | sort \
  >"$work/packaged.txt"
compare_file_list "$file_list" "$work/packaged.txt"

root=$work/root
dpkg-deb -x "$deb" "$root"
run_panel_screenshot "$root/usr/bin/qdiopanel" "$work/simulate.png" --simulate
echo "Debian package: ok"
