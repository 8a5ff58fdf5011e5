# A private PulseAudio server without a sound card, for tests.
#
#   source tests/env/pulse.sh && start_pulse   # exports PULSE_SERVER and friends
#   ...
#   stop_pulse
#
# The virtual microphone is the monitor of a null sink "vmic" (48 kHz, stereo,
# 16-bit), made the default source: whatever a test plays into "vmic" (for
# example `paplay --device=vmic take.wav`) is what a recorder captures.
# A null sink renders only while something plays into it, so a silent stream
# is kept playing: like a real microphone, the source then delivers samples
# all the time, silence included.
# Works as root; every wait is bounded.

VERNEL_PULSE_SINK=${VERNEL_PULSE_SINK:-vmic}

start_pulse() {
  if [ -n "${VERNEL_PULSE_PID:-}" ] && kill -0 "$VERNEL_PULSE_PID" 2>/dev/null; then
    return 0
  fi
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/vernel-pulse.XXXXXX") || return 1
  mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
  chmod 700 "$dir" "$dir/runtime" "$dir/state"
  printf 'autospawn = no\n' >"$dir/client.conf"

  export VERNEL_PULSE_DIR=$dir
  export PULSE_RUNTIME_PATH=$dir/runtime
  export PULSE_STATE_PATH=$dir/state
  export PULSE_CLIENTCONFIG=$dir/client.conf
  export PULSE_SERVER=unix:$dir/runtime/native

  # -n: no default script, so no card is probed; only what is loaded here exists.
  HOME=$dir/home pulseaudio --daemonize=no --system=false --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --log-target=file:"$dir/pulse.log" --log-level=info \
    -n \
    --load="module-native-protocol-unix socket=$dir/runtime/native auth-anonymous=1" \
    --load="module-null-sink sink_name=$VERNEL_PULSE_SINK rate=48000 channels=2 format=s16le" \
    </dev/null >"$dir/pulse.out" 2>&1 &
  export VERNEL_PULSE_PID=$!

  local i
  for i in $(seq 1 100); do
    if timeout 2 pactl info >/dev/null 2>&1; then
      timeout 2 pactl set-default-source "$VERNEL_PULSE_SINK.monitor" || { stop_pulse; return 1; }
      timeout 2 pactl set-default-sink "$VERNEL_PULSE_SINK" || { stop_pulse; return 1; }
      pacat --playback --device="$VERNEL_PULSE_SINK" --raw --format=s16le --rate=48000 --channels=2 \
        --latency-msec=20 /dev/zero </dev/null >"$dir/feeder.out" 2>&1 &
      export VERNEL_PULSE_FEEDER_PID=$!
      # The sink's first block after it wakes is long (2 s); later ones follow
      # the 20 ms the streams ask for.
      sleep 2.5
      if ! kill -0 "$VERNEL_PULSE_FEEDER_PID" 2>/dev/null; then
        echo "start_pulse: the silent feeder did not start" >&2
        cat "$dir/feeder.out" >&2 2>/dev/null
        stop_pulse
        return 1
      fi
      return 0
    fi
    if ! kill -0 "$VERNEL_PULSE_PID" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "start_pulse: the server did not come up; see $dir/pulse.log" >&2
  cat "$dir/pulse.out" >&2 2>/dev/null
  stop_pulse
  return 1
}

stop_pulse() {
  if [ -n "${VERNEL_PULSE_FEEDER_PID:-}" ]; then
    kill "$VERNEL_PULSE_FEEDER_PID" 2>/dev/null
    wait "$VERNEL_PULSE_FEEDER_PID" 2>/dev/null
  fi
  if [ -n "${VERNEL_PULSE_PID:-}" ]; then
    kill "$VERNEL_PULSE_PID" 2>/dev/null
    local i
    for i in $(seq 1 50); do
      kill -0 "$VERNEL_PULSE_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$VERNEL_PULSE_PID" 2>/dev/null
    wait "$VERNEL_PULSE_PID" 2>/dev/null
  fi
  if [ -n "${VERNEL_PULSE_DIR:-}" ] && [ -d "$VERNEL_PULSE_DIR" ]; then
    rm -rf "$VERNEL_PULSE_DIR"
  fi
  unset VERNEL_PULSE_PID VERNEL_PULSE_FEEDER_PID VERNEL_PULSE_DIR PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CLIENTCONFIG
  return 0
}
