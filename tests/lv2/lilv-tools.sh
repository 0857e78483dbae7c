#!/usr/bin/env bash
# lilv's own tools find the LV2 bundle and describe it: stereo audio in and
# out, the ports the framework adds, and the X11 UI.
# Usage: lilv-tools.sh BUNDLE.lv2, with VASKEL_LV2_URI set (CTest sets it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"
need_arguments 1 $# "$0 BUNDLE.lv2"
export LV2_PATH="$(dirname "$1")"
uri="$VASKEL_LV2_URI"

lv2ls | grep -qx "$uri" || { echo "lv2ls does not list $uri"; lv2ls; exit 1; }

info=$(lv2info "$uri")
echo "$info"

count() { grep -c "$1" <<< "$info" || true; }
expect()
{
    [ "$(count "$1")" -eq "$2" ] || { echo "expected $2 lines matching '$1'"; exit 1; }
}

expect "http://lv2plug.in/ns/lv2core#AudioPort" 4
expect "Symbol: *audio_in_[12]$" 2
expect "Symbol: *audio_out_[12]$" 2
for name in "Name: *Latency" "Name: *Free Wheeling" "Name: *Enabled"; do
    expect "$name" 1
done
expect "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" 1
