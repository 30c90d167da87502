#!/bin/sh
# Builds the deliverables after installing what is missing: build/win32/bin
# (the 32-bit Quenvale.dll, launcher.exe and the tools) and build/win64/bin
# (the 64-bit Quenvale.dll), with their import libraries in lib/ beside bin/;
# then runs the demo under Wine and Xvfb.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD="$ROOT/build"
"$ROOT/tools/install-deps.sh"
. "$ROOT/tools/configure.sh"

for width in win32 win64; do
    cross_configure "$BUILD/$width" $width
    cmake --build "$BUILD/$width" -j "$(nproc)"
done

if [ -x "$ROOT/tools/demo.sh" ]; then
    "$ROOT/tools/demo.sh" "$BUILD"
fi
