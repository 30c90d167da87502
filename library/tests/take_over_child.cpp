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
#include <windows.h>
#include <string>
#include "support/hosted_exports.h"

static void SetNamedEvent(const char* name) {
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event != NULL) {
        SetEvent(event);
        CloseHandle(event);
    }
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
    while (MsgWaitForMultipleObjects(1, &finish, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    int code = (window != NULL ? 1 : 0) + (window != NULL && IsWindow(window) ? 2 : 0);
    destroy();
    return code;
}
