#!/usr/bin/env bash
# Sets everything up, builds the page and the application, and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
npx vite build --logLevel warn
bash tools/build.sh release
exec build/bin/quillbox "$@"
