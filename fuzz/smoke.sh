#!/bin/sh
# A short run of one fuzz target for ctest: every seed and every regression
# input once, then mutations up to RUNS inputs in all.
#   smoke.sh FUZZER RUNS SCRATCH SEEDS REGRESSIONS
# libFuzzer writes the inputs it finds into its first folder, so that is a
# scratch folder of the build and the source tree stays as committed. A
# target without regressions has no such folder yet.
set -e
fuzzer=$1
runs=$2
scratch=$3
seeds=$4
regressions=$5
rm -rf "$scratch"
mkdir -p "$scratch"
set -- "$scratch" "$seeds"
if [ -d "$regressions" ]; then set -- "$@" "$regressions"; fi
exec "$fuzzer" -runs="$runs" -seed=1 -max_len=4096 "$@"
