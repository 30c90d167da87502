// Reports reach the matcher here, and its events go on to the display and,
// while notifications are enabled, to the client as posted messages.
#include "notify.h"
#include "display.h"
#include "messages.h"
#include "module_state.h"
#include "core/matcher.h"
#include "core/process_state.h"
#include "core/report_phase.h"

// The public header's phase numbers are the matcher's.
static_assert(QUENVALE_REPORT_BEGIN == REPORT_BEGIN && QUENVALE_REPORT_BYTE == REPORT_BYTE &&
                  QUENVALE_REPORT_END == REPORT_END,
              "the phases of UM_REPORT_DATA");

// The post depends on notifyEnabled alone: with no client registered it
// names no window and message 0, which only queues a null message on this
// thread. Its result is not looked at; the press state has moved on anyway.
static void NotifyKeyEvent(void* context, uint16_t keyCode, uint32_t count) {
    UpdateKeyCodeLine((HWND)context, keyCode, (LONG)count);
    const ClientRegistration& r = clientRegistration;
    if (r.notifyEnabled)
        PostMessageA(r.clientWindow, r.clientMessage, keyCode, (LPARAM)count);
}

void OnReportData(HWND window, WPARAM wParam, LPARAM lParam) {
    ReportPhaseFields f = UnpackReportPhase(wParam, lParam);
    ApplyReportPhase(f.deviceNumber, f.phase, f.position, f.byteValue, NotifyKeyEvent, window);
}
