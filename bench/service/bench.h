// The service benchmarks, each run by bench_service's command line.
#pragma once

int RunLatency(int samples);                  // latency.cpp: one report at a time
int RunLoadedLatency(int samples, int rate);  // latency.cpp: 39 devices stream at rate/s
int RunThroughput(double seconds, bool full); // throughput.cpp
int RunIdle(double seconds);                  // idle.cpp
int RunDeviceServer();                        // idle.cpp: the second process
