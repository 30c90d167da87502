/*
 * quenvale_host.c - loading the service, the client window and its
 * message handling, and the orderly end. See quenvale_host.h.
 */
#include "quenvale_host.h"
#include <stdio.h>
#include "key_events.h"

static const char CLIENT_CLASS[] = "QuenvaleSampleClient";

/* The client window checks this often whether the hook window still
 * exists: nothing tells a client when it goes (a create call in another
 * process closes it, and so does its close box in diagnostic mode). */
enum { WATCH_TIMER = 1, RUN_END_TIMER = 2, WATCH_PERIOD_MS = 250 };

static void PrintLine(const char* line) {
    /* Flushed at once, so the lines appear as the events arrive even when
     * the output is a pipe. */
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static void OnKeyEvent(QuenvaleHost* host, WPARAM keyCode, LPARAM count) {
    char line[128];
    DescribeKeyEvent((WORD)keyCode, (LONG)count, line, sizeof line);
    PrintLine(line);
    InterlockedIncrement(&host->notifications);
}

static void OnTimer(QuenvaleHost* host, WPARAM timer) {
    if (timer == RUN_END_TIMER) {
        PostQuitMessage(0);
    } else if (timer == WATCH_TIMER && !IsWindow(host->hookWindow)) {
        PrintLine("the hook window has gone: another host took over, or it was closed");
        host->hookWindow = NULL;
        PostQuitMessage(0);
    }
}

static LRESULT CALLBACK ClientWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    QuenvaleHost* host = (QuenvaleHost*)GetWindowLongPtrA(window, GWLP_USERDATA);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          (LONG_PTR)((CREATESTRUCTA*)lParam)->lpCreateParams);
        return DefWindowProcA(window, message, wParam, lParam);
    case HOST_KEY_MESSAGE:
        OnKeyEvent(host, wParam, lParam);
        return 0;
    case WM_TIMER:
        OnTimer(host, wParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

static BOOL CreateClientWindow(QuenvaleHost* host) {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = ClientWindowProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = CLIENT_CLASS;
    RegisterClassA(&wc); /* fails harmlessly when already registered */
    /* A message-only window: it receives posted messages and shows nothing. */
    host->clientWindow = CreateWindowExA(0, CLIENT_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                         GetModuleHandleA(NULL), host);
    return host->clientWindow != NULL;
}

/* What the last error of a refused create says (Quenvale.h). A debugger
 * shows the library's own line too: the file and the entry where its list
 * ended, the file that could not be read, or the window that did not
 * close. */
static const char* RefusalReason(DWORD error) {
#define REFUSAL_CASE(code, cause)                                                                  \
    case code:                                                                                     \
        return cause;
    switch (error) {
        QUENVALE_CREATE_REFUSALS(REFUSAL_CASE)
    default:
        return "the system refused the window";
    }
#undef REFUSAL_CASE
}

BOOL HostStart(QuenvaleHost* host, const char* libraryPath) {
    ZeroMemory(host, sizeof *host);
    host->library = LoadLibraryA(libraryPath);
    if (host->library == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", libraryPath, GetLastError());
        return FALSE;
    }
    /* GetProcAddress gives a function pointer of another type. A cast
     * through void* is no conversion that ISO C knows (-pedantic warns), and
     * a direct one warns under -Wextra (-Wcast-function-type); void (*)(void)
     * is the generic function type that neither warns about. */
    host->create = (QuenvaleCreateWindowFn)(void (*)(void))GetProcAddress(host->library,
                                                                          "Quenvale_CreateWindow");
    host->destroy = (QuenvaleDestroyWindowFn)(void (*)(void))GetProcAddress(
        host->library, "Quenvale_DestroyWindow");
    if (host->create == NULL || host->destroy == NULL) {
        fprintf(stderr, "%s lacks the Quenvale exports\n", libraryPath);
        return FALSE;
    }
    /* This thread owns the window from here on and must keep pumping. */
    host->hookWindow = host->create();
    if (host->hookWindow == NULL) {
        DWORD error = GetLastError();
        fprintf(stderr, "Quenvale_CreateWindow failed beside %s: %s (error %lu%s)\n", libraryPath,
                RefusalReason(error), error,
                error == QUENVALE_ERROR_NO_KEY_DEFINITION || error == QUENVALE_ERROR_NO_DEVICE_ENTRY
                    ? "; \"qvtool check\" explains it"
                    : "");
        return FALSE;
    }
    if (!CreateClientWindow(host)) {
        fprintf(stderr, "cannot create the client window\n");
        return FALSE;
    }
    /* Refused while another live client is registered. */
    if (SendMessageA(host->hookWindow, UM_REGISTER_CLIENT, (WPARAM)host->clientWindow,
                     HOST_KEY_MESSAGE) != 1) {
        fprintf(stderr, "another client is registered with the hook window\n");
        return FALSE;
    }
    SendMessageA(host->hookWindow, UM_ENABLE_NOTIFY, 1, 0);
    SetTimer(host->clientWindow, WATCH_TIMER, WATCH_PERIOD_MS, NULL);
    return TRUE;
}

void HostRun(QuenvaleHost* host, DWORD timeoutMs) {
    MSG msg;
    if (timeoutMs != INFINITE)
        SetTimer(host->clientWindow, RUN_END_TIMER, timeoutMs, NULL);
    /* GetMessageA also handles the reports that the service's reader
     * threads send to the hook window: they wait until this thread takes
     * them. */
    while (GetMessageA(&msg, NULL, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(host->clientWindow, RUN_END_TIMER);
}

void HostStop(QuenvaleHost* host) {
    if (host->hookWindow != NULL && IsWindow(host->hookWindow) && host->clientWindow != NULL)
        SendMessageA(host->hookWindow, UM_UNREGISTER_CLIENT, (WPARAM)host->clientWindow, 0);
    /* Stops the readers and closes the devices; harmless when the window
     * has gone already. Always before the DLL is unloaded. */
    if (host->destroy != NULL)
        host->destroy();
    host->hookWindow = NULL;
    if (host->clientWindow != NULL) {
        DestroyWindow(host->clientWindow);
        host->clientWindow = NULL;
    }
    if (host->library != NULL) {
        FreeLibrary(host->library);
        host->library = NULL;
    }
    host->create = NULL;
    host->destroy = NULL;
}
