# Shared by the project's scripts: where things are and how to build them.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${RIVULEN_JOBS:-$(nproc)}"

configure_and_build() {
    local dir="$1"; shift
    local tests="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIVULEN_BUILD_TESTS="$tests" >/dev/null
    cmake --build "$dir" --parallel "$JOBS" "$@"
}
