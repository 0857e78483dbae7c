# Sourced by the scripts that need Debian packages.

# Runs a command as root: directly when we are root, else through sudo.
as_root()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PACKAGE...: installs those of them that are missing.
# Returns 1 on a system without dpkg and apt.
ensure_packages()
{
    command -v dpkg-query > /dev/null && command -v apt-get > /dev/null || return 1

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

# What the tests in real hosts and the live tests need: a JACK server (its dummy
# backend needs no sound card), jalv and Ardour, the desktop files'
# validators, and an XSETTINGS daemon for a scaled desktop.
VASKEL_HOST_TEST_PACKAGES=(jackd2 jalv ardour desktop-file-utils appstream xsettingsd)

# What the test command's optional trees need beyond the build's packages:
# clang 22 for RealtimeSanitizer, and the arm64 cross compiler, emulator and
# libraries (Debian multiarch) for the arm64 build.
VASKEL_RTSAN_PACKAGES=(clang-22 libclang-rt-22-dev)
VASKEL_ARM64_PACKAGES=(g++-aarch64-linux-gnu qemu-user libc6-dev:arm64 libstdc++-12-dev:arm64
    libfreetype-dev:arm64 libfontconfig1-dev:arm64 libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
    libx11-dev:arm64 libxext-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64
    libxrender-dev:arm64 libxcomposite-dev:arm64 libasound2-dev:arm64 libjack-jackd2-dev:arm64
    libflac-dev:arm64 libvorbis-dev:arm64 libogg-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64)

ensure_arm64_packages()
{
    command -v dpkg > /dev/null || return 1
    dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
    ensure_packages "${VASKEL_ARM64_PACKAGES[@]}"
}
