# Sourced by the scripts that need Debian packages.
# ensure_packages PACKAGE...: installs those of them that are missing, with
# sudo when not run as root. Returns 1 on a system without dpkg and apt.
ensure_packages()
{
    command -v dpkg-query > /dev/null && command -v apt-get > /dev/null || return 1

    local p missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0

    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing ${missing[*]}" >&2
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
}
