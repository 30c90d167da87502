/* The round trip that both MSVC-ABI hosts run (host_service.h). */
#include <windows.h>
#include "host_service.h"

int RunService(QuenvaleCreateWindowFn create, QuenvaleDestroyWindowFn destroy) {
    HWND window = create();

    if (window == NULL)
        return 1;
    if (FindWindowA(QUENVALE_WINDOW_CLASS, NULL) != window)
        return 2;
    /* A client's first message: the hook window answers on this thread. */
    if (SendMessageA(window, UM_ENABLE_NOTIFY, 0, 0) != 1)
        return 3;
    if (destroy() != 1)
        return 4;
    if (FindWindowA(QUENVALE_WINDOW_CLASS, NULL) != NULL)
        return 5;
    return 0;
}
