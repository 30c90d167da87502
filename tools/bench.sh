#!/bin/sh
# Runs the benchmarks: the matcher natively (Google Benchmark, optimised,
# no sanitizers) and the service under Wine on simulated devices (latency,
# throughput, idle cost; the latency also against the 64-bit DLL, in a
# 64-bit Wine prefix). Builds what it needs in build/bench, or in
# QV_BENCH_BUILD; never in the folders the test command uses, and never
# while tests run (the Wine benchmarks make a hook window, one per desktop).
#   tools/bench.sh                      everything, about ten minutes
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

    # The Linux scheduler's account, thread by thread, in nanoseconds: Wine's
    # GetProcessTimes counts in 10 ms ticks. The wine command's process is the
    # Windows process itself; the wineserver, which does the work of every
    # send, read and wait, is the one whose folder is named for this prefix
    # (server-DEVICE-INODE, in hexadecimal). A stretch's cost is the growth of
    # the threads alive at both ends plus all of the threads born in it; a
    # thread that ends within it is counted apart, as its last part is unknown.
    server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    server_pid=""
    for p in /proc/[0-9]*; do
        case "$(cat "$p/comm" 2>/dev/null) $(readlink "$p/cwd" 2>/dev/null)" in
        "wineserver"*" "*/"$server_dir") server_pid=${p#/proc/} ;;
        esac
    done
    [ -n "$server_pid" ] || echo "no wineserver found for $WINEPREFIX: its CPU is not counted"
    snapshot() {
        for process in "$@"; do
            awk -v pid="$process" '{ n = split(FILENAME, part, "/"); print pid "/" part[n - 1], $1 }' \
                /proc/"$process"/task/*/schedstat 2>/dev/null || true # a thread may just have ended
        done
    }
    # Runs bench_service, reading the marks it prints around its stretches
    # ("mark NAME begin", "mark NAME end [REPORTS]"); at its end, the cost of
    # each name over all of its stretches.
    marked() {
        fifo="$BUILD/bench.fifo"
        sums="$BUILD/mark.sums"
        rm -f "$fifo" "$sums"
        : >"$sums"
        mkfifo "$fifo"
        # wine-run.sh execs wine, so $! is the Windows process itself.
        "$ROOT/tools/wine-run.sh" bench_service.exe "$@" >"$fifo" &
        pid=$!
        cr=$(printf '\r')
        while IFS= read -r line; do
            line=${line%"$cr"} # the program's stdout is in text mode: CR LF
            case "$line" in
            "mark "*" begin") snapshot $pid $server_pid >"$BUILD/mark.begin" ;;
            "mark "*" end"*)
                snapshot $pid $server_pid >"$BUILD/mark.end"
                rest=${line#mark }
                reports=${rest#* end}
                awk -v name="${rest%% end*}" -v host="$pid" -v reports="${reports# }" '
                    FNR == NR { begin[$1] = $2; next }
                    { used = $2 - ($1 in begin ? begin[$1] : 0); seen[$1] = 1
                      split($1, id, "/"); if (id[1] == host) { h += used; n++ } else s += used }
                    END { for (t in begin) if (!(t in seen)) ended++
                          print name, h + 0, s + 0, reports + 0, ended + 0, n + 0 }' \
                    "$BUILD/mark.begin" "$BUILD/mark.end" >>"$sums" ;;
            *) echo "$line" ;;
            esac
        done <"$fifo"
        status=0
        wait $pid || status=$?
        awk '!($1 in h) { order[++names] = $1 }
            { h[$1] += $2; s[$1] += $3; r[$1] += $4; e[$1] += $5; t[$1] = $6; k[$1]++ }
            END { for (i = 1; i <= names; i++) { m = order[i]
                printf "%s: %.3f ms CPU in the host process (Linux scheduler, %d threads", m, h[m] / 1e6, t[m]
                if (k[m] > 1) printf ", %d stretches", k[m]
                if (e[m]) printf ", %d ended uncounted", e[m]
                printf "), %.3f ms in the wineserver", s[m] / 1e6
                if (r[m] > 0)
                    printf "; per report: %.1f us host, %.1f us with the wineserver (%d reports)", h[m] / 1e3 / r[m], (h[m] + s[m]) / 1e3 / r[m], r[m]
                print "" } }' "$sums"
        rm -f "$fifo" "$sums"
        return $status
    }
    if wants latency; then
        echo "32-bit DLL:"
        marked latency 200
    fi
    wants throughput && marked throughput 10
    wants idle && marked idle 10
fi

if wants latency; then
    # The same measurement with the 64-bit DLL, in a 64-bit prefix of its own.
    cross_configure "$BUILD/win64" win64
    cmake --build "$BUILD/win64" -j "$JOBS" --target bench_service >/dev/null
    wine_env_stop # the 32-bit display and server go first
    wine_env_start "$BUILD" win64
    export QV_SIM_NAMESPACE=bench64
    QUENVALE_DLL=$(printf 'Z:%s' "$BUILD/win64/bin/Quenvale.dll" | tr / '\\')
    export QUENVALE_DLL
    cd "$BUILD/win64/simbin"
    echo "64-bit DLL:"
    # Its marks are for the scheduler's account, which is taken for the
    # 32-bit run only.
    "$ROOT/tools/wine-run.sh" bench_service.exe latency 200 | grep -v '^mark '
fi
