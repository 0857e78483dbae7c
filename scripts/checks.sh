# Sourced by the scripts: the few helpers they share.

# fail MESSAGE: a check that fails says so in one line, on standard error,
# and ends the script.
fail() { echo "FAIL: $*" >&2; exit 1; }

# need_arguments COUNT GIVEN USAGE: a script given fewer than COUNT arguments
# (pass "$#") prints its usage line and ends with status 2.
need_arguments() { [ "$2" -ge "$1" ] || { echo "usage: $3" >&2; exit 2; }; }

# on_exit COMMAND: runs COMMAND (evaluated then) when the shell exits, pass or
# fail, after the commands registered later, as each undoes what was set up
# after it. Every command runs, whatever an earlier one met: a process that
# has already ended or a folder already gone stops no cleanup half-way. A
# subshell keeps a list of its own, and a child killed between its fork and
# its exec, which bash would have run the trap in, runs none of its parent's.
on_exit()
{
    if [ "${vaskel_exit_shell:-}" != "$BASHPID" ]; then
        vaskel_exit_shell=$BASHPID
        vaskel_exit_commands=()
        trap run_exit_commands EXIT
    fi
    vaskel_exit_commands=("$1" "${vaskel_exit_commands[@]}")
}

run_exit_commands()
{
    local command
    [ "$vaskel_exit_shell" = "$BASHPID" ] || return 0
    for command in "${vaskel_exit_commands[@]}"; do
        eval "$command" || true
    done
}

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
