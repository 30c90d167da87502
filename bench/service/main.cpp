// bench_service: the service benchmarks under Wine with simulated devices.
//   bench_service latency [SAMPLES]       (default 200 per length and side,
//                                         then as many under three loads; the
//                                         second and third only from 40
//                                         samples on)
//   bench_service throughput [SECONDS [smoke]]
//                                         (default 10 per device count and
//                                         side in a closed loop; with
//                                         "smoke" only 1 and 40 devices: the
//                                         smoke run)
//   bench_service fixed                   (the fixed rates and their climb)
//   bench_service idle [SECONDS]          (default 10 per case)
//   bench_service create [ROUNDS [smoke]] (default 10 per case, in alternation
//                                         with the floor; with "smoke" only 1
//                                         and 10 present interfaces)
//   bench_service space                   (address space per bound device)
//   bench_service serve                   (idle's device server; not by hand)
// Run through tools/wine-run.sh with a device namespace (QV_SIM_NAMESPACE),
// which gives it the stand-in DLLs, and QUENVALE_DLL naming the built DLL,
// as tools/bench.sh does. It makes a hook window: never two at a time.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "bench.h"

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    double value = argc > 2 ? atof(argv[2]) : 0;
    if (strcmp(mode, "latency") == 0) {
        int samples = value > 0 ? (int)value : 200;
        int result = RunLatency(samples);
        // Under load: 10 reports/s from each of 39 devices, about all that the
        // service carries under Wine; in a full run also 5/s, and 2/s, at
        // which hardly a report waits ahead of a sample.
        result = result != 0 ? result : RunLoadedLatency(samples, 10);
        result = result != 0 || samples < 40 ? result : RunLoadedLatency(samples, 5);
        return result != 0 || samples < 40 ? result : RunLoadedLatency(samples, 2);
    }
    if (strcmp(mode, "throughput") == 0)
        return RunThroughput(value > 0 ? value : 10, !(argc > 3 && strcmp(argv[3], "smoke") == 0));
    if (strcmp(mode, "fixed") == 0)
        return RunFixedRates();
    if (strcmp(mode, "idle") == 0)
        return RunIdle(value > 0 ? value : 10);
    if (strcmp(mode, "create") == 0)
        return RunCreate(value > 0 ? (int)value : 10, !(argc > 3 && strcmp(argv[3], "smoke") == 0));
    if (strcmp(mode, "space") == 0)
        return RunAddressSpace();
    if (strcmp(mode, "serve") == 0)
        return RunDeviceServer();
    fprintf(stderr, "usage: bench_service latency|throughput|fixed|idle|create|space [N]\n");
    return 2;
}
