#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite through CTest.
# NO_WINE=1 ./test.sh neither installs wine nor runs kalindor_win32.exe under it.
source "$(dirname "$0")/scripts_common.sh"
if [ "${NO_WINE:-0}" != "0" ]; then
  ensure_packages
else
  ensure_packages $WINE_PACKAGES
fi
build
cd build
rc=0
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" --timeout 600 "$@" || rc=$?
if [ "${NO_WINE:-0}" != "0" ]; then
  echo "NO_WINE=$NO_WINE: kalindor_win32.exe was built but not run under wine (its cases are skipped)"
fi
exit $rc
