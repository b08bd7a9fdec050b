#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked GNOME Keyring, so that
# tests talk to a real Secret Service without touching the user's own keyring or session.
#   tools/with-keyring.sh <command> [args...]
# The display stays the caller's, so a window opened inside shows on the desktop
# (`bash tools/with-keyring.sh build/bin/qb_gui_test_app ...`); without one, give it a virtual
# display from outside (`xvfb-run -a bash tools/with-keyring.sh ...`).
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qb-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The X server's cookie and the Wayland socket are found through HOME and XDG_RUNTIME_DIR, both
# replaced below: name them where they are now.
if [[ -n ${DISPLAY:-} && -z ${XAUTHORITY:-} && -f $HOME/.Xauthority ]]; then
  export XAUTHORITY=$HOME/.Xauthority
fi
if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* && -n ${XDG_RUNTIME_DIR:-} ]]; then
  export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
fi
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset GNOME_KEYRING_CONTROL
# The keyring asks for its password on stdin; without --unlock it would try to show a prompt.
# The session ends, and the daemon with it, when the command exits.
in_session() {
  dbus-run-session -- bash -c '
    printf "%s" "throwaway-test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' keyring-session "$@"
}
# The daemons' complaint about the file limit is noise in test logs; a terminal gets it unfiltered,
# as the filter would hold back an interactive shell's prompt until a line ends.
if [[ -t 2 ]]; then
  in_session "$@"
else
  in_session "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi
