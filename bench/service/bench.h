// The service benchmarks, each run by bench_service's command line.
#pragma once

int RunLatency(int samples);                       // latency.cpp
int RunThroughput(double seconds, bool fixedRate); // throughput.cpp
int RunIdle(double seconds);                       // idle.cpp
int RunDeviceServer();                             // idle.cpp: the second process
