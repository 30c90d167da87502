// A host process for the unload orders of lifecycle_test.cpp:
//   unload_child FOLDER STEPS
// loads FOLDER\Quenvale.dll and takes STEPS, one letter each, in order:
//   C  the create export on this thread, which then handles messages;
//   E  the create export on a thread that ends right after it, so that its
//      window ends with it;
//   D  the destroy export on this thread;
//   d  the destroy export on a second thread, while this one handles
//      messages until it has returned;
//   K  UM_CLOSE_HOOK, as a host sends it, from this thread to the window;
//   F  FreeLibrary of the host's one reference.
// After each step the library must be loaded until the destroy export and
// FreeLibrary have both been called, and leave the process once both have
// (a bounded wait: the library may drop its last reference from a thread
// of its own). Exit code: 0 when every step held; 10 + n when step n (from
// 0) failed; 40 + n when the library was loaded or gone against that rule
// after step n; 250 and above when the run could not start. A crash ends
// the process with the exception's code (0xC0000005 for an access to
// unmapped code), not in the debugger that Wine would start.
#include <windows.h>
#include <string.h>
#include <string>
#include "support/hosted_exports.h"

static QuenvaleCreateWindowFn create;
static QuenvaleDestroyWindowFn destroy;
static HWND window;

static LONG WINAPI ExitWithTheExceptionsCode(EXCEPTION_POINTERS* exception) {
    ExitProcess(exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

static void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// Handles this thread's messages until `thread` has ended.
static void PumpUntilEnded(HANDLE thread) {
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        PumpMessages();
}

static DWORD WINAPI CreateAndEnd(LPVOID) {
    window = create();
    return window != NULL;
}

static DWORD WINAPI DestroyHere(LPVOID) {
    return (DWORD)destroy();
}

// Runs `body` on a thread of its own while this one handles messages;
// returns its exit code, 0 when it could not run.
static DWORD OnAnotherThread(LPTHREAD_START_ROUTINE body) {
    HANDLE thread = CreateThread(NULL, 0, body, NULL, 0, NULL);
    if (thread == NULL)
        return 0;
    PumpUntilEnded(thread);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

static bool Loaded(const wchar_t* path) {
    return GetModuleHandleW(path) != NULL;
}

// Waits up to 5 s, handling messages, for the library to leave.
static bool Left(const wchar_t* path) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 5000;) {
        if (!Loaded(path))
            return true;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
        PumpMessages();
    }
    return !Loaded(path);
}

static bool Step(char step, HMODULE module) {
    switch (step) {
    case 'C':
        window = create();
        return window != NULL;
    case 'E':
        return OnAnotherThread(CreateAndEnd) == 1;
    case 'D':
        return destroy() == 1;
    case 'd':
        return OnAnotherThread(DestroyHere) == 1;
    case 'K':
        // 0 from a live window, and from one that is gone.
        return SendMessageA(window, UM_CLOSE_HOOK, QUENVALE_CLOSE_GUARD, 0) == 0;
    case 'F':
        return FreeLibrary(module) != FALSE;
    default:
        return false;
    }
}

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ExitWithTheExceptionsCode);
    if (argc < 3)
        return 255;
    std::string folder = argv[1];
    wchar_t path[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, (folder + "\\Quenvale.dll").c_str(), -1, path, MAX_PATH) ==
        0)
        return 254;
    HMODULE module = LoadLibraryW(path);
    if (module == NULL || !FindExports(module, &create, &destroy))
        return 253;
    const char* steps = argv[2];
    bool destroyed = false, unloaded = false;
    for (int n = 0; steps[n] != '\0'; n++) {
        if (!Step(steps[n], module))
            return 10 + n;
        destroyed = destroyed || steps[n] == 'D' || steps[n] == 'd';
        unloaded = unloaded || steps[n] == 'F';
        PumpMessages();
        if (destroyed && unloaded ? !Left(path) : !Loaded(path))
            return 40 + n;
    }
    return 0;
}
