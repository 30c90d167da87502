// The definitions of the library's process-wide tables and values
// (process_state.h). The tests that compile library modules on their own
// link these too.
#include "process_state.h"

KeyTable keyTable;
DeviceTable deviceTable;
uint8_t ReportBuffer[MAX_REPORT_LENGTH];
