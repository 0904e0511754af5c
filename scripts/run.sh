#!/usr/bin/env bash
# Sets up, builds and starts the program. Extra arguments go to voralin (e.g. --demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/voralin "$@"
