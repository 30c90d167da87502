#!/bin/sh
# ctest's emulator for the cross-built test programs: runs one under Wine in
# the prefix and display that tools/wine-env.sh set up.
exec wine "$@"
