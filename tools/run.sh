#!/usr/bin/env bash
# Sets everything up, builds the application (the native build builds and embeds the page),
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/build.sh release
# The embedding model is looked up in "models" under the current folder; the build generates one there.
cd build
exec bin/quillbox "$@"
