# A private jackd (dummy backend, 48 kHz) for scripts that play through JACK,
# under a name of their own so that a user's server is never touched.
# Source it, start the server with start_private_jackd NAME PERIOD, add each
# client started in the background to jack_clients, and call
# stop_private_jackd when done (from an EXIT trap, so that it runs on failure
# too). The clients stop first: a server stopped while a client is dying with
# it skips releasing its entry in JACK's registry of servers, which holds only
# eight, and once it is full no new jackd starts on the machine.
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
jack_clients=()
jack_server_pid=

start_private_jackd()
{
    export JACK_DEFAULT_SERVER="$1"
    jackd --name "$1" -d dummy -r 48000 -p "$2" > /dev/null 2>&1 &
    jack_server_pid=$!
    jack_answers() { jack_lsp > /dev/null 2>&1; }
    wait_for 5 jack_answers && return 0
    echo "jackd $1 did not start (run it by hand to see why)" >&2
    return 1
}

stop_private_jackd()
{
    if [ "${#jack_clients[@]}" -gt 0 ]; then
        kill "${jack_clients[@]}" 2> /dev/null || true
        wait "${jack_clients[@]}" 2> /dev/null || true
    fi
    jack_clients=()
    if [ -n "$jack_server_pid" ]; then
        kill "$jack_server_pid" 2> /dev/null || true
        wait "$jack_server_pid" 2> /dev/null || true
    fi
    jack_server_pid=
}
