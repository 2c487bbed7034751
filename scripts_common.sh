# Shared by run.sh and test.sh: install the Debian packages the build needs
# (only those missing), then configure and build in build/; the build of
# build/ also cross-compiles the Windows console program into build-win32/.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES="g++ make cmake pkg-config libgtest-dev libopenmpi-dev openmpi-bin libmpich-dev mpich g++-mingw-w64-i686"
# What the suite needs to run kalindor_win32.exe: wine with its 32-bit part.
WINE_PACKAGES="wine wine32:i386"

# ensure_packages [more packages]: installs those of PACKAGES and the more
# packages that are missing; a package of another architecture (name:arch)
# first adds that architecture to dpkg.
ensure_packages() {
  local missing=""
  for p in $PACKAGES "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  [ -z "$missing" ] && return 0
  echo "installing:$missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  for p in $missing; do
    case "$p" in
      *:*)
        local arch="${p##*:}"
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
           ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
          $sudo dpkg --add-architecture "$arch"
        fi ;;
    esac
  done
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
}

# build [TARGET...]: configures build/ (release) once and builds the given
# targets, or everything (programs, tests and benchmarks) when none is given.
configure() {
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  fi
}

build() {
  local jobs targets=()
  jobs=$(nproc 2>/dev/null || echo 4)
  configure
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build build -j "$jobs" "${targets[@]}"
}

# The programs alone: what run.sh needs.  The parallel builds exist only where
# their MPI library was found, the Windows console program where its cross
# compiler was.
build_programs() {
  configure  # the cache tells which of them this machine can build
  build vorix kalindor_serial \
    $(grep -qs '^MINGW_I686_CXX:FILEPATH=/' build/CMakeCache.txt && echo kalindor_win32) \
    $(grep -qs '^MPICH_FOUND:INTERNAL=1' build/CMakeCache.txt && echo vorix_mpi) \
    $(grep -qs '^OMPI_FOUND:INTERNAL=1' build/CMakeCache.txt && echo vorix_ompi kalindor_mpi)
}

# A debug tree in build-sanitize/ with address and undefined-behaviour
# checks: any finding ends the program that made it with a report, so the
# test that ran it fails.
build_sanitized() {
  # -O1 keeps the instrumented programs within a few times the release
  # build's speed, so the whole-program physics runs stay inside their time
  # limits; the assertions of the Debug tree stay.  Line tables alone (-g1)
  # are what a sanitizer report needs for its file:line stack, and no test
  # runs the benchmarks: with full debug information and the benchmarks the
  # tree took 8 GB of disk.
  local jobs flags="-O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  jobs=$(nproc 2>/dev/null || echo 4)
  if [ ! -f build-sanitize/CMakeCache.txt ]; then
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DBUILD_BENCHMARKS=OFF \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DE2E_TEST_TIMEOUT=900
  fi
  cmake --build build-sanitize -j "$jobs"
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export E2E_TIMEOUT_SCALE=4  # the whole-program tests' time limits
  export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
}
