# Shared by the project scripts: where to build, with how many jobs, and how to configure.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VARKON_BUILD_DIR:-$root/build}"

# A number of jobs from the variable named, else the fallback; a value that is not a positive
# whole number stops the script before anything is built.
job_count() {
  local name=$1 fallback=$2
  local value=${!name:-}
  if [ -z "$value" ]; then
    echo "$fallback"
  elif [[ "$value" =~ ^[1-9][0-9]*$ ]]; then
    echo "$value"
  else
    echo "$(basename "$0"): $name must be a positive whole number, not \"$value\"" >&2
    return 1
  fi
}
# Build jobs: CMake's own variable, as `cmake --build` reads it, else one per core.
jobs=$(job_count CMAKE_BUILD_PARALLEL_LEVEL "$(nproc 2>/dev/null || echo 2)") || exit 1

# Configures the tree when it is new or was made for another build type, and builds the target
# named (everything when none). A configured tree is not configured again: its build step re-runs
# CMake by itself when a CMake file changed.
configure_and_build() {
  "$root/scripts/setup"
  local type="${VARKON_BUILD_TYPE:-RelWithDebInfo}"
  if [ ! -f "$build/build.ninja" ] ||
      ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type"
  fi
  cmake --build "$build" -j "$jobs" ${1:+--target "$1"}
}
