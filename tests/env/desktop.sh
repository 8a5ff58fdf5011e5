# A private X server for tests: Xvfb on a free display.
#
#   source tests/env/desktop.sh && start_x   # exports DISPLAY
#   stop_x

start_x() {
  if [ -n "${VERNEL_X_PID:-}" ] && kill -0 "$VERNEL_X_PID" 2>/dev/null; then return 0; fi
  local fifo dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vernel-x.XXXXXX") || return 1
  fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension XTEST 3>"$fifo" \
    >"$dir/xvfb.log" 2>&1 &
  export VERNEL_X_PID=$!
  local display=""
  read -r -t 20 display <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "start_x: Xvfb did not come up; see $dir/xvfb.log" >&2
    kill "$VERNEL_X_PID" 2>/dev/null
    unset VERNEL_X_PID
    return 1
  fi
  export DISPLAY=":$display"
}

stop_x() {
  if [ -n "${VERNEL_X_PID:-}" ]; then
    kill "$VERNEL_X_PID" 2>/dev/null
    wait "$VERNEL_X_PID" 2>/dev/null
    unset VERNEL_X_PID
  fi
}
