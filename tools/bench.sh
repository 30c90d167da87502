#!/bin/sh
# Runs the benchmarks: the matcher natively (Google Benchmark, optimised,
# no sanitizers) and the service under Wine on simulated devices (latency,
# throughput, idle cost; the latency also against the 64-bit DLL, in a
# 64-bit Wine prefix). Builds what it needs in build/bench, or in
# QV_BENCH_BUILD; never in the folders the test command uses, and never
# while tests run (the Wine benchmarks make a hook window, one per desktop).
#   tools/bench.sh                      everything, about three minutes
#   tools/bench.sh matcher|latency|throughput|idle ...   only those
# Figures and how to read them: docs/performance.md.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_BENCH_BUILD:-$ROOT/build/bench}
PARTS=${*:-matcher latency throughput idle}
"$ROOT/tools/install-deps.sh"
. "$ROOT/tools/configure.sh"
JOBS=$(nproc)

wants() { case " $PARTS " in *" $1 "*) return 0 ;; esac; return 1; }

echo "machine: $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)," \
    "$(wine --version), $(date -u +%Y-%m-%d)"

if wants matcher; then
    native_configure "$BUILD/native-release" -DCMAKE_BUILD_TYPE=Release -DQV_NO_SANITIZERS=ON
    cmake --build "$BUILD/native-release" -j "$JOBS" --target bench_matcher >/dev/null
    "$BUILD/native-release/bin/bench_matcher" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true
fi

if wants latency || wants throughput || wants idle; then
    cross_configure "$BUILD/win32" win32
    cmake --build "$BUILD/win32" -j "$JOBS" --target bench_service >/dev/null

    . "$ROOT/tools/wine-env.sh"
    trap wine_env_stop EXIT INT TERM
    wine_env_start "$BUILD"
    # A device namespace of its own; wine-run.sh gives the stand-ins.
    export QV_SIM_NAMESPACE=bench
    QUENVALE_DLL=$(printf 'Z:%s' "$BUILD/win32/bin/Quenvale.dll" | tr / '\\')
    export QUENVALE_DLL
    cd "$BUILD/win32/simbin"
    wants latency && echo "32-bit DLL:" && "$ROOT/tools/wine-run.sh" bench_service.exe latency 200
    wants throughput && "$ROOT/tools/wine-run.sh" bench_service.exe throughput 10
    if wants idle; then
        # The Linux scheduler's account of the host process, thread by thread,
        # in nanoseconds: Wine's GetProcessTimes counts in 10 ms ticks. The
        # wine command's process is the Windows process itself. A stretch's
        # cost is the growth of the threads alive at both ends plus all of
        # the threads born in it; a thread that ends within it is counted
        # apart, as its last part is unknown.
        snapshot() {
            for t in /proc/"$1"/task/*; do
                ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) && echo "${t##*/} $ns"
            done
        }
        fifo="$BUILD/idle.fifo"
        rm -f "$fifo"
        mkfifo "$fifo"
        # wine-run.sh execs wine, so $! is the Windows process itself.
        "$ROOT/tools/wine-run.sh" bench_service.exe idle 10 >"$fifo" &
        pid=$!
        cr=$(printf '\r')
        while IFS= read -r line; do
            line=${line%"$cr"} # the program's stdout is in text mode: CR LF
            case "$line" in
            "mark "*" begin") snapshot $pid >"$BUILD/idle.begin" ;;
            "mark "*" end")
                snapshot $pid >"$BUILD/idle.end"
                name=${line#mark }
                name=${name% end}
                awk -v name="$name" 'FNR == NR { begin[$1] = $2; next }
                    { used += $2 - ($1 in begin ? begin[$1] : 0); seen[$1] = 1 }
                    END { for (t in begin) if (!(t in seen)) ended++
                          printf "%s: %.3f ms CPU (Linux scheduler, %d threads", name, used / 1e6, FNR
                          if (ended) printf ", %d ended uncounted", ended
                          print ")" }' "$BUILD/idle.begin" "$BUILD/idle.end" ;;
            *) echo "$line" ;;
            esac
        done <"$fifo"
        wait $pid
        rm -f "$fifo"
    fi
fi

if wants latency; then
    # The same measurement with the 64-bit DLL, in a 64-bit prefix of its own.
    cross_configure "$BUILD/win64" win64
    cmake --build "$BUILD/win64" -j "$JOBS" --target bench_service >/dev/null
    . "$ROOT/tools/wine-env.sh"
    wine_env_stop # the 32-bit display and server, if they ran, go first
    trap wine_env_stop EXIT INT TERM
    wine_env_start "$BUILD" win64
    export QV_SIM_NAMESPACE=bench64
    QUENVALE_DLL=$(printf 'Z:%s' "$BUILD/win64/bin/Quenvale.dll" | tr / '\\')
    export QUENVALE_DLL
    cd "$BUILD/win64/simbin"
    echo "64-bit DLL:"
    "$ROOT/tools/wine-run.sh" bench_service.exe latency 200
fi
