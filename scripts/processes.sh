# Sourced: what the test command, the 32-bit stage and the main command
# start beside themselves, and how each ends with them: virtual X displays,
# the wineserver of a prefix with every Wine program in it, the simulated
# boards linked into a prefix, stages run in a process group of their own.

# display_in_use N: display :N belongs to someone: its socket, its lock file
# (also one left by a server that died) or a server answering there.
# (Safe under set -e, as every function here.)
display_in_use() {
  [ -e "/tmp/.X11-unix/X$1" ] || [ -e "/tmp/.X$1-lock" ] ||
    xdpyinfo -display ":$1" >/dev/null 2>&1
}

# virtual_display_start [FIRST]: starts a virtual X display (Xvfb) on the
# first free display number from FIRST (":97" or "97"; default :97) and sets
# DISPLAY (exported) and VIRTUAL_DISPLAY_PID. Two callers that pick the same
# free number at once are told apart by the lock file, which holds the
# process id of the one server that got it: the other tries the next
# number. Fails, with a message, when no display could be started. The
# screen is 1920 x 1200 (TAVO_VIRTUAL_SCREEN, "WxHxDEPTH", sets another):
# room for the panel and the whole 800 x 900 preview beside it.
virtual_display_start() {
  local n=${1:-:97} pid owner
  n=${n#:}
  local last=$((n + 40))
  for (( ; n < last; n++)); do
    display_in_use "$n" && continue
    Xvfb ":$n" -screen 0 "${TAVO_VIRTUAL_SCREEN:-1920x1200x24}" -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      owner=$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock") || owner=""
      if [ "$owner" = "$pid" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=:$n
        VIRTUAL_DISPLAY_PID=$pid
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "no virtual X display could be started on :${1#:} to :$((last - 1))" \
    "(is Xvfb installed and startable?)" >&2
  return 1
}

# virtual_display_stop [PID]: ends the display server PID, by default the
# one that virtual_display_start last started in this shell (if any), and
# waits for it; it removes its socket and lock as it ends.
virtual_display_stop() {
  local pid=${1:-${VIRTUAL_DISPLAY_PID:-}}
  [ -n "$pid" ] || return 0
  [ "$pid" != "${VIRTUAL_DISPLAY_PID:-}" ] || VIRTUAL_DISPLAY_PID=
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# end_boards PREFIX: ends the simulated boards linked into PREFIX's com ports.
end_boards() {
  local pid
  for pid in $(pgrep -x board-sim; pgrep -x avr-board || true); do
    if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$1/dosdevices/com"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}

# end_prefix PREFIX: ends everything of Wine that runs in PREFIX (its
# wineserver and with it every program of the prefix, also one emulated
# under qemu) and the boards linked into it, and waits for the server.
end_prefix() {
  [ -d "$1" ] || return 0
  end_boards "$1"
  WINEPREFIX=$1 wineserver -k 2>/dev/null || true
  WINEPREFIX=$1 wineserver -w 2>/dev/null || true
}

# end_group PID: ends the process group PID leads (a stage started by
# start_group) and waits for its leader.
end_group() {
  kill -TERM -- "-$1" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 -- "-$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# end_with_script CLEANUP: runs the command CLEANUP when the script ends:
# normally, on an error, or on Ctrl+C, TERM or HUP (then with the status of
# a shell killed by that signal).
end_with_script() {
  # shellcheck disable=SC2064 # the command is fixed now
  trap "$1" EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}
