# Sourced by the scripts (never run on its own). Puts a Node.js new enough for the front-end build
# first on PATH: the machine's own node when it is 20 or newer, else the Node.js 20 and npm that
# scripts/setup.sh installed from the npm registry into scripts/node/ for a machine whose node is
# older (Debian 12 ships Node.js 18).
HALVEX_NODE_MIN_MAJOR=20
HALVEX_NODE_BIN="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/node/node_modules/.halvex-bin"

# The major version of the `node` on PATH; 0 when there is none or it does not answer.
halvex_node_major() {
  local version
  version=$(node --version 2>/dev/null) || version=""
  version=${version#v}
  version=${version%%.*}
  if [[ "$version" =~ ^[0-9]+$ ]]; then echo "$version"; else echo 0; fi
}

# HALVEX_OWN_NODE=1 tells the scripts started from here that the installed copy is in use.
halvex_use_node() {
  if [ "$(halvex_node_major)" -lt "$HALVEX_NODE_MIN_MAJOR" ] && [ -x "$HALVEX_NODE_BIN/node" ]; then
    export PATH="$HALVEX_NODE_BIN:$PATH"
    export HALVEX_OWN_NODE=1
  fi
}

halvex_use_node
