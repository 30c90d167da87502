// Reports reach the matcher here, and its events go on to the display and,
// while notifications are enabled, to the client as posted messages.
#include "notify.h"
#include "display.h"
#include "matcher.h"

ClientRegistration clientRegistration;

// The post depends on notifyEnabled alone: with no client registered it
// names no window and message 0, which only queues a null message on this
// thread. Its result is not looked at; the press state has moved on anyway.
static void NotifyKeyEvent(void* context, uint16_t keyCode, uint32_t count) {
    UpdateKeyCodeLine((HWND)context, keyCode, (LONG)count);
    const ClientRegistration& r = clientRegistration;
    if (r.notifyEnabled)
        PostMessageA(r.clientWindow, r.clientMessage, keyCode, (LPARAM)count);
}

void OnReportData(HWND window, WORD deviceNumber, WPARAM wParam, WORD lParamHigh, LPARAM lParam) {
    ApplyReportPhase(deviceNumber, LOWORD(wParam), lParamHigh, (uint8_t)(lParam & 0xFF),
                     NotifyKeyEvent, window);
}
