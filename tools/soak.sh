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
. "$ROOT/tools/configure.sh"
cross_configure "$BUILD/win32" win32
cmake --build "$BUILD/win32" -j "$(nproc)" --target soak >/dev/null

. "$ROOT/tools/wine-env.sh"
trap wine_env_stop EXIT INT TERM
wine_env_start "$BUILD"
DLL="Z:$(echo "$BUILD/win32/bin/Quenvale.dll" | tr / '\\')"
cd "$BUILD/win32/simbin"
QV_SIM_NAMESPACE=soak QUENVALE_DLL="$DLL" "$ROOT/tools/wine-run.sh" soak.exe --rounds "$ROUNDS"
