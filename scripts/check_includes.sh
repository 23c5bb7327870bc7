#!/usr/bin/env bash
# The include rules of the layers, checked over every #include line of the
# product's sources: data flows one way, from the host's axes to the wire.
#   settings <- kinematics <- {axis mixing, preview}; settings <- controller;
#   panel -> kinematics, controller, preview and the plug-in world;
#   the exports file -> everything, and nothing includes it.
# Files whose names do not end in _win32 include no Windows header.
set -uo pipefail
cd "$(dirname "$0")/.."

# What a file may include: folders (ending in /) and single headers.
allowed() {
  case $1 in
  settings/*) echo "settings/" ;;
  kinematics/*) echo "settings/ kinematics/" ;;
  controller/*) echo "settings/ controller/" ;;
  preview/*) echo "settings/ kinematics/ preview/" ;;
  resources/*) echo "resources/" ;;
  plugin/axis_mixing.* | plugin/motion_limits.*)
    echo "settings/ kinematics/ plugin/axis_mixing.h plugin/motion_limits.h" \
      "controller/servo_frame.h" ;;
  plugin/tick_schedule.*) echo "plugin/tick_schedule.h" ;;
  plugin/tick_source_win32.*) echo "plugin/tick_schedule.h plugin/tick_source_win32.h" ;;
  plugin/session_record.*) echo "settings/ plugin/session_record.h" ;;
  plugin/session_record_win32.*)
    echo "settings/ kinematics/ controller/ plugin/axis_mixing.h plugin/session_record.h" \
      "plugin/session_record_win32.h plugin/status_hold_win32.h" ;;
  plugin/status_hold_win32.*) echo "kinematics/ plugin/status_hold_win32.h" ;;
  plugin/host_records.* | plugin/feedback_block.h) echo "plugin/host_records.h" ;;
  plugin/shared_memory_win32.*) echo "plugin/shared_memory_win32.h plugin/feedback_block.h" ;;
  plugin/plugin_world_win32.*)
    echo "settings/ kinematics/ controller/ plugin/plugin_world_win32.h" \
      "plugin/feedback_block.h plugin/shared_memory_win32.h" ;;
  panel/*)
    echo "settings/ kinematics/ controller/ preview/ resources/ panel/ plugin/axis_mixing.h" \
      "plugin/host_records.h plugin/feedback_block.h plugin/plugin_world_win32.h" \
      "plugin/session_record_win32.h plugin/motion_limits.h plugin/tick_source_win32.h" \
      "plugin/status_hold_win32.h" ;;
  plugin/exports_win32.cpp) echo "ALL" ;;
  firmware/*) echo "firmware/" ;;
  *) echo "UNKNOWN" ;;
  esac
}

permits() { # rules, included path
  local rule
  for rule in $1; do
    case $rule in
    ALL) return 0 ;;
    */) [[ $2 == "$rule"* ]] && return 0 ;;
    *) [[ $2 == "$rule" ]] && return 0 ;;
    esac
  done
  return 1
}

failed=0
files=$(git ls-files 'settings/*' 'kinematics/*' 'controller/*' 'preview/*' 'plugin/*' \
  'panel/*' 'resources/*' 'firmware/*' | grep -E '\.(h|cpp)$')
for file in $files; do
  rules=$(allowed "$file")
  if [ "$rules" = UNKNOWN ]; then
    echo "  FAIL  $file: no layer rule for this file"
    failed=$((failed + 1))
    continue
  fi
  while IFS= read -r included; do
    [ "$included" = tavo_version.h ] && continue # generated, includes nothing
    if ! permits "$rules" "$included"; then
      echo "  FAIL  $file includes $included"
      failed=$((failed + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  if [[ $file != *_win32.* ]] &&
    grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(windows|commctrl|setupapi|aclapi|sddl|winbase|winuser|wingdi)\.h>' "$file"; then
    echo "  FAIL  $file is portable but includes a Windows header"
    failed=$((failed + 1))
  fi
done
# Nothing includes the exports file.
if git grep -nE '#[[:space:]]*include[[:space:]]*"plugin/exports' -- '*.h' '*.cpp' >/dev/null; then
  echo "  FAIL  a file includes the exports file"
  failed=$((failed + 1))
fi
echo "include-checks: $(echo "$files" | wc -l) files, $failed failures"
[ "$failed" = 0 ]
