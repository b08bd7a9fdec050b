#!/usr/bin/env bash
# Puts quillbox in the desktop's application list with its icon, for the user alone (no root):
# the icon at each of its sizes under $XDG_DATA_HOME/icons/hicolor/ and a desktop entry under
# $XDG_DATA_HOME/applications/ that starts this checkout's build/bin/quillbox (XDG_DATA_HOME is
# ~/.local/share without it). Run again after moving the checkout; remove the two with
#   rm "$data/applications/com.tarnove.quillbox.desktop" "$data"/icons/hicolor/*/apps/com.tarnove.quillbox.png
set -euo pipefail
cd "$(dirname "$0")/.."
id=com.tarnove.quillbox
data=${XDG_DATA_HOME:-$HOME/.local/share}
[[ $data == /* ]] || data=$HOME/.local/share
for size in 16 32 128 256; do
  install -D -m 644 "native/config/icons/icon-$size.png" "$data/icons/hicolor/${size}x$size/apps/$id.png"
done
executable=$(pwd)/build/bin/quillbox
mkdir -p "$data/applications"
# Exec takes the path quoted, as the desktop entry rules ask for a path that may hold spaces.
cat >"$data/applications/$id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=quillbox
Comment=MyMiniFactory library sync desktop app
Exec="${executable//\"/\\\"}"
Icon=$id
Terminal=false
Categories=Graphics;3DGraphics;
StartupWMClass=quillbox
ENTRY
# Desktops that keep a cache of the icon theme find the new icon only once it is refreshed.
if command -v gtk-update-icon-cache >/dev/null && [[ -f $data/icons/hicolor/index.theme ]]; then
  gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
fi
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$data/applications" || true; fi
echo "installed $data/applications/$id.desktop"
