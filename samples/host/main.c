/*
 * main.c - the sample host: serves the key events of the devices that
 * Quenvale.CFG describes and prints one line per event.
 *
 *   sample_host [path\to\Quenvale.dll [seconds]]
 *
 * Without a path it loads the Quenvale.dll beside itself. It ends after the
 * given seconds, or when the hook window goes away.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "quenvale_host.h"

/* Quenvale.dll in the folder of this program. */
static void DefaultLibraryPath(char* path, DWORD size) {
    DWORD n = GetModuleFileNameA(NULL, path, size);
    char* slash;
    if (n == 0 || n >= size) {
        path[0] = '\0';
        return;
    }
    slash = strrchr(path, '\\');
    if (slash != NULL && (size_t)(slash + 1 - path) + sizeof "Quenvale.dll" <= size)
        strcpy(slash + 1, "Quenvale.dll");
    else
        path[0] = '\0';
}

int main(int argc, char** argv) {
    char defaultPath[MAX_PATH];
    const char* libraryPath = argv[1];
    DWORD timeoutMs = INFINITE;
    QuenvaleHost host;
    BOOL started;

    if (argc < 2) {
        DefaultLibraryPath(defaultPath, sizeof defaultPath);
        libraryPath = defaultPath;
    }
    if (argc >= 3)
        timeoutMs = (DWORD)strtoul(argv[2], NULL, 10) * 1000;

    started = HostStart(&host, libraryPath);
    if (started) {
        printf("serving key events from %s\n", libraryPath);
        fflush(stdout);
        HostRun(&host, timeoutMs);
    }
    HostStop(&host);
    return started ? 0 : 1;
}
