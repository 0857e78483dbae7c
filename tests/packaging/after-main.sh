#!/usr/bin/env bash
# A new user's first steps: the main command in a clean copy of the checkout
# (its own home, so the user's folders are untouched), then the README's
# renderer, install and package commands exactly as the README writes them, on the tree
# the main command left. The system install goes under DESTDIR, not into the
# machine's /usr/local.
# Usage: after-main.sh WORK_DIR (run from the checkout, with VASKEL_VERSION and
# VASKEL_APPSTREAM_ID set, as CTest does)
# The work folder keeps its place from run to run, so that the compiler cache
# serves a repeated build.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"
need_arguments 1 $# "$0 WORK_DIR"
work="$1"

rm -rf "$work"
mkdir -p "$work/clone" "$work/home" "$work/root"
on_exit 'rm -rf "$work"'
git ls-files --cached --others --exclude-standard -z | tar --null -T - -cf - | tar -xf - -C "$work/clone"

# JUCE and the compiler cache are the user's own, as for any clone.
source scripts/cache.sh
cd "$work/clone"
out=$(HOME="$work/home" bash scripts/build.sh 2>&1) \
    || { echo "$out"; fail "the main command failed"; }
echo "$out"
for f in .vst3/Vaskel.vst3 .lv2/Vaskel.lv2 .local/bin/vaskel .local/share/applications/vaskel.desktop \
         .local/share/icons/hicolor/scalable/apps/vaskel.svg .local/share/metainfo/$VASKEL_APPSTREAM_ID.metainfo.xml \
         .local/share/man/man1/vaskel.1.gz .local/share/systemd/user/vaskel-headless.service; do
    [ -e "$work/home/$f" ] || fail "the main command did not install ~/$f"
    grep -q "$work/home/$f" <<< "$out" || fail "the main command did not say where ~/$f went"
done

# The Python module as the main command installed it, imported by Debian's
# python3 with no PYTHONPATH, from anywhere.
imported=$(cd / && HOME="$work/home" /usr/bin/python3 -c "import numpy, vaskel; print(vaskel.__version__, vaskel.Vaskel(mix=0.7)(numpy.ones(64), 48000).shape)") \
    || fail "the installed Python module does not import"
[ "$imported" = "$VASKEL_VERSION (64,)" ] || fail "the installed Python module says $imported"

# The README's renderer commands as written, given the files they name: the
# demo's input as in.flac and as two stems.
build-release/tools/vaskel-render demo/vaskel-demo-input.wav in.flac --bypass --tail 0 --quiet
mkdir stems
cp demo/vaskel-demo-input.wav stems/a.wav
cp demo/vaskel-demo-input.wav stems/b.wav
mapfile -t render_commands < <(grep -E '^(mkdir -p [a-z]+ && )?build-release/tools/vaskel-render ' README.md)
[ "${#render_commands[@]}" -ge 3 ] || fail "the README's renderer commands were not found"
for command in "${render_commands[@]}"; do
    echo "\$ $command"
    eval "$command" > /dev/null || fail "$command"
done
for f in out.wav out.png rendered/a.wav rendered/b.wav; do
    [ -f "$f" ] || fail "the README's renderer commands did not write $f"
done

# The README's Python example as written, with the installed module, given the
# signals it names.
python_example=$(awk '/^## In Python/ { inside = 1 } inside && /^```python$/ { code = 1; next } code && /^```$/ { exit } code' README.md)
[ -n "$python_example" ] || fail "the README's Python example was not found"
rm out.wav
HOME="$work/home" /usr/bin/python3 -c "import numpy
x = x2 = numpy.zeros((2, 4800), numpy.float32)
$python_example" || fail "the README's Python example"
[ -f out.wav ] || fail "the README's Python example did not write out.wav"

# The README's web command as written, on a free port of this machine's own:
# it builds the page and serves it until stopped.
web_command=$(grep -m1 '^bash scripts/web.sh' README.md)
[ -n "$web_command" ] || fail "the README's web command was not found"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "\$ $web_command --port $port"
HOME="$work/home" setsid bash -c "$web_command --port $port" > web.log 2>&1 &
web_server=$!
on_exit "kill -- -$web_server 2> /dev/null"
wait_for 300 grep -q "^Open http://127.0.0.1:$port/" web.log || { cat web.log; fail "$web_command printed no address"; }
wait_for 10 /usr/bin/python3 -c "import urllib.request
for f in ('', 'vaskel.wasm', 'wam/index.js', 'editor.css'):
    urllib.request.urlopen('http://127.0.0.1:$port/' + f)" 2> /dev/null || { cat web.log; fail "$web_command does not serve the page"; }
kill -- -"$web_server"

# The README's npm road as written, on the tarball the web command packed: the
# package installed into a project of its own, then the Node render run there.
npm_command=$(grep -m1 '^mkdir -p my-app && cd my-app && npm ' README.md)
node_example=$(awk '/^Render in Node/ { inside = 1 } inside && /^```js$/ { code = 1; next } code && /^```$/ { exit } code' README.md)
[ -n "$npm_command" ] && [ -n "$node_example" ] || fail "the README's npm road was not found"
echo "\$ $npm_command"
( eval "$npm_command" > /dev/null && printf '%s\n' "$node_example" > render.mjs && node render.mjs ) \
    || fail "the README's npm road"

# The README's install commands, taken from it as written.
install_command=$(grep -m1 '^ *sudo cmake --install build-release' README.md | sed 's/^ *//')
package_command=$(grep -m1 '^ *(cd build-release && cpack)' README.md | sed 's/^ *//')
[ -n "$install_command" ] && [ -n "$package_command" ] || fail "the README's install commands were not found"

# sudo keeps DESTDIR; as root the command runs directly.
sudo()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else command sudo --preserve-env=DESTDIR "$@"; fi
}

echo "\$ $install_command"
export DESTDIR="$work/root"
eval "$install_command" > /dev/null || fail "$install_command"
unset DESTDIR
for f in usr/local/bin/vaskel usr/local/bin/vaskel-render usr/local/share/applications/vaskel.desktop \
         usr/local/lib/vst3/Vaskel.vst3 usr/local/lib/lv2/Vaskel.lv2/manifest.ttl usr/local/share/doc/vaskel/changelog.gz \
         usr/local/share/man/man1/vaskel-render.1.gz "usr/local/lib/python$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')/dist-packages/vaskel/__init__.pyi"; do
    [ -e "$work/root/$f" ] || fail "$install_command did not install /$f"
done

echo "\$ $package_command"
eval "$package_command" > /dev/null || fail "$package_command"
ls build-release/vaskel_"$VASKEL_VERSION"_"$(dpkg --print-architecture)".deb build-release/vaskel-"$VASKEL_VERSION"-*.tar.gz \
    build-release/python3-vaskel_"$VASKEL_VERSION"_"$(dpkg --print-architecture)".deb
