# Sourced by the scripts: where Vaskel keeps what it fetches and what it
# compiles, outside the checkout, so that every clone and build tree shares
# them. Both are exported, so that a build started from a clean copy with a
# home of its own still finds them.
export VASKEL_CACHE="${VASKEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vaskel}"
export VASKEL_CCACHE_DIR="${VASKEL_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vaskel/ccache}"
