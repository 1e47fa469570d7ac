# Shared by the project scripts: where to build and how to configure.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VARKON_BUILD_DIR:-$root/build}"
jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {
  "$root/scripts/setup"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VARKON_BUILD_TYPE:-RelWithDebInfo}" "$@"
  cmake --build "$build" -j "$jobs"
}
