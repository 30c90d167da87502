// A host process for the tests of a refused create: loads the Quenvale.dll
// of the folder named by argv[1], calls the create export once with the
// last error set to 0xDEADBEEF before, destroys a window it got, and exits
// with the last error that the call left. argv[2] prepares the call:
//   plain        nothing more;
//   class-taken  a window class of the hook window's name is registered for
//                the module's address between an unload and a reload, so
//                that the library's own registration at load fails;
//   hook-refuses a CBT hook of this thread refuses every window;
//   lock-after NAME N
//                the DLL's import of GetPrivateProfileStringW goes through a
//                wrapper that opens Quenvale.CFG without sharing, as an
//                editor saving it would, right after the N-th read of the
//                key NAME has returned, and holds it to the end;
//   empty-after NAME N
//                likewise, but the wrapper empties the file then;
//   denied       the DLL's imports answer as for a file whose reading the
//                system denies: every profile read gives its default with
//                ERROR_ACCESS_DENIED, and opening Quenvale.CFG fails so.
// Exit codes above 0xFFFF0000 say that the preparation failed.
#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "support/hosted_exports.h"
#include "support/import_table.h"

static const DWORD NOT_LOADED = 0xFFFF0001;
static const DWORD NO_EXPORTS = 0xFFFF0002;
static const DWORD MOVED = 0xFFFF0003;
static const DWORD NOT_PREPARED = 0xFFFF0004;

static LRESULT CALLBACK RefuseEveryWindow(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND)
        return 1;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

typedef DWORD(WINAPI* ReadStringFn)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, DWORD, LPCWSTR);
typedef UINT(WINAPI* ReadIntFn)(LPCWSTR, LPCWSTR, INT, LPCWSTR);
typedef HANDLE(WINAPI* CreateFileFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                                     HANDLE);

static ReadStringFn realReadString;
static CreateFileFn realCreateFile;

// lock-after and empty-after: the key whose read is followed by the
// change, the reads of it still to come before it, whether the change
// empties the file (else it locks it), and the handle that did it.
static wchar_t changeAfterKey[64];
static int readsBeforeChange;
static bool emptyTheFile;
static bool changeTried;
static HANDLE changeHandle = INVALID_HANDLE_VALUE;

static DWORD WINAPI ReadThenChange(LPCWSTR section, LPCWSTR key, LPCWSTR fallback, LPWSTR out,
                                   DWORD size, LPCWSTR file) {
    DWORD length = realReadString(section, key, fallback, out, size, file);
    DWORD error = GetLastError();
    if (key != NULL && !changeTried && lstrcmpiW(key, changeAfterKey) == 0 &&
        --readsBeforeChange == 0) {
        changeTried = true;
        changeHandle = realCreateFile(file, GENERIC_READ | GENERIC_WRITE, 0, NULL,
                                      emptyTheFile ? TRUNCATE_EXISTING : OPEN_EXISTING, 0, NULL);
        if (emptyTheFile && changeHandle != INVALID_HANDLE_VALUE) {
            CloseHandle(changeHandle);
            changeHandle = NULL;
        }
    }
    SetLastError(error);
    return length;
}

static bool NamesTheConfiguration(LPCWSTR name) {
    static const wchar_t suffix[] = L"\\Quenvale.CFG";
    size_t length = name != NULL ? wcslen(name) : 0, n = wcslen(suffix);
    return length >= n && lstrcmpiW(name + length - n, suffix) == 0;
}

static DWORD WINAPI DeniedReadString(LPCWSTR, LPCWSTR, LPCWSTR fallback, LPWSTR out, DWORD size,
                                     LPCWSTR) {
    DWORD length = 0;
    if (size > 0) {
        for (; fallback != NULL && fallback[length] != 0 && length + 1 < size; length++)
            out[length] = fallback[length];
        out[length] = 0;
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return length;
}

static UINT WINAPI DeniedReadInt(LPCWSTR, LPCWSTR, INT fallback, LPCWSTR) {
    SetLastError(ERROR_ACCESS_DENIED);
    return (UINT)fallback;
}

static HANDLE WINAPI DeniedCreateFile(LPCWSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                      DWORD flags, HANDLE templateFile) {
    if (!NamesTheConfiguration(name))
        return realCreateFile(name, access, share, security, disposition, flags, templateFile);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

static bool PatchKernel32(HMODULE module, const char* function, void* replacement, void** real) {
    void* previous = PatchImport(module, "kernel32.dll", function, replacement);
    if (real != NULL)
        *real = previous;
    return previous != NULL;
}

int main(int argc, char** argv) {
    if (argc < 3)
        return (int)NOT_PREPARED;
    std::string path = std::string(argv[1]) + "\\Quenvale.dll";
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == NULL)
        return (int)NOT_LOADED;
    if (strcmp(argv[2], "class-taken") == 0) {
        // The DLL unregisters its class when it unloads; a class of the same
        // name and instance registered meanwhile makes its next load's
        // registration fail. The reload lands on the same address, the
        // DLL's preferred one.
        HMODULE first = module;
        FreeLibrary(module);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = first;
        wc.lpszClassName = QUENVALE_WINDOW_CLASS;
        if (RegisterClassA(&wc) == 0)
            return (int)NOT_PREPARED;
        module = LoadLibraryA(path.c_str());
        if (module != first)
            return (int)MOVED;
    } else if (strcmp(argv[2], "hook-refuses") == 0) {
        if (SetWindowsHookExA(WH_CBT, RefuseEveryWindow, NULL, GetCurrentThreadId()) == NULL)
            return (int)NOT_PREPARED;
    } else if (strcmp(argv[2], "lock-after") == 0 || strcmp(argv[2], "empty-after") == 0) {
        if (argc < 5 || MultiByteToWideChar(CP_ACP, 0, argv[3], -1, changeAfterKey, 64) == 0)
            return (int)NOT_PREPARED;
        readsBeforeChange = atoi(argv[4]);
        emptyTheFile = strcmp(argv[2], "empty-after") == 0;
        realCreateFile = CreateFileW;
        if (!PatchKernel32(module, "GetPrivateProfileStringW", (void*)ReadThenChange,
                           (void**)&realReadString))
            return (int)NOT_PREPARED;
    } else if (strcmp(argv[2], "denied") == 0) {
        if (!PatchKernel32(module, "GetPrivateProfileStringW", (void*)DeniedReadString, NULL) ||
            !PatchKernel32(module, "GetPrivateProfileIntW", (void*)DeniedReadInt, NULL))
            return (int)NOT_PREPARED;
        // A DLL that never opens the file itself imports no CreateFileW.
        PatchKernel32(module, "CreateFileW", (void*)DeniedCreateFile, (void**)&realCreateFile);
    } else if (strcmp(argv[2], "plain") != 0) {
        return (int)NOT_PREPARED;
    }
    QuenvaleCreateWindowFn create;
    QuenvaleDestroyWindowFn destroy;
    if (!FindExports(module, &create, &destroy))
        return (int)NO_EXPORTS;
    SetLastError(0xDEADBEEF);
    HWND window = create();
    DWORD error = GetLastError();
    if (window != NULL)
        destroy();
    if (changeTried && changeHandle == INVALID_HANDLE_VALUE)
        return (int)NOT_PREPARED;
    if (changeHandle != INVALID_HANDLE_VALUE && changeHandle != NULL)
        CloseHandle(changeHandle);
    return (int)error;
}
