#!/usr/bin/env bash
# Sets everything up, builds the application (the native build builds and embeds the page),
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/as-invoking-user.sh
bash tools/setup.sh
bash tools/build.sh release
# The desktop's application list and the window's icon, under the user's own data folder.
bash tools/install-desktop-entry.sh
# Later starts need only this line (the models folder and the native libraries lie beside it).
exec build/bin/quillbox "$@"
