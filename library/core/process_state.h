// The library's platform-free state that outlives a call: the fixed
// tables that the configuration fills and the matcher, binding and readers
// work on, and the report buffer. The comment beside each says what it
// holds and which module writes it. The library's Win32 values are in
// library/module_state.h.
#pragma once
#include "tables.h"

// Filled by config.cpp; the matcher writes the run-time fields.
extern KeyTable keyTable;
// Filled by config.cpp; binding and the readers work on the slots.
extern DeviceTable deviceTable;
// The report the matcher collects, phase by phase (matcher.cpp).
extern uint8_t ReportBuffer[MAX_REPORT_LENGTH];
