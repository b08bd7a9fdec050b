# Sourced first (from the checkout's root) by setup.sh, run.sh and test.sh. Started through sudo,
# the script hands itself back to the user who ran sudo: only apt-get needs root (setup.sh asks
# for it there), and the page's packages, .deps/, the build folders and the running application
# belong to that user. Files an earlier run as root left in the checkout are given back to the
# user first. Run as root without sudo (as on CI), everything stays as it is.
if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  for owned in node_modules .deps build build-asan build-tsan; do
    if [[ -e $owned ]]; then chown -R --from=root "$SUDO_USER:$(id -gn "$SUDO_USER")" "$owned"; fi
  done
  exec sudo -u "$SUDO_USER" -H \
    --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,DBUS_SESSION_BUS_ADDRESS \
    -- bash "tools/$(basename "$0")" "$@"
fi
