#!/usr/bin/env bash
# tools/install-desktop-entry.sh writes only under the user's data folder: the icon at each size
# and an entry that starts this checkout's executable by its absolute path and names that icon.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-desktop-entry-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
check() { if ! eval "$2"; then echo "FAILED: $1"; failures=$((failures + 1)); fi; }

HOME=$scratch/home XDG_DATA_HOME=$scratch/data bash "$source_dir/tools/install-desktop-entry.sh" >/dev/null
entry=$scratch/data/applications/com.tarnove.quillbox.desktop
for size in 16 32 128 256; do
  check "icon $size" "cmp -s '$source_dir/native/config/icons/icon-$size.png' \
    '$scratch/data/icons/hicolor/${size}x$size/apps/com.tarnove.quillbox.png'"
done
check "the entry" "[[ -f '$entry' ]]"
check "Exec" "grep -qx 'Exec=\"$source_dir/build/bin/quillbox\"' '$entry'"
check "Icon" "grep -qx 'Icon=com.tarnove.quillbox' '$entry'"
check "nothing in HOME" "[[ ! -e '$scratch/home' ]] || [[ -z \$(ls -A '$scratch/home') ]]"

# Without XDG_DATA_HOME, the base-directory default under HOME.
HOME=$scratch/home2 XDG_DATA_HOME= bash "$source_dir/tools/install-desktop-entry.sh" >/dev/null
check "default data folder" "[[ -f '$scratch/home2/.local/share/applications/com.tarnove.quillbox.desktop' ]]"
exit $((failures > 0))
