#!/bin/sh
# Runs the benchmarks: the matcher natively (Google Benchmark, optimised,
# no sanitizers) and the service under Wine on simulated devices, for the
# 32-bit DLL in a 32-bit Wine prefix and then for the 64-bit DLL in a 64-bit
# one (key latency and latency under load, closed-loop throughput, fixed
# rates, idle cost, create and destroy calls, address space). Builds what it
# needs in build/bench, or in QV_BENCH_BUILD; never in the folders the test
# command uses, and never while tests run (the Wine benchmarks make a hook
# window, one per desktop).
#   tools/bench.sh                      everything, about an hour
#   tools/bench.sh matcher|latency|throughput|fixed|idle|create|space ...
#                                       only those
#   QV_BENCH_WIDTHS=win64 tools/bench.sh ...   one width only (the two
#                                       widths may run at once, each in its
#                                       own prefix and display)
#   QV_BENCH_RUNS=5                     runs of latency and fixed (default 5):
#                                       each of their ratios is given as the
#                                       median of the runs, lowest, highest
# Figures and how to read them: docs/performance.md.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${QV_BENCH_BUILD:-$ROOT/build/bench}
PARTS=${*:-matcher latency throughput fixed idle create space}
WIDTHS=${QV_BENCH_WIDTHS:-win32 win64}
RUNS=${QV_BENCH_RUNS:-5}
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

wants_wine() {
    for part in latency throughput fixed idle create space; do
        wants $part && return 0
    done
    return 1
}

# The Linux scheduler's account, thread by thread, in nanoseconds: Wine's
# GetProcessTimes counts in 10 ms ticks. The wine command's process is the
# Windows process itself; the wineserver, which does the work of every
# send, read and wait, is the one whose folder is named for the prefix
# (server-DEVICE-INODE, in hexadecimal). A stretch's cost is the growth of
# the threads alive at both ends plus all of the threads born in it; a
# thread that ends within it is counted apart, as its last part is unknown.
find_server() {
    server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
    server_pid=""
    for p in /proc/[0-9]*; do
        case "$(cat "$p/comm" 2>/dev/null) $(readlink "$p/cwd" 2>/dev/null)" in
        "wineserver"*" "*/"$server_dir") server_pid=${p#/proc/} ;;
        esac
    done
    [ -n "$server_pid" ] || echo "no wineserver found for $WINEPREFIX: its CPU is not counted"
}
# The Linux processes of the running bench_service of this prefix: the wine
# command's process is the Windows process itself for a 32-bit program; for
# a 64-bit one it starts the 64-bit loader as a process of its own and waits.
# The device server of the idle benchmark ("serve") is not the host.
# One grep over every command line, so that the first mark is not late.
host_processes() {
    for f in $(grep -l 'bench_service\.exe' /proc/[0-9]*/cmdline 2>/dev/null); do
        p=${f%/cmdline}
        if tr '\0' ' ' <"$p/cmdline" 2>/dev/null | grep -qv ' serve' &&
            tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            echo "${p#/proc/}"
        fi
    done
}
snapshot() {
    for process in "$@"; do
        awk -v pid="$process" '{ n = split(FILENAME, part, "/"); print pid "/" part[n - 1], $1 }' \
            /proc/"$process"/task/*/schedstat 2>/dev/null || true # a thread may just have ended
    done
}
# Runs bench_service, reading the marks it prints around its stretches
# ("mark NAME begin", "mark NAME end [REPORTS]") and the ratios it gives
# ("ratio NAME: VALUE", kept in $ratios for the summary); at its end, the
# cost of each name over all of its stretches.
marked() {
    fifo="$BUILD/bench-$bench_width.fifo"
    sums="$BUILD/mark-$bench_width.sums"
    rm -f "$fifo" "$sums"
    : >"$sums"
    mkfifo "$fifo"
    "$ROOT/tools/wine-run.sh" bench_service.exe "$@" >"$fifo" &
    pid=$!
    hosts=""
    cr=$(printf '\r')
    while IFS= read -r line; do
        line=${line%"$cr"} # the program's stdout is in text mode: CR LF
        case "$line" in
        "mark "*" begin")
            [ -n "$hosts" ] || hosts=$(host_processes)
            snapshot $hosts $server_pid >"$BUILD/mark-$bench_width.begin" ;;
        "mark "*" end"*)
            snapshot $hosts $server_pid >"$BUILD/mark-$bench_width.end"
            rest=${line#mark }
            reports=${rest#* end}
            awk -v name="${rest%% end*}" -v server="$server_pid" -v reports="${reports# }" '
                FNR == NR { begin[$1] = $2; next }
                { used = $2 - ($1 in begin ? begin[$1] : 0); seen[$1] = 1
                  split($1, id, "/"); if (id[1] != server) { h += used; n++ } else s += used }
                END { for (t in begin) if (!(t in seen)) ended++
                      print name, h + 0, s + 0, reports + 0, ended + 0, n + 0 }' \
                "$BUILD/mark-$bench_width.begin" "$BUILD/mark-$bench_width.end" >>"$sums" ;;
        "ratio "*)
            echo "$line"
            echo "${line#ratio }" >>"$ratios" ;;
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
# Each ratio over the runs: the median, the lowest and the highest.
summarise_ratios() {
    [ -s "$ratios" ] || return 0
    echo "ratios over the runs ($1): median [lowest, highest] of n"
    awk -F': ' '!($1 in n) { order[++names] = $1 } { n[$1]++; v[$1, n[$1]] = $2 + 0 }
        END { for (i = 1; i <= names; i++) { m = order[i]; c = n[m]
            for (a = 1; a <= c; a++) x[a] = v[m, a]
            for (a = 2; a <= c; a++) { y = x[a]; for (b = a - 1; b >= 1 && x[b] > y; b--) x[b + 1] = x[b]; x[b + 1] = y }
            printf "  %s: %.3f [%.3f, %.3f] of %d\n", m, x[int((c + 1) / 2)], x[1], x[c], c } }' "$ratios"
}

if wants_wine; then
    . "$ROOT/tools/wine-env.sh"
    trap wine_env_stop EXIT INT TERM
    for bench_width in $WIDTHS; do
        cross_configure "$BUILD/$bench_width" "$bench_width"
        cmake --build "$BUILD/$bench_width" -j "$JOBS" --target bench_service >/dev/null
        wine_env_stop # the other width's display and server go first (it sets $width)
        wine_env_start "$BUILD" "$bench_width"
        # A device namespace of its own; wine-run.sh gives the stand-ins.
        export QV_SIM_NAMESPACE="bench-$bench_width"
        QUENVALE_DLL=$(printf 'Z:%s' "$BUILD/$bench_width/bin/Quenvale.dll" | tr / '\\')
        export QUENVALE_DLL
        cd "$BUILD/$bench_width/simbin"
        find_server
        ratios="$BUILD/ratios-$bench_width"
        : >"$ratios"
        echo "== $bench_width DLL"
        run=1
        while wants latency && [ $run -le "$RUNS" ]; do
            echo "-- latency, run $run of $RUNS"
            marked latency 200
            run=$((run + 1))
        done
        wants throughput && marked throughput 10
        run=1
        while wants fixed && [ $run -le "$RUNS" ]; do
            echo "-- fixed rates, run $run of $RUNS"
            marked fixed
            run=$((run + 1))
        done
        wants idle && marked idle 10
        wants create && marked create 10
        wants space && marked space
        summarise_ratios "$bench_width"
    done
fi
