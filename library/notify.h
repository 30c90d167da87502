// The delivery of reports to the matcher, and of its events to the
// registered client (process_state.h).
#pragma once
#include <windows.h>

// UM_REPORT_DATA on the window thread: one phase of a report.
void OnReportData(HWND window, WPARAM wParam, LPARAM lParam);
