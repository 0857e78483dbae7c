# Sourced by the scripts that need Debian packages: the one list of what each
# job needs, and the installer.

# Runs a command as root: directly when we are root, else through sudo.
as_root()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PACKAGE...: installs those of them that are missing. Off
# Debian (no dpkg or apt) it says in one line what to install by hand and
# returns 1; the build's own checks then name anything still missing.
ensure_packages()
{
    if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
        echo "packages: no apt here: install the equivalents of: $* (the README's Off Debian table lists them)" >&2
        return 1
    fi

    # A name without an architecture means this machine's own (or an
    # architecture-free package): an arm64 copy of a library does not count.
    local p arch native missing=()
    native=$(dpkg --print-architecture)
    for p in "$@"; do
        case "$p" in
            *:*) arch="${p##*:}" ;;
            *) arch="$native" ;;
        esac
        dpkg-query -W -f='${Status} ${Architecture}\n' "${p%%:*}" 2> /dev/null \
            | grep -qE "^install ok installed ($arch|all)\$" || missing+=("$p")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0

    echo "installing ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
}

# The libraries the build links, for this machine and, with :arm64, for the
# cross build.
VASKEL_BUILD_LIBRARIES=(
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
    libxrender-dev libxcomposite-dev libfreetype-dev libfontconfig1-dev
    zlib1g-dev libpng-dev libjpeg-dev libasound2-dev libjack-jackd2-dev
    libflac-dev libvorbis-dev libogg-dev)

# The main command: the tool chain, the compiler cache, the libraries, the
# typeface the demo's picture is labelled in, help2man for the manual pages,
# and pybind11 with Python's headers and NumPy for the Python module.
VASKEL_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config dpkg-dev file ccache
    python3-dev pybind11-dev python3-numpy
    "${VASKEL_BUILD_LIBRARIES[@]}" fonts-dejavu-core help2man)

# The test command, beyond the build's: the test framework, a virtual display,
# lilv and lintian; a JACK server (its dummy backend needs no sound card), jalv
# and Ardour, the desktop files' validators and an XSETTINGS daemon for a
# scaled desktop; a private PipeWire with WirePlumber, its JACK library and a
# D-Bus session of its own; clang 22 for RealtimeSanitizer and the fuzzers;
# systemd's tools to check the live rig's service; pytest, Dask and mypy's
# stubtest for the Python module; the web page's three browser engines
# (Chromium and Firefox ESR driven from Node, WebKitGTK's WebDriver and
# MiniBrowser) with a private PulseAudio for their live audio, the WebAssembly tool chain that builds the page's
# module, and Node to test it (scripts/npm.sh brings its npm packages).
VASKEL_TEST_LIBRARIES=(libgtest-dev libgmock-dev)
VASKEL_RTSAN_PACKAGES=(clang-22 libclang-rt-22-dev)
# The web page's module: clang 22 with lld, its WebAssembly runtime, the C
# library and libc++'s headers for wasm32-wasi (the tests take all but the
# first, clang, which they already list).
VASKEL_WEB_PACKAGES=(clang-22 lld-22 libclang-rt-22-dev-wasm32 wasi-libc libc++-22-dev-wasm32)
# What configuring and compiling the test tree needs (its libraries and the
# page's tool chain) comes first; the rest only runs in the tests, and the test
# command installs it while the tree compiles.
VASKEL_TEST_BUILD_PACKAGES=("${VASKEL_TEST_LIBRARIES[@]}" liblilv-dev "${VASKEL_WEB_PACKAGES[@]}")
VASKEL_TEST_PACKAGES=("${VASKEL_TEST_LIBRARIES[@]}" xvfb xauth lilv-utils liblilv-dev lintian man-db
    jackd2 jalv ardour desktop-file-utils appstream xsettingsd
    pipewire pipewire-bin wireplumber pipewire-jack dbus-bin dbus-daemon systemd python3-pytest python3-distributed
    python3-mypy chromium firefox-esr webkit2gtk-driver pulseaudio
    "${VASKEL_RTSAN_PACKAGES[@]}" "${VASKEL_WEB_PACKAGES[@]:1}" nodejs)

# The benchmarks (not the test command): Google Benchmark, callgrind and the
# plot's library; GNU time for peak memory; the peers compared with: sox's own
# effects, jack_thru from jackd2, and Calf's LV2 flanger in jalv (lv2ls finds
# our own LV2's URI).
VASKEL_BENCH_PACKAGES=(libbenchmark-dev valgrind python3-matplotlib time sox jackd2 libjack-jackd2-dev jalv lilv-utils calf-plugins)

# The arm64 cross build: the cross compiler, the emulator, and the build's and
# the tests' libraries for arm64 (Debian multiarch).
VASKEL_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6-dev:arm64 libstdc++-12-dev:arm64
    "${VASKEL_BUILD_LIBRARIES[@]/%/:arm64}" "${VASKEL_TEST_LIBRARIES[@]/%/:arm64}")

ensure_arm64_packages()
{
    command -v dpkg > /dev/null || return 1
    dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
    ensure_packages "${VASKEL_ARM64_PACKAGES[@]}"
}

#==============================================================================
# The README's "Off Debian" rows, made from the lists above so that they cannot
# drift: each Debian package's names on Ubuntu, Fedora and Arch ("-" where the
# system needs none: the release fetched from upstream carries its own zlib,
# libpng, libjpeg, FLAC and Ogg Vorbis code, and makes no Debian package; the
# renderer still links the system's libFLAC, libogg and libvorbis).
# Names joined by "," are installed together. Off Debian the fetch needs git.
VASKEL_OFF_DEBIAN_NAMES="
git                 git                 git                     git
build-essential     build-essential     gcc-c++,make            base-devel
cmake               cmake               cmake                   cmake
ninja-build         ninja-build         ninja-build             ninja
pkg-config          pkg-config          pkgconf                 pkgconf
dpkg-dev            -                   -                       -
file                file                file                    file
ccache              ccache              ccache                  ccache
python3-dev         python3-dev         python3-devel           python
pybind11-dev        pybind11-dev        pybind11-devel          pybind11
python3-numpy       python3-numpy       python3-numpy           python-numpy
libx11-dev          libx11-dev          libX11-devel            libx11
libxext-dev         libxext-dev         libXext-devel           libxext
libxrandr-dev       libxrandr-dev       libXrandr-devel         libxrandr
libxinerama-dev     libxinerama-dev     libXinerama-devel       libxinerama
libxcursor-dev      libxcursor-dev      libXcursor-devel        libxcursor
libxrender-dev      libxrender-dev      libXrender-devel        libxrender
libxcomposite-dev   libxcomposite-dev   libXcomposite-devel     libxcomposite
libfreetype-dev     libfreetype-dev     freetype-devel          freetype2
libfontconfig1-dev  libfontconfig1-dev  fontconfig-devel        fontconfig
zlib1g-dev          -                   -                       -
libpng-dev          -                   -                       -
libjpeg-dev         -                   -                       -
libasound2-dev      libasound2-dev      alsa-lib-devel          alsa-lib
libjack-jackd2-dev  libjack-jackd2-dev  pipewire-jack-audio-connection-kit-devel jack2
libflac-dev         libflac-dev         flac-devel              flac
libvorbis-dev       libvorbis-dev       libvorbis-devel         libvorbis
libogg-dev          libogg-dev          libogg-devel            libogg
fonts-dejavu-core   fonts-dejavu-core   dejavu-sans-fonts       ttf-dejavu
help2man            help2man            help2man                help2man
libgtest-dev        libgtest-dev        gtest-devel             gtest
libgmock-dev        libgmock-dev        gmock-devel             -
xvfb                xvfb                xorg-x11-server-Xvfb    xorg-server-xvfb
xauth               xauth               xorg-x11-xauth          xorg-xauth
lilv-utils          lilv-utils          lilv                    lilv
liblilv-dev         liblilv-dev         lilv-devel              -
lintian             lintian             -                       -
man-db              man-db              man-db                  man-db
jackd2              jackd2              jack-audio-connection-kit jack2
jalv                jalv                jalv                    jalv
ardour              ardour              ardour8                 ardour
desktop-file-utils  desktop-file-utils  desktop-file-utils      desktop-file-utils
appstream           appstream           appstream               appstream
xsettingsd          xsettingsd          xsettingsd              xsettingsd
pipewire            pipewire            pipewire                pipewire
pipewire-bin        pipewire-bin        pipewire-utils          -
wireplumber         wireplumber         wireplumber             wireplumber
pipewire-jack       pipewire-jack       pipewire-jack-audio-connection-kit pipewire-jack
dbus-bin            dbus                dbus-tools              dbus
dbus-daemon         -                   dbus-daemon             -
systemd             systemd             systemd                 systemd
python3-pytest      python3-pytest      python3-pytest          python-pytest
python3-distributed python3-distributed python3-distributed     python-distributed
python3-mypy        python3-mypy        python3-mypy            mypy
chromium            chromium-browser    chromium                chromium
clang-22            clang-22            clang                   clang
libclang-rt-22-dev  libclang-rt-22-dev  compiler-rt             compiler-rt
lld-22              lld-22              lld                     lld
libclang-rt-22-dev-wasm32 libclang-rt-22-dev-wasm32 -           wasi-compiler-rt
wasi-libc           wasi-libc           wasi-libc-devel         wasi-libc
libc++-22-dev-wasm32 libc++-22-dev-wasm32 -                     wasi-libc++
nodejs              nodejs              nodejs                  nodejs
firefox-esr         firefox             firefox                 firefox
webkit2gtk-driver   webkit2gtk-driver   webkit2gtk4.1           webkit2gtk-4.1
pulseaudio          pulseaudio          pulseaudio              pulseaudio
"

# off_debian_rows: prints the README's Ubuntu, Fedora and Arch rows: the build's
# packages, then the tests'. Fails naming a listed package the table lacks.
off_debian_rows()
{
    local system name column install group p names line
    for system in "Ubuntu 22.04 and later|2|sudo apt install " "Fedora|3|sudo dnf install " "Arch|4|sudo pacman -S "; do
        IFS='|' read -r name column install <<< "$system"
        line="| $name |"
        for group in "git ${VASKEL_BUILD_PACKAGES[*]}" "${VASKEL_TEST_PACKAGES[*]}"; do
            names=()
            for p in $group; do
                p=$(awk -v p="$p" -v c="$column" '$1 == p { print $c; found = 1 } END { exit ! found }' <<< "$VASKEL_OFF_DEBIAN_NAMES") \
                    || { echo "packages: $p has no off-Debian names" >&2; return 1; }
                [ "$p" = - ] || names+=("${p//,/ }")
            done
            line+=" \`$install${names[*]}\`"
            install=""
        done
        echo "$line |"
    done
}
