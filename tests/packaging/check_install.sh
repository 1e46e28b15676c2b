#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build, stripped, into a fresh prefix, checks the tree, builds the
# example against that prefix through pkg-config and through find_package, and runs
# both builds and the installed panel on the simulated chassis of the installed VISA
# library.
#   check_install.sh BUILD_DIR EXAMPLES_DIR WORK_DIR FILE_LIST LIBDIR CMAKE CC PYTHON_DIR
set -euo pipefail
build=$1 examples=$2 work=$3 file_list=$4 libdir=$5 cmake=$6 cc=$7 python_dir=$8
source "$(dirname "$0")/common.sh"

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" || fail "cmake --install: see $work/install.log"

(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed.txt"
compare_file_list "$file_list" "$work/installed.txt"

soname=$(readelf -d "$prefix/$libdir/libqdio.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname == libqdio.so.1 ]] || fail "libqdio soname is '$soname'"
[[ $(readlink "$prefix/$libdir/qdio-sim/libvisa.so") == libvisa.so.0* ]] || fail "libvisa.so does not lead to libvisa.so.0"
[[ -z $(find "$prefix" -name '*.a') ]] || fail "static libraries installed"

# The programs carry no copy of the driver: they load libqdio.so.1 and the private
# library (the binding, the clock and the simulator, once a process) from the
# installed tree through their run paths, wherever it was installed; the driver
# library needs the private one but holds no part of the simulator.
# Each row: the file, then the libraries it must find in the tree (qdioserver
# serves VISA and needs no driver).
while read -r file libraries; do
  for library in $libraries; do
    found=$(env -u LD_LIBRARY_PATH ldd "$prefix/$file" | awk -v lib="$library" '$1 == lib { print $3 }')
    [[ $found == "$prefix"/* ]] || fail "ldd $file: $library is '$found', not in $prefix"
  done
done <<ROWS
bin/qdiopanel libqdio.so.1 libqdio-private.so
bin/qdiocapture libqdio.so.1 libqdio-private.so
bin/qdioserver libqdio-private.so
$libdir/libqdio.so.1 libqdio-private.so
ROWS
! nm -C --defined-only "$build/driver/libqdio.so.1" | grep -q ' sim::' || fail "libqdio.so.1 holds simulator code"
while IFS= read -r elf; do
  file -L "$elf" | grep -q ', stripped' || fail "$elf is not stripped: $(file -L "$elf")"
done < <(find "$prefix" -type f \( -name '*.so*' -o -path '*/bin/*' \))

# The .pc file names /usr as such, so that pkg-config leaves out the system's own
# folders; any other prefix it finds from its own place.
for row in "/usr:prefix=/usr" "/usr/:prefix=/usr" "/opt/qdio:prefix=\${pcfiledir}/" "/:prefix=\${pcfiledir}/"; do
  case_prefix=${row%%:*} expected=${row#*:}
  DESTDIR=$work/destdir "$cmake" --install "$build" --prefix "$case_prefix" >>"$work/install.log" || fail "installing to $case_prefix"
  line=$(grep '^prefix=' "$work/destdir/${case_prefix%/}/$libdir/pkgconfig/qdio.pc")
  [[ $line == "$expected"* ]] || fail "qdio.pc installed to $case_prefix says '$line'"
  rm -rf "$work/destdir"
done

# pkg-config, through the example's Makefile.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[[ $(pkg-config --modversion qdio) == "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/qdio.pc")" ]] || fail "pkg-config --modversion"
include_dir=$(pkg-config --variable=includedir qdio)
[[ -f $include_dir/qdio.h && -f $include_dir/vitypes.h ]] || fail "pkg-config's includedir '$include_dir' has no headers"
mkdir -p "$work/pkg-config"
make -C "$work/pkg-config" -f "$examples/Makefile" CC="$cc" >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make with pkg-config"; }

# find_package(qdio), through the example's CMakeLists.txt.
"$cmake" -S "$examples" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  >"$work/find-package.log" 2>&1 || { cat "$work/find-package.log"; fail "configuring with find_package"; }
"$cmake" --build "$work/find-package" >>"$work/find-package.log" 2>&1 || { cat "$work/find-package.log"; fail "building with find_package"; }

simvisa=$prefix/$libdir/qdio-sim
for byte in 0x5A 0xC3; do
  expected="wrote ${byte} to port 0, read ${byte} from port 2"
  # The pkg-config build has no run path: the loader finds libqdio like libvisa.
  out=$(LD_LIBRARY_PATH=$simvisa:$prefix/$libdir "$work/pkg-config/qdio_loopback" "$byte") || fail "pkg-config build: $out"
  grep -qF "$expected" <<<"$out" || fail "pkg-config build printed: $out"
  out=$(LD_LIBRARY_PATH=$simvisa "$work/find-package/qdio_loopback" "$byte") || fail "find_package build: $out"
  grep -qF "$expected" <<<"$out" || fail "find_package build printed: $out"
done

# The installed Python package, on the installed library and chassis.
out=$(PYTHONPATH=$prefix/$python_dir PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH=$simvisa:$prefix/$libdir \
  /usr/bin/python3 "$examples/python/loopback.py" 0x96) || fail "the Python example on the installed tree: $out"
grep -qF "wrote 0x96 to port 0, read 0x96 from port 2" <<<"$out" || fail "the Python example on the installed tree printed: $out"

# The relocated panel finds its resource file through ../share/qdiopanel, both on
# its built-in chassis and on the installed VISA library by the loader's search.
run_panel_screenshot "$prefix/bin/qdiopanel" "$work/simulate.png" --simulate
LD_LIBRARY_PATH=$simvisa run_panel_screenshot "$prefix/bin/qdiopanel" "$work/loadable.png"
cmp -s "$work/simulate.png" "$work/loadable.png" || fail "the panel on lib/qdio-sim does not show the simulated chassis"
echo "installed tree, example and panel: ok"
