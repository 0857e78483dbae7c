#!/usr/bin/env bash
# A plug-in module exports exactly its entry points, as its linker version
# script lists them: the defined global symbols of its dynamic symbol table,
# read from the ELF file itself (so a module of any architecture can be
# checked here).
# Usage: exports.sh MODULE VERSION_SCRIPT
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/checks.sh"
need_arguments 2 $# "$0 MODULE VERSION_SCRIPT"
module="$1" map="$2"
actual=$(readelf -W --dyn-syms "$module" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort -u)
expected=$(sed -n 's/^ *global: *//p' "$map" | tr -d ';' | tr ' ' '\n' | sed '/^$/d' | sort -u)
[ -n "$expected" ] || fail "$map names no entry points"
echo "$module exports: $(echo $actual)"
[ "$actual" = "$expected" ] || fail "expected exactly: $(echo $expected)"
