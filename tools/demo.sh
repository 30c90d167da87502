#!/bin/sh
# Runs the demo under Wine and Xvfb: the sample host serves a simulated
# remote control and keypad (samples/demo), a scripted sequence plays
# presses, a held button, Simulate KeyUp keys, an unplug and a replug, and
# every key notification is printed as it arrives. A picture of the
# diagnostic window is saved to BUILD/demo/quenvale-demo.png. The display
# and the wineserver are ended again whatever the outcome.
#   tools/demo.sh [BUILD]      (BUILD defaults to build/; the cross build is BUILD/win32)
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
DEMO_EXE="$BUILD/win32/simbin/quenvale_demo.exe"
for f in "$DEMO_EXE" "$BUILD/win32/bin/Quenvale.dll" "$BUILD/win32/demo/Quenvale.CFG"; do
    if [ ! -f "$f" ]; then
        echo "demo.sh: $f is missing; run tools/build.sh" >&2
        exit 1
    fi
done

# The demo folder: the built library with the demo's configuration (the
# sample, diagnostic display on) beside it, where the library looks for it.
DEMO="$BUILD/demo"
mkdir -p "$DEMO"
cp "$BUILD/win32/bin/Quenvale.dll" "$BUILD/win32/demo/Quenvale.CFG" "$DEMO/"
rm -f "$DEMO/quenvale-demo.png"

. "$ROOT/tools/wine-env.sh"
trap wine_env_stop EXIT INT TERM
wine_env_start "$BUILD"

# The stand-in hid.dll and setupapi.dll beside the demo serve its devices
# (wine-run.sh, for a run with a device namespace).
QV_SIM_NAMESPACE=demo "$ROOT/tools/wine-run.sh" "$DEMO_EXE" "Z:$(echo "$DEMO" | tr / '\\')"
echo "picture of the diagnostic window: $DEMO/quenvale-demo.png"
