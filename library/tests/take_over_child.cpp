// A host process for the take-over tests, started by take_over_test.cpp:
//   take_over_child FOLDER race GO FINISH READY
//       loads FOLDER\Quenvale.dll, releases the semaphore READY once, waits
//       for the event GO, calls the create
//       export at once and handles messages until the event FINISH is set;
//       then calls the destroy export. Exit code: 1 when create returned a
//       window, plus 2 when that window was still alive at FINISH.
//   take_over_child FOLDER create STARTED
//       loads the DLL, sets the event STARTED and calls the create export;
//       the test kills the process while that call waits. Exit code as for
//       race, when it is not killed.
//   take_over_child FOLDER busy CREATED RESUME DESTROYING FINISH DECIDING DECIDE TEAR_DOWN
//       an older host whose thread is busy: calls the create export, sets
//       the event CREATED and handles no message until the event RESUME is
//       set; then handles messages until FINISH. Its window's decision on a
//       take-over close waits for the event DECIDE, after setting the event
//       DECIDING. As its window's WM_DESTROY begins, it sets the event
//       DESTROYING and waits for the event TEAR_DOWN before the library's
//       teardown runs. Exit code as for race.
#include <windows.h>
#include <string>
#include "support/hosted_exports.h"
#include "support/import_table.h"

static void SetNamedEvent(const char* name) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event != NULL) {
        SetEvent(event);
        CloseHandle(event);
    }
}

static HANDLE destroying, tearDown;
static WNDPROC hookProcedure;

// The window takes a take-over close with one wait without a timeout on
// the close's ticket, the DLL's only such wait on the window's thread: it
// is held there, seen through the DLL's import, until the test decides.
typedef DWORD(WINAPI* WaitFn)(HANDLE, DWORD);
static WaitFn realWait;
static DWORD windowThread;
static HANDLE deciding, decide;

static DWORD WINAPI GatedWait(HANDLE object, DWORD timeoutMs) {
    if (timeoutMs == 0 && GetCurrentThreadId() == windowThread) {
        SetEvent(deciding);
        realWait(decide, 10000);
    }
    return realWait(object, timeoutMs);
}

static LRESULT CALLBACK SeeDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        SetEvent(destroying);
        WaitForSingleObject(tearDown, 30000);
    }
    return CallWindowProcA(hookProcedure, window, message, wParam, lParam);
}

static void PumpUntilSet(HANDLE finish) {
    while (MsgWaitForMultipleObjects(1, &finish, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
}

static int RunBusyHost(HMODULE module, QuenvaleCreateWindowFn create,
                       QuenvaleDestroyWindowFn destroy, char** names) {
    HANDLE resume = OpenEventA(SYNCHRONIZE, FALSE, names[1]);
    HANDLE finish = OpenEventA(SYNCHRONIZE, FALSE, names[3]);
    destroying = OpenEventA(EVENT_MODIFY_STATE, FALSE, names[2]);
    deciding = OpenEventA(EVENT_MODIFY_STATE, FALSE, names[4]);
    decide = OpenEventA(SYNCHRONIZE, FALSE, names[5]);
    tearDown = OpenEventA(SYNCHRONIZE, FALSE, names[6]);
    if (resume == NULL || finish == NULL || destroying == NULL || deciding == NULL ||
        decide == NULL || tearDown == NULL)
        return 252;
    windowThread = GetCurrentThreadId();
    realWait = (WaitFn)PatchImport(module, "kernel32.dll", "WaitForSingleObject", (void*)GatedWait);
    if (realWait == NULL)
        return 252;
    HWND window = create();
    if (window != NULL)
        hookProcedure = (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)SeeDestroy);
    SetNamedEvent(names[0]);
    WaitForSingleObject(resume, 30000); // busy: the thread handles no message
    PumpUntilSet(finish);
    int code = (window != NULL ? 1 : 0) + (window != NULL && IsWindow(window) ? 2 : 0);
    destroy();
    return code;
}

int main(int argc, char** argv) {
    if (argc < 4)
        return 255;
    HMODULE module = LoadLibraryA((std::string(argv[1]) + "\\Quenvale.dll").c_str());
    if (module == NULL)
        return 254;
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    if (!FindExports(module, &create, &destroy))
        return 254;
    std::string mode = argv[2];
    if (mode == "create") {
        SetNamedEvent(argv[3]);
        return create() != NULL ? 1 : 0;
    }
    if (mode == "busy" && argc >= 10)
        return RunBusyHost(module, create, destroy, argv + 3);
    if (mode != "race" || argc < 6)
        return 253;
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    HANDLE finish = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, argv[5]);
    if (go == NULL || finish == NULL || ready == NULL)
        return 252;
    ReleaseSemaphore(ready, 1, NULL);
    WaitForSingleObject(go, 20000);
    HWND window = create();
    ReleaseSemaphore(ready, 1, NULL);
    // Pumps until told to finish: a later creator closes this window through
    // the messages handled here.
    PumpUntilSet(finish);
    int code = (window != NULL ? 1 : 0) + (window != NULL && IsWindow(window) ? 2 : 0);
    destroy();
    return code;
}
