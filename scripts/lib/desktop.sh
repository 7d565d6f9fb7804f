# Sourced (POSIX sh) by the scripts that run the program as a user sees it:
# a scratch home, a private X display with a window manager, and a wait for a
# window by its title.

# The program's settings, work folder and temporary files stay under $1.
scratch_home() {
  export HOME="$1/home" TMPDIR="$1" XDG_RUNTIME_DIR="$1/run" XDG_CONFIG_HOME="$1/home/.config"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# Xvfb with a screen of $1 (WIDTHxHEIGHT) on a display number it chooses
# itself, so that runs side by side never meet, and openbox on it. Exports
# DISPLAY; desktop_stop ends both.
desktop_start() {
  desktop_number=$(mktemp)
  Xvfb -displayfd 5 -screen 0 "${1}x24" -nolisten tcp 5>"$desktop_number" >/dev/null 2>&1 &
  desktop_xvfb=$!
  for _ in $(seq 50); do
    [ -s "$desktop_number" ] && break
    sleep 0.1
  done
  [ -s "$desktop_number" ] || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=:$(cat "$desktop_number")
  export DISPLAY
  rm -f "$desktop_number"
  openbox >/dev/null 2>&1 &
  desktop_wm=$!
  sleep 1
}

desktop_stop() {
  kill ${desktop_wm:-} ${desktop_xvfb:-} 2>/dev/null || true
}

# Prints the id of the visible window titled exactly $1, waiting up to 10 s.
window_of() {
  for _ in $(seq 50); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "no window titled $1" >&2
  return 1
}
