// The hook window's procedure: a switch over the messages, each case calling
// one handler.
// Every handler runs on the thread that created the window, which is what
// lets the client registration, the key table and the report buffer go
// without locks.
//
// The handlers of binding changes (rescan, power and device broadcasts,
// UM_CLOSE_HOOK, WM_CLOSE, WM_DESTROY) may be entered while a stop of this
// thread waits for a reader and handles sent messages; they record the
// change and leave it to pending_changes.cpp, which carries it out once no
// stop waits (see there).
#include "hook_window.h"
#include "binding.h"
#include "config.h"
#include "display.h"
#include "process_state.h"
#include "notify.h"
#include "pending_changes.h"
#include "readers.h"

// Initialisation, in order; the first step that fails refuses the window.
// Nothing is undone: the key table stays loaded and the interface
// notification stays registered until the next creation or WM_DESTROY.
static LRESULT OnCreate(HWND window) {
    DiscardBindingChanges(window);
    keyTable.count = ReadKeyDefinitions(&keyTable);
    if (keyTable.count == 0)
        return -1;
    if (!RegisterHidInterfaceNotification(window))
        return -1;
    if (!ReadDeviceDefinitions())
        return -1;
    // The readers start inside CreateWindowExA, before the create export has
    // stored hookWindow: a report read in that window finds hookWindow 0 and
    // is dropped (readers.cpp).
    if (BindConfiguredDevices(window))
        StartAllReaders();
    // Changes that came in through the binding's stops wait until the
    // window exists.
    ScheduleBindingChanges(window);
    return 0;
}

// Inside a stop the window cannot wait for its readers; the stop's owner
// releases them once the stop is over.
static void OnDestroy(HWND window) {
    if (StopWaitingOnThisThread()) {
        NoteWindowGone();
        return;
    }
    UnbindAllDevices(window);
    UnregisterHidInterfaceNotification();
    DiscardBindingChanges(window);
    hookWindow = NULL;
}

// One client at a time. A registered window that no longer exists (its
// client ended without unregistering) counts as no registration, so it
// cannot lock every later client out.
static LRESULT OnRegisterClient(HWND client, LPARAM message) {
    ClientRegistration& r = clientRegistration;
    if (r.clientWindow != NULL && r.clientMessage != 0 && IsWindow(r.clientWindow))
        return 0;
    if (client == NULL)
        return 0;
    // A message number is 32 bits: in 64 bits, an lParam beyond that would
    // be cut into another number.
    if ((ULONG_PTR)message < WM_USER || (ULONG_PTR)message > UINT_MAX)
        return 0;
    r.clientMessage = (UINT)message;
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
    if (guard == CLOSE_GUARD) {
        NoteClose(lParam);
        CarryOutBindingChanges(window);
    }
    return DefWindowProcA(window, UM_CLOSE_HOOK, guard, lParam);
}

// The close box: default processing would destroy the window at once.
static LRESULT OnClose(HWND window) {
    NoteClose(0);
    CarryOutBindingChanges(window);
    return 0;
}

static LRESULT OnRescanDevices(HWND window) {
    NoteRescan();
    CarryOutBindingChanges(window);
    return 1;
}

LRESULT CALLBACK HookWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(window);
    case WM_DESTROY:
        OnDestroy(window);
        return 0;
    case WM_CLOSE:
        return OnClose(window);
    case WM_PAINT:
        PaintDisplay(window);
        return 0;
    case WM_TIMER:
        if (wParam != BINDING_CHANGE_TIMER)
            return DefWindowProcA(window, message, wParam, lParam);
        OnBindingChangeTimer(window);
        return 0;
    case WM_POWERBROADCAST:
        OnPowerBroadcast(window, wParam);
        return TRUE;
    case WM_DEVICECHANGE:
        OnDeviceChange(window, wParam, lParam);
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
        return OnRescanDevices(window);
    case UM_REPORT_DATA:
        OnReportData(window, wParam, lParam);
        return 1;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
