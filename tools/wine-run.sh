#!/bin/sh
# Runs one Windows program under Wine in the prefix and display that
# tools/wine-env.sh set up: ctest's emulator for the cross-built test
# programs, and the way the scripts start one. A program of a run with a
# device namespace (QV_SIM_NAMESPACE set: a simulated-device test, the demo,
# the soak, the benchmarks) loads the stand-in hid.dll and setupapi.dll
# beside it in place of Wine's own, and so do the processes it starts; this
# is the one place that says so. Wine's services, started by
# tools/wine-env.sh without it, keep the real DLLs.
if [ -n "$QV_SIM_NAMESPACE" ]; then
    WINEDLLOVERRIDES="hid,setupapi=n,b${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    export WINEDLLOVERRIDES
fi
exec wine "$@"
