#!/usr/bin/env bash
# Runs the PipeWire tests inside a PipeWire of their own: PipeWire and
# WirePlumber with a private runtime folder, configuration and state, on a
# D-Bus session of their own, with no devices (PipeWire's dummy driver runs
# the graph). Nothing of a user's own PipeWire, JACK or session is touched,
# and everything started here is stopped when the run ends, pass or fail.
# Usage: tests/pipewire/run.sh TEST-PROGRAM
set -euo pipefail
source "$(dirname "$0")/../../scripts/checks.sh"
need_arguments 1 $# "$0 TEST-PROGRAM"

if [ -z "${VASKEL_PIPEWIRE_SESSION:-}" ]; then
    exec env VASKEL_PIPEWIRE_SESSION=1 dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi

program="$1"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# What was started here, stopped whether or not it has already ended.
pids=()
stop_started()
{
    if [ "${#pids[@]}" -gt 0 ]; then
        kill "${pids[@]}" 2> /dev/null || true
    fi
    wait 2> /dev/null || true
}
on_exit stop_started

mkdir -m 700 "$work/run"
mkdir "$work/config" "$work/state" "$work/home"
unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER
export XDG_RUNTIME_DIR="$work/run" PIPEWIRE_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" \
    XDG_STATE_HOME="$work/state" HOME="$work/home"

pipewire > "$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for 5 test -S "$work/run/pipewire-0" || { echo "PipeWire did not start:"; cat "$work/pipewire.log"; exit 1; }
wireplumber > "$work/wireplumber.log" 2>&1 &
pids+=($!)

# WirePlumber is up once it is one of PipeWire's clients. (grep reads the
# whole list: with -q it could stop pw-cli mid-write, which pipefail counts.)
wireplumber_joined() { pw-cli ls Client 2> /dev/null | grep '"WirePlumber"' > /dev/null; }
wait_for 10 wireplumber_joined || { echo "WirePlumber did not start:"; cat "$work/wireplumber.log"; exit 1; }
echo "PipeWire $(pipewire --version | sed -n "s/^Linked with libpipewire //p") with WirePlumber $(wireplumber --version | sed -n "s/^Linked with libwireplumber //p") in $work"

status=0
pw-jack -p 256 "$program" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- pipewire.log"; tail -n 20 "$work/pipewire.log"
    echo "--- wireplumber.log"; tail -n 20 "$work/wireplumber.log"
fi
exit "$status"
