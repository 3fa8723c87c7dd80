#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm gltf-validator, the version pinned in
# tests/gltf_validator/package-lock.json) into DIR/node_modules, for the tests
# that check the glTF files modhost writes. A second run finds it there.
# When the npm registry cannot be reached, it writes why into DIR/unavailable
# and succeeds, so that those tests skip with that message; any other failure
# is the script's (install-npm-lock.sh).
#   scripts/install-gltf-validator.sh DIR
set -euo pipefail

[ $# = 1 ] || { echo "usage: install-gltf-validator.sh DIR" >&2; exit 2; }
exec "$(dirname "$0")/install-npm-lock.sh" "$(dirname "$0")/../tests/gltf_validator" "$1"
