#!/bin/sh
# Runs every test: installs what is missing, builds the Windows deliverables
# and their tests (mingw-w64, i686) and the native sanitizer build of the
# platform-free code, then runs ctest under Wine and Xvfb. Whatever the
# outcome, the display and the wineserver are ended again.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
"$ROOT/tools/install-deps.sh"

JOBS=$(nproc)
cmake -S "$ROOT" -B "$BUILD/native" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_NATIVE=ON >/dev/null
cmake --build "$BUILD/native" -j "$JOBS"
cmake -S "$ROOT" -B "$BUILD/win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake" \
    -DQV_NATIVE_BUILD_DIR="$BUILD/native" >/dev/null
cmake --build "$BUILD/win32" -j "$JOBS"

. "$ROOT/tools/wine-env.sh"
trap wine_env_stop EXIT INT TERM
wine_env_start "$BUILD"
cd "$BUILD/win32"
ctest --output-on-failure -j "$JOBS" --timeout 300 "$@"
