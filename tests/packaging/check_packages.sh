#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages with scripts/package, judges them with lintian and
# desktop-file-validate, checks their fields and file lists, and runs from all of
# them unpacked together into one root: the example built through the packaged
# pkg-config file and CMake package, on the packaged simulated VISA library, and
# the packaged panel. The server's system service is judged by systemd-analyze,
# its postinst's systemd lines run on that root, and its settings as shipped run.
#   check_packages.sh SOURCE_DIR WORK_DIR LISTS_DIR VERSION CC CMAKE
set -euo pipefail
source_dir=$1 work=$2 lists=$3 version=$4 cc=$5 cmake=$6
source "$(dirname "$0")/common.sh"

rm -rf "$work"
mkdir -p "$work"
# The suite already runs in this build: the package build's own run of it (which
# DEB_BUILD_OPTIONS=nocheck skips) would only double CI's time.
QD_JOBS=6 QD_DEB_BUILD_OPTIONS=nocheck "$source_dir/scripts/package" "$work/debs" >/dev/null || fail "scripts/package"

changelog_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[[ $changelog_version == "$version" ]] ||
  fail "debian/changelog's newest entry is $changelog_version, the project is $version: add an entry for $version"
# The maintainer is set in debian/control; the newest changelog entry is signed by the same.
maintainer=$(sed -n 's/^Maintainer: //p' "$source_dir/debian/control")
[[ $(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Maintainer) == "$maintainer" ]] ||
  fail "debian/changelog's newest entry is not signed by the Maintainer of debian/control, $maintainer"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages=(libqdio1 libqdio-dev qdiopanel qdio-sim python3-qdio qdioserver qdio-remote)
shopt -s nullglob
debs=("$work"/debs/*.deb)
[[ ${#debs[@]} == "${#packages[@]}" ]] || fail "scripts/package made ${#debs[@]} packages: ${debs[*]}"

changes=("$work"/debs/*.changes)
# The .changes file brings the .buildinfo and every package to lintian.
lintian --fail-on error,warning --info "${changes[@]}" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt"; fail "lintian"; }

deb_of() {
  local arch
  arch=$(dpkg --print-architecture)
  [[ $1 == python3-* ]] && arch=all
  echo "$work/debs/${1}_${version}_${arch}.deb"
}
field() { dpkg-deb -f "$(deb_of "$1")" "$2"; }
control_file() { dpkg-deb --ctrl-tarfile "$(deb_of "$1")" | tar -xOf - "./$2" 2>/dev/null; }

for package in "${packages[@]}"; do
  [[ -f $(deb_of "$package") ]] || fail "no package $package $version"
  # "-rw-r--r-- root/root 1234 2024-01-01 00:00 ./usr/lib/x/libqdio.so.1 -> libqdio.so.1.2.0"
  dpkg-deb -c "$(deb_of "$package")" | awk '$1 !~ /^d/ { sub(/ -> .*/, ""); print substr($0, index($0, " ./") + 3) }' |
    sort >"$work/$package.files"
  sed -e "s|@MULTIARCH@|$multiarch|g" -e "s|@PROJECT_VERSION@|$version|g" "$lists/$package.txt" >"$work/$package.expected"
  compare_file_list "$work/$package.expected" "$work/$package.files" || fail "files of $package"
  [[ -z $(field "$package" Provides) ]] || fail "$package provides $(field "$package" Provides)"
done

# Dependencies: the driver alone pulls in no Qt; the panel does; the development
# files need exactly this build of the library.
depends() { field "$1" Depends; }
[[ $(depends libqdio1) == *libstdc++6* && $(depends libqdio1) != *qt* ]] || fail "libqdio1 Depends: $(depends libqdio1)"
[[ $(depends libqdio-dev) == "libqdio1 (= $version), libjs-jquery" ]] || fail "libqdio-dev Depends: $(depends libqdio-dev)"
[[ $(depends qdiopanel) == *libqt6widgets6* ]] || fail "qdiopanel Depends: $(depends qdiopanel)"
[[ $(depends qdio-sim) == *libstdc++6* && $(depends qdio-sim) != *qdio* ]] || fail "qdio-sim Depends: $(depends qdio-sim)"
# The Python package is the same for every architecture and needs this release of the library.
[[ $(field python3-qdio Architecture) == all ]] || fail "python3-qdio is Architecture: $(field python3-qdio Architecture)"
[[ $(depends python3-qdio) == *python3* && $(depends python3-qdio) == *"libqdio1 (>= $version)"* ]] ||
  fail "python3-qdio Depends: $(depends python3-qdio)"

# Programs built against libqdio get their dependency from the symbols file; the
# private libvisa is offered to no one, and the loader's cache is only told of libqdio.
control_file libqdio1 symbols | grep -qx "libqdio.so.1 libqdio1 #MINVER#" || fail "libqdio1 has no symbols file"
control_file libqdio1 triggers | grep -qx "activate-noawait ldconfig" || fail "libqdio1 has no ldconfig trigger"
for part in shlibs symbols triggers postinst postrm; do
  for private in qdio-sim qdio-remote; do
    [[ -z $(control_file $private "$part") ]] || fail "$private has a $part control file"
  done
done
[[ $(depends qdioserver) == *libgrpc* ]] || fail "qdioserver Depends: $(depends qdioserver)"
# The system service's files in /etc are conffiles; the token file ships empty and
# for its owner alone.
[[ $(control_file qdioserver conffiles | sort | tr '\n' ' ') == "/etc/qdio/qdioserver.conf /etc/qdio/tokens " ]] ||
  fail "qdioserver's conffiles: $(control_file qdioserver conffiles)"
server_files=$(dpkg-deb -c "$(deb_of qdioserver)")
grep -qE '^-rw------- root/root +0 .* \./etc/qdio/tokens$' <<<"$server_files" ||
  fail "the token file is not empty and its owner's alone: $(grep tokens <<<"$server_files")"
grep -qE '^-rw-r--r-- root/root .* \./etc/qdio/qdioserver\.conf$' <<<"$server_files" ||
  fail "the settings file's mode: $(grep qdioserver.conf <<<"$server_files")"
control_file qdioserver postinst | grep -q 'adduser --system' || fail "qdioserver's postinst makes no system user"


root=$work/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
# The remote library exports the VISA entry points alone: gRPC's and protobuf's stay inside.
remote_exports=$(nm -D --defined-only "$root/usr/lib/$multiarch/qdio-remote/libvisa.so.0" 2>/dev/null | awk '{print $3}' | grep -v '^vi' || true)
[[ -z $remote_exports ]] || fail "qdio-remote exports more than the VISA entry points: $remote_exports"
desktop-file-validate "$root/usr/share/applications/qdiopanel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.example.qdiopanel.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli validate"; }
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.example.qdiopanel.metainfo.xml" ||
  fail "the metainfo file's release is not $version"
for size in 16 22 24 32 48 64 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/qdiopanel.png" | grep -q "PNG image data, $size x $size" ||
    fail "no ${size}x${size} PNG icon"
done
# Co-installable for several architectures: its files are the same on each.
for package in qdio-sim qdio-remote; do
  [[ $(field "$package" Multi-Arch) == same ]] || fail "$package is not Multi-Arch: same"
  ! grep -q "lib/$multiarch" "$root/usr/share/doc/$package/README" || fail "$package's README names this architecture's folder"
done

# pkg-config under /usr: the headers' own folder and the library. Pointed at the
# unpacked root, the same file builds the example there.
pc_dir=$root/usr/lib/$multiarch/pkgconfig
flags=$(PKG_CONFIG_LIBDIR=$pc_dir pkg-config --cflags --libs qdio)
[[ $flags == "-I/usr/include/qdio -lqdio " || $flags == "-I/usr/include/qdio -lqdio" ]] ||
  fail "pkg-config for /usr gives '$flags'"
mkdir -p "$work/pkg-config"
make -C "$work/pkg-config" -f "$source_dir/examples/Makefile" CC="$cc" \
  PKG_CONFIG="env PKG_CONFIG_LIBDIR=$pc_dir pkg-config --define-variable=prefix=$root/usr" >"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; fail "make with the packaged pkg-config file"; }
"$cmake" -S "$source_dir/examples" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_C_COMPILER="$cc" \
  >"$work/find-package.log" 2>&1 && "$cmake" --build "$work/find-package" >>"$work/find-package.log" 2>&1 ||
  { cat "$work/find-package.log"; fail "building with the packaged CMake package"; }

libdir=$root/usr/lib/$multiarch
for program in "$work/pkg-config/qdio_loopback" "$work/find-package/qdio_loopback"; do
  out=$(LD_LIBRARY_PATH=$libdir/qdio-sim:$libdir "$program" 0x3C) || fail "$program: $out"
  grep -qF "wrote 0x3C to port 0, read 0x3C from port 2" <<<"$out" || fail "$program printed: $out"
done
# The Python package imports in Debian's python3 and runs its example on the packaged
# simulated chassis, libqdio found by its soname.
python_env=(env PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH="$libdir/qdio-sim:$libdir")
"${python_env[@]}" /usr/bin/python3 -c "import qdio" || fail "import qdio from the packaged python3-qdio"
out=$("${python_env[@]}" /usr/bin/python3 "$root/usr/share/doc/python3-qdio/examples/loopback.py" 0x3C 2>&1) ||
  fail "the packaged Python example: $out"
grep -qF "wrote 0x3C to port 0, read 0x3C from port 2" <<<"$out" || fail "the packaged Python example printed: $out"
# The example chassis file qdio-sim ships is one the library serves.
example_chassis=$root/usr/share/doc/qdio-sim/examples/default-chassis.json
out=$(QDIO_SIM_CHASSIS=$example_chassis LD_LIBRARY_PATH=$libdir/qdio-sim:$libdir "$work/pkg-config/qdio_loopback" 0xC3 2>&1) ||
  fail "the example on the shipped chassis file: $out"
grep -qF "wrote 0xC3 to port 0, read 0xC3 from port 2" <<<"$out" || fail "the example on the shipped chassis file printed: $out"
# A VISA client of another make loads the packaged library by its path: Debian's
# PyVISA, in Debian's python3 whatever else is first on PATH.
/usr/bin/python3 -c 'import pyvisa' 2>/dev/null || fail "no python3-pyvisa for /usr/bin/python3 (scripts/setup installs it)"
out=$(/usr/bin/python3 -c 'import pyvisa, sys; print(pyvisa.ResourceManager(sys.argv[1]).list_resources())' \
  "$libdir/qdio-sim/libvisa.so.0" 2>&1) || fail "PyVISA on the packaged libvisa: $out"
grep -qF "'VXI0::24::INSTR', 'VXI0::32::INSTR'" <<<"$out" || fail "PyVISA on the packaged libvisa lists: $out"

# Each program's manual page describes every option its --help lists.
# The reference: qdio(3) and the HTML pages of every public function.
[[ -n $(zcat "$root/usr/share/man/man3/qdio.3.gz" | grep '^\.SH EXAMPLE') ]] || fail "qdio(3) has no example"
for function in $(grep -oE 'QDIO_API ViStatus qdio_[A-Za-z_]+' "$source_dir/driver/qdio.h" | sed 's/.* //'); do
  grep -q "$function" "$root/usr/share/doc/libqdio-dev/html/qdio_8h.html" || fail "the HTML reference lacks $function"
done
[[ $(readlink "$root/usr/share/doc/libqdio-dev/html/jquery.js") == */javascript/jquery/jquery.js ]] ||
  fail "the HTML reference carries its own jQuery"

for program in qdiopanel qdiocapture qdioserver qdiosim; do
  page=$(zcat "$root/usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g')
  # Version and date come from the build: this version, the changelog's date.
  [[ $(grep -m 1 "^\.TH " <<<"$page") == ".TH "*" \"$(date -u -d "@$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Timestamp)" '+%d %b %Y')\" \"$program $version\""* ]] ||
    fail "$program(1) is headed $(grep -m 1 "^\.TH " <<<"$page")"
  grep -q '^\.SH ENVIRONMENT' <<<"$page" || fail "$program(1) has no ENVIRONMENT section"
  for option in $(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qE -- "$option([^a-z-]|$)" <<<"$page" || fail "$program(1) does not describe $option"
  done
done

# The system unit as systemd reads it (its program where the unpacked packages
# have it): no error, no warning.
unit=$root/lib/systemd/system/qdioserver.service
[[ -f $unit ]] || fail "qdioserver has no system unit"
mkdir -p "$work/unit"
sed "s|/usr/bin/qdioserver|$root/usr/bin/qdioserver|" "$unit" >"$work/unit/qdioserver.service"
out=$(systemd-analyze verify --man=no "$work/unit/qdioserver.service" 2>&1) && [[ -z $out ]] ||
  fail "systemd-analyze verify qdioserver.service: $out"
# Installed, it stays disabled: the postinst's own systemd lines, run on the
# unpacked root (deb-systemd-helper works there through DPKG_ROOT), leave no link;
# the administrator's enable makes the one looked for.
wants=$root/etc/systemd/system/multi-user.target.wants/qdioserver.service
systemd_lines=$(control_file qdioserver postinst | sed -n '/^# Automatically added by dh_installsystemd\//,/^# End automatically added section/p')
[[ -n $systemd_lines ]] || fail "qdioserver's postinst has no lines of dh_installsystemd"
as_dpkg=(env DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=qdioserver DPKG_MAINTSCRIPT_NAME=postinst)
"${as_dpkg[@]}" sh -e -c "$systemd_lines" postinst configure || fail "the postinst's systemd lines on the unpacked root"
[[ -e $root/var/lib/systemd/deb-systemd-helper-enabled/qdioserver.service.dsh-also ]] ||
  fail "the postinst's systemd lines did not record qdioserver.service"
[[ ! -e $wants && ! -L $wants ]] || fail "installing qdioserver enables its system unit"
"${as_dpkg[@]}" deb-systemd-helper enable qdioserver.service || fail "deb-systemd-helper enable on the unpacked root"
[[ -L $wants ]] || fail "enabling qdioserver.service by hand made no link in multi-user.target.wants"
# The user unit is each user's to start: installing enables it for nobody; an
# upgrade enables it again only where it was (its postinst lines skip a DPKG_ROOT,
# so they are read rather than run).
user_lines=$(control_file qdioserver postinst | sed -n '/^# Automatically added by dh_installsystemduser\//,/^# End automatically added section/p')
[[ $user_lines != *'--user enable'* || $user_lines == *'--user debian-installed'* ]] ||
  fail "installing qdioserver enables its user unit for every user"
# The settings as shipped: a command line the server takes, refusing clearly to
# start while there is no certificate, and serving once there is one.
read -r -a options < <(sed -n 's/^QDIOSERVER_OPTIONS=//p' "$root/etc/qdio/qdioserver.conf" | sed "s|/etc/qdio/|$root/etc/qdio/|g")
[[ ${#options[@]} -gt 0 ]] || fail "no QDIOSERVER_OPTIONS in /etc/qdio/qdioserver.conf"
status=0
out=$(LD_LIBRARY_PATH=$libdir "$root/usr/bin/qdioserver" "${options[@]}" 2>&1) || status=$?
[[ $status == 1 && $out == *"cannot read $root/etc/qdio/server.pem"* ]] ||
  fail "the shipped settings without a certificate: status $status, $out"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=controller \
  -keyout "$root/etc/qdio/server.key" -out "$root/etc/qdio/server.pem" >/dev/null 2>&1 || fail "openssl req"
LD_LIBRARY_PATH=$libdir "$root/usr/bin/qdioserver" "${options[@]/%:4890/:0}" --simulate >"$work/service.log" 2>&1 &
service=$!
for _ in $(seq 200); do grep -q "serving" "$work/service.log" && break; sleep 0.05; done
kill "$service" 2>/dev/null || true
wait "$service" || true
grep -q "serving the simulated chassis (built-in) on .* (TCP with TLS, 0 tokens)" "$work/service.log" ||
  fail "the shipped settings with a certificate: $(cat "$work/service.log")"

run_panel_screenshot "$root/usr/bin/qdiopanel" "$work/simulate.png" --simulate
LD_LIBRARY_PATH=$libdir/qdio-sim run_panel_screenshot "$root/usr/bin/qdiopanel" "$work/loadable.png"
cmp -s "$work/simulate.png" "$work/loadable.png" || fail "the packaged panel on qdio-sim does not show the simulated chassis"
echo "Debian packages: ok"
