#!/usr/bin/env bash
# Installs what is missing, builds in release mode and runs vorix on the
# example deck in a scratch copy of examples/ (results land in build/example_run).
source "$(dirname "$0")/scripts_common.sh"
ensure_packages
build_programs
rm -rf build/example_run
mkdir -p build/example_run
cp -r examples/. build/example_run/
cd build/example_run
../vorix example
