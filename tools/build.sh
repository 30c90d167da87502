#!/bin/sh
# Builds the deliverables (build/win32/bin: Quenvale.dll, launcher.exe and
# the tools) after installing what is missing, then runs the demo under Wine
# and Xvfb.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
"$ROOT/tools/install-deps.sh"

cmake -S "$ROOT" -B "$BUILD/win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$BUILD/win32" -j "$(nproc)"

if [ -x "$ROOT/tools/demo.sh" ]; then
    "$ROOT/tools/demo.sh" "$BUILD"
fi
