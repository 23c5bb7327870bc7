# Sourced by the check scripts: check DESCRIPTION COMMAND... runs the
# command quietly, prints "ok" or "FAIL" with the description and counts.
passed=0
failed=0
check() { # description, command...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    passed=$((passed + 1))
    echo "  ok    $what"
  else
    failed=$((failed + 1))
    echo "  FAIL  $what"
  fi
}
