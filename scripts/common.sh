# Shared by the project scripts: where to build and how to configure.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VARKON_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

# A tree configured for this build type is not configured again: its build step re-runs CMake
# by itself when a CMake file changed.
configure_and_build() {
  "$root/scripts/setup"
  local type="${VARKON_BUILD_TYPE:-RelWithDebInfo}"
  if [ $# -gt 0 ] || [ ! -f "$build/build.ninja" ] ||
      ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
  fi
  cmake --build "$build" -j "$jobs"
}
