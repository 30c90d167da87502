/* A host of the archive's Quenvale.h as a host developer compiles it: as C
 * and as C++, with UNICODE and without. It checks at compile time the
 * version it was built for (EXPECTED_MAJOR, _MINOR and _PATCH, given by
 * the test) and the message names; at run time it creates the hook window
 * and finds it by the class name in each of its three forms, and prints
 * the version. Ends with 0 when all of that worked.
 *
 * With HOST_OWN_UM_NAMES the host has a macro of its own named like one of
 * the unprefixed messages, and asks the header to leave those names out. */
#ifdef HOST_OWN_UM_NAMES
#define UM_REGISTER_CLIENT 0x7001
#define QUENVALE_NO_UNPREFIXED_NAMES
#endif
#include <stdio.h>
#include <windows.h>
#include "Quenvale.h"

#if QUENVALE_VERSION_MAJOR != EXPECTED_MAJOR || QUENVALE_VERSION_MINOR != EXPECTED_MINOR ||        \
    QUENVALE_VERSION_PATCH != EXPECTED_PATCH
#error the header's version is not the release's
#endif

/* Each prefixed message has the value of the message documented. */
typedef char prefixed_values
    [(QUENVALE_UM_REGISTER_CLIENT == WM_USER && QUENVALE_UM_UNREGISTER_CLIENT == WM_USER + 1 &&
      QUENVALE_UM_ENABLE_NOTIFY == WM_USER + 2 && QUENVALE_UM_CLOSE_HOOK == WM_USER + 3 &&
      QUENVALE_UM_RESCAN_DEVICES == WM_USER + 100 && QUENVALE_UM_REPORT_DATA == WM_USER + 101)
         ? 1
         : -1];
#ifdef HOST_OWN_UM_NAMES
typedef char own_name_kept[UM_REGISTER_CLIENT == 0x7001 ? 1 : -1];
#else
typedef char unprefixed_names[(UM_REGISTER_CLIENT == QUENVALE_UM_REGISTER_CLIENT &&
                               UM_UNREGISTER_CLIENT == QUENVALE_UM_UNREGISTER_CLIENT &&
                               UM_ENABLE_NOTIFY == QUENVALE_UM_ENABLE_NOTIFY &&
                               UM_CLOSE_HOOK == QUENVALE_UM_CLOSE_HOOK &&
                               UM_RESCAN_DEVICES == QUENVALE_UM_RESCAN_DEVICES &&
                               UM_REPORT_DATA == QUENVALE_UM_REPORT_DATA)
                                  ? 1
                                  : -1];
#endif

int main(void) {
    HWND window = Quenvale_CreateWindow();
    HWND byText, byNarrow, byWide;

    if (window == NULL) {
        printf("no hook window\n");
        return 1;
    }
    byText = FindWindow(QUENVALE_WINDOW_CLASS, NULL);
    byNarrow = FindWindowA(QUENVALE_WINDOW_CLASSA, NULL);
    byWide = FindWindowW(QUENVALE_WINDOW_CLASSW, NULL);
    Quenvale_DestroyWindow();
    printf("version %s %d.%d.%d\n", QUENVALE_VERSION_STRING, QUENVALE_VERSION_MAJOR,
           QUENVALE_VERSION_MINOR, QUENVALE_VERSION_PATCH);
    if (byText != window || byNarrow != window || byWide != window) {
        printf("the class names find %p, %p and %p, not the hook window %p\n", (void*)byText,
               (void*)byNarrow, (void*)byWide, (void*)window);
        return 2;
    }
    printf("hook window found by each class name\n");
    return 0;
}
