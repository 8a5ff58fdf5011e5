# An unlocked Secret Service for tests: gnome-keyring on the current session
# bus, its keyrings in a private directory.
#
#   dbus-run-session -- bash -c 'source tests/env/keyring.sh && start_keyring && ...; stop_keyring'

start_keyring() {
  if [ -n "${VERNEL_KEYRING_PID:-}" ] && kill -0 "$VERNEL_KEYRING_PID" 2>/dev/null; then return 0; fi
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "start_keyring: no session bus (run under dbus-run-session)" >&2
    return 1
  fi
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vernel-keyring.XXXXXX") || return 1
  mkdir -p "$dir/data" "$dir/run"
  chmod 700 "$dir/run"
  export VERNEL_KEYRING_DIR=$dir
  # The password on standard input unlocks (on first use: creates) the login
  # keyring, which becomes the default collection.
  XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets \
    < <(printf '%s' test) >"$dir/daemon.log" 2>&1 &
  export VERNEL_KEYRING_PID=$!
  local i
  for i in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'; then
      return 0
    fi
    if ! kill -0 "$VERNEL_KEYRING_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "start_keyring: the Secret Service did not come up; see $dir/daemon.log" >&2
  stop_keyring
  return 1
}

stop_keyring() {
  if [ -n "${VERNEL_KEYRING_PID:-}" ]; then
    kill "$VERNEL_KEYRING_PID" 2>/dev/null
    wait "$VERNEL_KEYRING_PID" 2>/dev/null
    unset VERNEL_KEYRING_PID
  fi
}
