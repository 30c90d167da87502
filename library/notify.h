// The registered client and the delivery of reports to the matcher.
#pragma once
#include <windows.h>

struct ClientRegistration {
    HWND clientWindow;     // registered client window; 0 when none
    UINT clientMessage;    // message number of its notifications (>= WM_USER); 0 when none
    WPARAM notifyEnabled;  // wParam of the last UM_ENABLE_NOTIFY; non-zero posts notifications
};

extern ClientRegistration clientRegistration;

// UM_REPORT_DATA on the window thread: one phase of a report.
void OnReportData(HWND window, WORD deviceNumber, WPARAM wParam, WORD lParamHigh, LPARAM lParam);
