// The hook window's procedure: a switch over the messages, each case calling
// one handler.
// Every handler runs on the thread that created the window, which is what
// lets the client registration, the key table and the report buffer go
// without locks.
//
// The handlers of binding changes (rescan, power and device broadcasts,
// UM_CLOSE_HOOK, WM_CLOSE, WM_DESTROY) hand them to the service, which
// records them and carries them out, never inside a stop that waits for a
// reader (service.cpp).
#include "hook_window.h"
#include "display.h"
#include "messages.h"
#include "module_state.h"
#include "notify.h"
#include "service.h"

// Initialisation, in order (the service's start); the first step that
// fails refuses the window. Nothing is undone: the key table stays loaded
// and the interface notification stays registered until the next creation
// or WM_DESTROY.
static LRESULT OnCreate(HWND window) {
    return StartService(window) ? 0 : -1;
}

// The highest message number a window receives; above it the system
// reserves them.
static const UINT MAX_CLIENT_MESSAGE = 0xFFFF;

// One client at a time. A registered window that no longer exists (its
// client ended without unregistering) counts as no registration, so it
// cannot lock every later client out.
static LRESULT OnRegisterClient(HWND client, LPARAM message) {
    ClientRegistration& r = clientRegistration;
    if (r.clientWindow != NULL && r.clientMessage != 0 && IsWindow(r.clientWindow))
        return 0;
    if (client == NULL)
        return 0;
    // The number is the low 32 bits of lParam in both widths (a 32-bit
    // client's lParam reaches a 64-bit window sign-extended). Numbers above
    // 0xFFFF are the system's: a post of one never arrives, so it is refused
    // rather than registered to receive nothing.
    UINT number = (UINT)((ULONG_PTR)message & 0xFFFFFFFFu);
    if (number < WM_USER || number > MAX_CLIENT_MESSAGE)
        return 0;
    r.clientMessage = number;
    r.clientWindow = client;
    return 1;
}

static LRESULT OnUnregisterClient(HWND client) {
    ClientRegistration& r = clientRegistration;
    if (client != r.clientWindow)
        return 0;
    r.clientWindow = NULL;
    r.clientMessage = 0;
    r.notifyEnabled = 0;
    return 1;
}

static LRESULT OnEnableNotify(WPARAM enable) {
    clientRegistration.notifyEnabled = enable;
    return 1;
}

// A host's close carries lParam 0; a create call's take-over sends its
// ticket, which no longer counts once that call has given up.
static LRESULT OnCloseHook(HWND window, WPARAM guard, LPARAM lParam) {
    if (guard == CLOSE_GUARD)
        OnServiceClose(window, lParam);
    return DefWindowProcA(window, UM_CLOSE_HOOK, guard, lParam);
}

// The close box: default processing would destroy the window at once.
static LRESULT OnClose(HWND window) {
    OnServiceClose(window, 0);
    return 0;
}

static LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        OnServiceDestroy(window);
        return 0;
    case WM_CLOSE:
        return OnClose(window);
    case WM_PAINT:
        PaintDisplay(window);
        return 0;
    case WM_POWERBROADCAST:
        OnServicePowerBroadcast(window, wParam);
        return TRUE;
    case WM_DEVICECHANGE:
        OnServiceDeviceChange(window, wParam, lParam);
        return TRUE;
    case UM_REGISTER_CLIENT:
        return OnRegisterClient((HWND)wParam, lParam);
    case UM_UNREGISTER_CLIENT:
        return OnUnregisterClient((HWND)wParam);
    case UM_ENABLE_NOTIFY:
        return OnEnableNotify(wParam);
    case UM_CLOSE_HOOK:
        return OnCloseHook(window, wParam, lParam);
    case UM_RESCAN_DEVICES:
        OnServiceRescan(window);
        return 1;
    case UM_REPORT_DATA:
        OnReportData(window, wParam, lParam);
        return 1;
    case UM_CARRY_OUT_CHANGES:
        OnCarryOutChanges(window);
        return 0;
    case UM_SUSPEND_MARK:
        OnSuspendMark(wParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Counted as an entry into the library's code: a reference that the
// teardown hands on goes once the outermost entry on this thread has left
// (ReleaseModuleLater).
LRESULT CALLBACK HookWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    EnterLibraryCode();
    LRESULT result = Dispatch(window, message, wParam, lParam);
    LeaveLibraryCode();
    return result;
}
