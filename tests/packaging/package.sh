#!/usr/bin/env bash
# The install rules and the packages: `cmake --install` into a prefix, then
# the .deb and the .tar.gz from cpack, unpacked and checked as a user's machine
# would see them, and lintian on both .debs.
# Usage: package.sh BUILD_DIR MODULE_TESTS LV2_TESTS, with VASKEL_VERSION,
# VASKEL_LV2_URI and VASKEL_APPSTREAM_ID set (CTest sets them)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"
need_arguments 3 $# "$0 BUILD_DIR MODULE_TESTS LV2_TESTS"
build="$1" module_tests="$2" lv2_tests="$3"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'

# The system install, under a prefix: the two bundles, the renderer and the
# documents, and nothing of the framework's own.
cmake --install "$build" --prefix "$work/prefix" > /dev/null
( cd "$work/prefix" && find . -type f | sort ) > "$work/installed.txt"
cat "$work/installed.txt"
app_files="bin/vaskel share/applications/vaskel.desktop share/icons/hicolor/scalable/apps/vaskel.svg
           share/metainfo/$VASKEL_APPSTREAM_ID.metainfo.xml share/man/man1/vaskel.1.gz lib/systemd/user/vaskel-headless.service"
for f in lib/vst3/Vaskel.vst3/Contents/x86_64-linux/Vaskel.so lib/lv2/Vaskel.lv2/manifest.ttl \
         bin/vaskel-render share/man/man1/vaskel-render.1.gz share/doc/vaskel/LICENSE share/doc/vaskel/README.md $app_files \
         "lib/python$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')/dist-packages/vaskel/__init__.pyi"; do
    case "$(uname -m)" in aarch64) f="${f/x86_64-linux/aarch64-linux}" ;; esac
    grep -qx "./$f" "$work/installed.txt" || fail "cmake --install did not install $f"
done
! grep -qi "juce" "$work/installed.txt" || fail "cmake --install installed the framework's files"

# The web page, where the build made it: the static site, without the
# benchmarks' module, with the plug-in and the npm package where the build
# made them too.
web_files=""
if [ -f "$build/web/vaskel.wasm" ]; then
    web_files="share/vaskel/web/index.html share/vaskel/web/live.js share/vaskel/web/vaskel.wasm"
    for f in "$build"/web/wam/index.js "$build"/web/orlenta-vaskel-*.tgz; do
        [ -f "$f" ] && web_files="$web_files share/vaskel/web/${f#"$build/web/"}"
    done
    for f in $web_files; do
        grep -qx "./$f" "$work/installed.txt" || fail "cmake --install did not install $f"
    done
    ! grep -q "vaskel-nosimd.wasm" "$work/installed.txt" || fail "cmake --install installed the benchmarks' module"
fi

# The manual pages, as man shows them: named, with the options of --help.
for page in vaskel vaskel-render; do
    shown=$(MANWIDTH=80 man -l "$work/prefix/share/man/man1/$page.1.gz" 2> "$work/man-warnings.txt") || fail "man cannot show $page(1)"
    grep -q "^ *$page - " <<< "$shown" || fail "$page(1) has no NAME line"
    grep -q -- "--delay-feedback" <<< "$shown" || fail "$page(1) lacks the settings"
    [ ! -s "$work/man-warnings.txt" ] || { cat "$work/man-warnings.txt"; fail "man warns about $page(1)"; }
done

# The desktop entry and the AppStream data, as the validators see them.
desktop-file-validate "$work/prefix/share/applications/vaskel.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/prefix/share/metainfo/$VASKEL_APPSTREAM_ID.metainfo.xml" || fail "appstreamcli validate"

# The live rig's user service runs the application installed beside it, and
# systemd takes it as it is.
unit="$work/prefix/lib/systemd/user/vaskel-headless.service"
grep -qx "ExecStart=$work/prefix/bin/vaskel --headless --reconnect \$VASKEL_OPTIONS" "$unit" || fail "the service does not run the installed application"
MANPATH="$work/prefix/share/man" systemd-analyze verify "$unit" || fail "systemd-analyze verify"

# The plug-in modules link no sound-card library: only the application does.
for module in "$work"/prefix/lib/vst3/Vaskel.vst3/Contents/*/Vaskel.so "$work"/prefix/lib/lv2/Vaskel.lv2/libVaskel.so; do
    ! grep -Eq "libasound|libjack" <<< "$(ldd "$module")" || fail "$module links a sound-card library"
done
# Read whole before matching: grep -q would stop ldd mid-write, and the broken
# pipe fails the test under pipefail.
app_libraries=$(ldd "$work/prefix/bin/vaskel")
grep -q libasound <<< "$app_libraries" || fail "the application does not link ALSA"
! grep -q libjack <<< "$app_libraries" || fail "the application links JACK instead of opening it when asked"

( cd "$build" && cpack -B "$work/out" > /dev/null )
deb=$(ls "$work"/out/vaskel_*.deb)
python_deb=$(ls "$work"/out/python3-vaskel_*.deb)
tarball=$(ls "$work"/out/*.tar.gz)

info=$(dpkg-deb -I "$deb")
echo "$info"
field() { awk -v f="$1:" '$1 == f { $1 = ""; sub(/^ /, ""); print; exit }' <<< "$info"; }
[ "$(field Package)" = vaskel ] || fail "package name"
[ "$(field Version)" = "$VASKEL_VERSION" ] || fail "version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
grep -q "libc6" <<< "$(field Depends)" || fail "the dependencies were not computed"
[ -n "$(field Description)" ] || fail "description"
dpkg-deb -c "$deb" | tee "$work/deb-files.txt"
for f in $app_files $web_files; do
    grep -q "\./usr/$f\$" "$work/deb-files.txt" || fail "the .deb lacks /usr/$f"
done

# The packaged bundles, as a host on the user's machine finds them; stripped,
# they still export their entry points alone.
dpkg-deb -x "$deb" "$work/root"
here="$(dirname "$0")"
bash "$here/../host/exports.sh" "$work"/root/usr/lib/vst3/Vaskel.vst3/Contents/*-linux/Vaskel.so "$here/../../cmake/exports/vst3.map"
bash "$here/../host/exports.sh" "$work/root/usr/lib/lv2/Vaskel.lv2/libVaskel.so" "$here/../../cmake/exports/lv2.map"
VASKEL_VST3_BUNDLE="$work/root/usr/lib/vst3/Vaskel.vst3" "$module_tests" --gtest_filter='Module.*:ComponentTest.*' --gtest_brief=1
LV2_PATH="$work/root/usr/lib/lv2" lv2info "$VASKEL_LV2_URI" > /dev/null || fail "lv2info does not find the packaged LV2"
VASKEL_VST3_BUNDLE="$work/root/usr/lib/vst3/Vaskel.vst3" VASKEL_LV2_BUNDLE="$work/root/usr/lib/lv2/Vaskel.lv2" \
    "$lv2_tests" --gtest_brief=1

tar tzf "$tarball" > "$work/tarball.txt"
grep -q "/lib/lv2/Vaskel.lv2/manifest.ttl$" "$work/tarball.txt" || fail "the tarball lacks the LV2 bundle"
for f in $app_files $web_files bin/vaskel-render share/man/man1/vaskel-render.1.gz; do
    grep -q "/$f$" "$work/tarball.txt" || fail "the tarball lacks $f"
done

# The Python module's package: for Debian's Python and NumPy, into the folder
# Debian's Python shares across releases, and the effect there.
python_info=$(dpkg-deb -I "$python_deb")
echo "$python_info"
grep -q "^ Depends: .*python3 (>= 3\.[0-9]*), python3 (<< 3\.[0-9]*), python3-numpy" <<< "$python_info" || fail "python3-vaskel's dependencies"
dpkg-deb -x "$python_deb" "$work/python-root"
PYTHONPATH="$work/python-root/usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import numpy, vaskel
assert vaskel.__file__.startswith('$work/python-root/'), vaskel.__file__
assert vaskel.Vaskel()(numpy.zeros((2, 100), numpy.float32), 48000).shape == (2, 100)" || fail "the packaged Python module does not run"
[ -f "$work/python-root/usr/lib/python3/dist-packages/vaskel/__init__.pyi" ] || fail "python3-vaskel lacks the stub"

# lintian: errors and warnings fail the test; notes are shown.
for package in "$deb" "$python_deb"; do
    lintian_out=$(lintian --no-tag-display-limit "$package" || true)
    echo "lintian $(basename "$package"): ${lintian_out:-clean}"
    ! grep -q "^[EW]:" <<< "$lintian_out" || fail "lintian reports errors or warnings"
done

# apt takes both packages together, their dependencies met from Debian (a
# simulation: nothing is installed).
apt-get install --simulate "$deb" "$python_deb" > "$work/apt.txt" 2>&1 || { cat "$work/apt.txt"; fail "apt cannot install the packages"; }
