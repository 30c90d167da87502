// The service benchmarks, each run by bench_service's command line.
#pragma once

int RunLatency(int samples);                  // latency.cpp: one report at a time
int RunLoadedLatency(int samples, int rate);  // latency.cpp: 39 devices stream at rate/s
int RunThroughput(double seconds, bool full); // throughput.cpp: closed loop
int RunFixedRates();                          // throughput.cpp: fixed rates
int RunIdle(double seconds);                  // idle.cpp
int RunDeviceServer();                        // idle.cpp: the second process
int RunCreate(int rounds, bool full);         // startup.cpp: create and destroy calls
int RunAddressSpace();                        // startup.cpp: address space per bound device
