// The service benchmarks, each run by bench_service's command line.
#pragma once

int RunLatency(int samples);                  // latency.cpp: one report at a time
int RunLoadedLatency(int samples);            // latency.cpp: with 39 devices streaming
int RunThroughput(double seconds, bool full); // throughput.cpp
int RunIdle(double seconds);                  // idle.cpp
int RunDeviceServer();                        // idle.cpp: the second process
