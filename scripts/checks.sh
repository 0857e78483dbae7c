# Sourced by the test scripts: a check that fails says so in one line and ends
# the script.
fail() { echo "FAIL: $*"; exit 1; }
