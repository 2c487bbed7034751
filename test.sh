#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite through CTest,
# and each unit-test program whole in one process besides.
#   ./test.sh              release tree build/
#   ./test.sh --sanitize   debug tree build-sanitize/ under the address and
#                          undefined-behaviour sanitizers
# NO_WINE=1 ./test.sh neither installs wine nor runs kalindor_win32.exe under it.
source "$(dirname "$0")/scripts_common.sh"
if [ "${NO_WINE:-0}" != "0" ]; then
  ensure_packages
else
  ensure_packages $WINE_PACKAGES
fi
tree=build
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build_sanitized
  tree=build-sanitize
else
  build
fi
cd "$tree"
rc=0
# In the release tree each unit-test program also runs whole in one process,
# as a user runs it, beside CTest: no test may depend on running alone.  (Not
# in the sanitizer tree, whose runs take minutes each and would stretch the
# CI's time.)  Arguments for CTest select tests, and then only CTest runs.
whole=()
run_whole() {
  [ $# -eq 0 ] || return 0
  for p in fortio_tests vorix_tests kalindor_tests; do
    [ -x "$p" ] || continue
    ./"$p" --gtest_brief=1 > "whole_$p.log" 2>&1 &
    whole+=("$!:$p")
  done
}
wait_whole() {
  local entry
  [ ${#whole[@]} -gt 0 ] || return 0
  for entry in "${whole[@]}"; do
    if wait "${entry%%:*}"; then
      echo "${entry#*:} run whole in one process: passed"
    else
      echo "${entry#*:} run whole in one process: FAILED"
      cat "whole_${entry#*:}.log"
      rc=1
    fi
  done
}
if [ "$tree" = build-sanitize ]; then
  # The parallel runs wait a fixed time for the master's report before an
  # abort ends the job; under the sanitizers on a loaded machine that is too
  # short, so they run one at a time after the rest.
  parallel='^(VorixDriverParallel|KalindorMpi)\.|_mpi_np'
  ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" --timeout 600 -E "$parallel" "$@" || rc=$?
  ctest --output-on-failure -j 1 --timeout 600 -R "$parallel" "$@" || rc=$?
else
  run_whole "$@"
  ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" --timeout 600 "$@" || rc=$?
  wait_whole
fi
if [ "${NO_WINE:-0}" != "0" ]; then
  echo "NO_WINE=$NO_WINE: kalindor_win32.exe was built but not run under wine (its cases are skipped)"
fi
exit $rc
