#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Pageloom and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default
echo "Pageloom's libraries are built; the batch program pageloom-batch is not part of the build yet."
