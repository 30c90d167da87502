#!/bin/sh
# The soak run: eight simulated devices streaming while the hook window is
# rescanned, suspended and resumed, and destroyed and created again.
#   tools/soak.sh [ROUNDS]     (200 rounds by default)
# Uses the cross build of tools/test.sh (build/win32), building it first.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
ROUNDS=${1:-200}
"$ROOT/tools/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD/win32" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$BUILD/win32" -j "$(nproc)" --target soak >/dev/null

. "$ROOT/tools/wine-env.sh"
trap wine_env_stop EXIT INT TERM
wine_env_start "$BUILD"
DLL="Z:$(echo "$BUILD/win32/bin/Quenvale.dll" | tr / '\\')"
cd "$BUILD/win32/simbin"
WINEDLLOVERRIDES="hid,setupapi=n,b;mscoree,mshtml=" QV_SIM_NAMESPACE=soak QUENVALE_DLL="$DLL" \
    wine soak.exe --rounds "$ROUNDS"
