#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite through CTest.
source "$(dirname "$0")/scripts_common.sh"
ensure_packages
build
cd build
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" --timeout 600 "$@"
