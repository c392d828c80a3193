# Sourced by the scripts that need an X display: start_display [window manager] starts
# Xvfb on the first free display number from 90 and, if named, a window manager on it,
# exports DISPLAY, and stops both when the calling shell exits.
display_pids=()
stop_display() {
  for pid in "${display_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_display EXIT
start_display() {  # [window manager]
  local n
  for n in $(seq 90 130); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb=$!
    for _ in $(seq 50); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break
      sleep 0.1
    done
    if xdpyinfo -display ":$n" >/dev/null 2>&1; then
      display_pids+=("$xvfb")
      export DISPLAY=":$n"
      if [[ $# -gt 0 ]]; then
        "$1" >/dev/null 2>&1 &
        display_pids+=("$!")
        sleep 0.5
      fi
      return
    fi
    kill "$xvfb" 2>/dev/null || true
  done
  echo "could not start Xvfb" >&2
  exit 1
}
