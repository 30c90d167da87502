#!/bin/sh
# Runs every test: installs what is missing, builds the Windows deliverables
# and their tests for both pointer widths (mingw-w64, i686 and x86_64) and
# the native sanitizer build of the platform-free code, then runs ctest
# under Wine and Xvfb. The 32-bit build's ctest runs everything: its own
# tests, the native ones and the 64-bit build's ctest (as the tests
# native_sanitizer_tests and win64_tests). The 64-bit tests run side by
# side with the 32-bit ones in a 64-bit Wine prefix with its own
# wineserver, desktop and display. Whatever the outcome, the displays and
# the wineservers are ended again.
#   tools/test.sh [ctest options]       e.g. -R readers (32-bit tests only)
#   QV_WIN64_CTEST_ARGS="-R readers" tools/test.sh -R 'readers|win64'
#                                       readers in both widths
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
"$ROOT/tools/install-deps.sh"
. "$ROOT/tools/configure.sh"

JOBS=$(nproc)
native_configure "$BUILD/native"
cmake --build "$BUILD/native" -j "$JOBS"
cross_configure "$BUILD/win64" win64 -DQV_WIN32_BUILD_DIR="$BUILD/win32"
cmake --build "$BUILD/win64" -j "$JOBS"
cross_configure "$BUILD/win32" win32 -DQV_NATIVE_BUILD_DIR="$BUILD/native" \
    -DQV_WIN64_BUILD_DIR="$BUILD/win64"
cmake --build "$BUILD/win32" -j "$JOBS"

. "$ROOT/tools/wine-env.sh"
trap wine_env_stop EXIT INT TERM
# The 64-bit environment first; the 32-bit one, started last, is the one
# exported to ctest, and win64_tests takes the other from its file.
wine_env_start "$BUILD" win64
wine_env_start "$BUILD" win32
cd "$BUILD/win32"
ctest --output-on-failure -j "$JOBS" --timeout 300 "$@"
