#!/bin/sh
# Runs every libFuzzer target of fuzz/ for a bounded time and prints the
# executions of each. Builds the native sanitizer build of the targets
# first, in build/fuzz or in QV_FUZZ_BUILD.
#   tools/fuzz.sh [SECONDS]        each target for SECONDS (default 60);
#                                  QV_FUZZ_TARGETS="key_value ..." picks some
#   QV_FUZZ_RUNS=10000000 QV_FUZZ_JOBS=6 tools/fuzz.sh 3600
#                                  each target until 10 million inputs in
#                                  all, shared out over 6 processes, or
#                                  SECONDS, whichever comes first
# The targets run side by side, QV_FUZZ_JOBS processes each (default 1), so
# the time is SECONDS on a machine with four times that many cores. The
# corpus each target grows is kept in the build folder for the next run; an
# input that crashes a target
# is written there as crash-<target>-*, and belongs in
# fuzz/corpus-regressions/<target>/ once it is fixed.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SECONDS_EACH=${1:-60}
BUILD=${QV_FUZZ_BUILD:-$ROOT/build/fuzz}
"$ROOT/tools/install-deps.sh"
. "$ROOT/tools/configure.sh"

native_configure "$BUILD"
cmake --build "$BUILD" -j "$(nproc)" --target fuzz_key_value fuzz_config_read \
    fuzz_report_phases fuzz_setup_keys >/dev/null

TARGETS=${QV_FUZZ_TARGETS:-key_value config_read report_phases setup_keys}
JOBS=${QV_FUZZ_JOBS:-1}
WORK="$BUILD/fuzz-work"
mkdir -p "$WORK"
rm -f "$WORK"/*.log
for t in $TARGETS; do
    mkdir -p "$WORK/corpus-$t"
    set -- "$WORK/corpus-$t" "$ROOT/fuzz/seeds/$t"
    [ -d "$ROOT/fuzz/corpus-regressions/$t" ] && set -- "$@" "$ROOT/fuzz/corpus-regressions/$t"
    # JOBS processes per target share its corpus (libFuzzer reloads it) and
    # share the runs out; each has a seed of its own.
    j=1
    while [ $j -le "$JOBS" ]; do
        runs=""
        [ -n "$QV_FUZZ_RUNS" ] && runs="-runs=$(((QV_FUZZ_RUNS + JOBS - 1) / JOBS))"
        "$BUILD/bin/fuzz_$t" -max_total_time="$SECONDS_EACH" $runs -seed=$j -max_len=4096 \
            -print_final_stats=1 -artifact_prefix="$WORK/crash-$t-" "$@" >"$WORK/$t.$j.log" 2>&1 &
        j=$((j + 1))
    done
done
status=0
wait

echo "target          executions  seconds  result"
for t in $TARGETS; do
    runs=$(cat "$WORK/$t".*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
        awk '{ s += $1 } END { print s }')
    time=$(cat "$WORK/$t".*.log | sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' |
        sort -n | tail -1)
    done_logs=$(grep -l '^Done ' "$WORK/$t".*.log | wc -l)
    if ls "$WORK/crash-$t-"* >/dev/null 2>&1 || [ "$done_logs" -ne "$JOBS" ]; then
        result="FINDING, see $WORK/$t.*.log"
        status=1
    else
        result="no finding"
    fi
    printf '%-15s %10s  %7s  %s\n' "$t" "${runs:-?}" "${time:-?}" "$result"
done
exit $status
