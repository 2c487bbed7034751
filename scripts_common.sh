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

build() {
  local jobs
  jobs=$(nproc 2>/dev/null || echo 4)
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  fi
  cmake --build build -j "$jobs"
}
