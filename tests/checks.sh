# The tally of the shell tests (sourced): `check NAME COMMAND...` runs the
# command and counts it in $passed or $failed, which the script reports.
passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "FAIL - $1"; }
check() {  # check NAME COMMAND...
  name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}
