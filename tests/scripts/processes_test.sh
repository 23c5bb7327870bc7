#!/usr/bin/env bash
# What a script starts beside itself ends with it: a virtual X display that
# scripts/processes.sh started ends when the script ends normally, fails, or
# is stopped by Ctrl+C or TERM; and a display already taken is not taken
# again. The displays are looked for from $TAVO_VIRTUAL_DISPLAY (default
# :97), free ones only.
set -uo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
first=${TAVO_VIRTUAL_DISPLAY:-:97}
work=$(mktemp -d)
source "$scripts/processes.sh"
trap 'virtual_display_stop; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# gone PID N: the server PID has ended and left display :N free.
gone() {
  ! kill -0 "$1" 2>/dev/null && [ ! -e "/tmp/.X$2-lock" ] && [ ! -e "/tmp/.X11-unix/X$2" ]
}

# A display already in use is passed over.
virtual_display_start "$first" || exit 1
taken=${DISPLAY#:} taken_pid=$VIRTUAL_DISPLAY_PID
second=$( (
  virtual_display_start "$first" || exit 1
  echo "${DISPLAY#:} $VIRTUAL_DISPLAY_PID"
  virtual_display_stop
))
read -r other other_pid <<<"$second"
[ -n "${other:-}" ] && [ "$other" != "$taken" ] ||
  fail "a second display from $first took :${other:-none}, beside the running :$taken"
[ -z "${other:-}" ] || gone "$other_pid" "$other" || fail "the second display :$other outlived its stop"
xdpyinfo -display ":$taken" >/dev/null 2>&1 || fail "stopping the second display ended the first"
virtual_display_stop
gone "$taken_pid" "$taken" || fail "display :$taken outlived its stop"

# A script that starts a display, as the test command and the 32-bit stage
# do, ending in each way. It writes its display's number and server, then
# runs ENDING.
cat >"$work/script.sh" <<SCRIPT
source "$scripts/processes.sh"
set -e
end_with_script virtual_display_stop
virtual_display_start "$first"
echo "\${DISPLAY#:} \$VIRTUAL_DISPLAY_PID" >"$work/display"
eval "\$1"
SCRIPT
# ending_case NAME ENDING [SIGNAL [TARGET]]: with a SIGNAL, sent once the
# display runs to the script's process group (as the terminal's Ctrl+C does;
# the display server gets it too) or, with TARGET "script", to the script
# alone (as a supervisor's TERM: only the script's exit trap can end the
# server then).
ending_case() {
  local name=$1 ending=$2 signal=${3:-} target=${4:-group} pid n server
  rm -f "$work/display"
  set -m
  bash "$work/script.sh" "$ending" >/dev/null 2>&1 &
  pid=$!
  set +m
  if [ -n "$signal" ]; then
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    if [ "$target" = script ]; then kill "-$signal" "$pid"; else kill "-$signal" -- "-$pid"; fi
  fi
  wait "$pid"
  read -r n server <"$work/display" 2>/dev/null || {
    fail "$name: the script started no display"
    return
  }
  gone "$server" "$n" || fail "$name: display :$n (Xvfb $server) outlived the script"
  kill "$server" 2>/dev/null || true
}
ending_case "normal end" "true"
ending_case "a failing command under set -e" "false"
ending_case "Ctrl+C during a command" "sleep 60" INT
ending_case "TERM to the script alone during a command" "sleep 2" TERM script

((failures == 0)) && echo "all cases passed"
exit $((failures > 0))
