# Sourced by the scripts: the few helpers they share.

# fail MESSAGE: a check that fails says so in one line and ends the script.
fail() { echo "FAIL: $*"; exit 1; }

# wait_for SECONDS COMMAND...: runs the command every tenth of a second until
# it succeeds, and fails once SECONDS have passed without that.
wait_for()
{
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# build_to_log LOG CMAKE_BUILD_ARGUMENTS...: builds with the compiler's output
# kept in LOG, shown (its end) only when the build fails.
build_to_log()
{
    local log="$1"
    shift
    cmake --build "$@" > "$log" 2>&1 && return 0
    tail -n 60 "$log"
    echo "the build failed; the whole log is $log" >&2
    return 1
}
