#!/usr/bin/env bash
# A plug-in module exports exactly its entry points: the defined global
# symbols of its dynamic symbol table, read from the ELF file itself (so a
# module of any architecture can be checked here).
# Usage: exports.sh MODULE SYMBOL...
set -euo pipefail
module="$1"
shift
actual=$(readelf -W --dyn-syms "$module" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") { sub(/@.*/, "", $8); print $8 }' | sort -u)
expected=$(printf '%s\n' "$@" | sort -u)
echo "$module exports: $(echo $actual)"
[ "$actual" = "$expected" ] || { echo "FAIL: expected exactly: $(echo $expected)"; exit 1; }
