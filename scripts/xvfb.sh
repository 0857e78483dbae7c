# Sourced by scripts that need an X display: starts Xvfb on a free display
# number when DISPLAY is unset, and stops it when the calling shell exits.
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

ensure_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        return
    fi

    local n=99
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do
        n=$((n + 1))
    done

    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset > /dev/null 2>&1 &
    on_exit "kill $! 2> /dev/null"
    export DISPLAY=":$n"

    wait_for 5 test -e "/tmp/.X11-unix/X$n" && return
    echo "Xvfb did not start on :$n" >&2
    return 1
}
