/*
 * Runs an action inside a blocking call of the thread that owns a window, and sends hand-built
 * device and power broadcasts. InsideAStop stores the action in the shared doorAction, and a
 * helper thread sends doorMessage to the door. DoorProc then runs the action on the door's own
 * thread, as soon as that thread handles sent messages.
 */
#include "stop_door.h"
#include <dbt.h>
#include <string.h>
#include <vector>

const UINT doorMessage = WM_APP + 50;
std::function<void()> doorAction;

LRESULT CALLBACK DoorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == doorMessage) {
        if (doorAction)
            doorAction();
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI KnockAtTheDoor(LPVOID p) {
    Knock* k = (Knock*)p;
    SetEvent(k->sending);
    return (DWORD)SendMessageA(k->door, doorMessage, 0, 0);
}

bool WaitForASend(DWORD timeoutMs) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(2)) {
        // The high word tells what is in the queue now, and asking for it dispatches nothing, so
        // the send found here stays pending for the stop.
        if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)
            return true;
    }
    return false;
}

bool InsideAStop(HWND door, std::function<void()> stop, std::function<void()> inside) {
    if (!WaitForASend(5000))
        return false;
    bool ran = false;
    doorAction = [&]() {
        inside();
        ran = true;
    };
    // The helper thread reads this local through a pointer, which is why it is waited for before
    // the return.
    Knock k = {door, CreateEventA(NULL, TRUE, FALSE, NULL)};
    HANDLE knock = CreateThread(NULL, 0, KnockAtTheDoor, &k, 0, NULL);
    WaitForSingleObject(k.sending, 5000);
    Sleep(50); // from the event to the queued send
    stop();
    WaitForSingleObject(knock, 5000);
    CloseHandle(knock);
    CloseHandle(k.sending);
    // The action refers to locals of this call, so it must not outlive it.
    doorAction = nullptr;
    return ran;
}

LRESULT SendArrival(HWND hook, const std::string& interfacePath) {
    // The structure already holds one character of the name, which makes room for the terminator:
    // a path of 10 characters adds 10 bytes and copies 11.
    std::vector<char> buffer(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + interfacePath.size());
    auto* b = (DEV_BROADCAST_DEVICEINTERFACE_A*)buffer.data();
    b->dbcc_size = (DWORD)buffer.size();
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(b->dbcc_name, interfacePath.c_str(), interfacePath.size() + 1);
    return SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, (LPARAM)b);
}

LRESULT SendRemoval(HWND hook, HANDLE deviceHandle) {
    DEV_BROADCAST_HANDLE b = {};
    b.dbch_size = sizeof b;
    b.dbch_devicetype = DBT_DEVTYP_HANDLE;
    b.dbch_handle = deviceHandle;
    return SendMessageA(hook, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, (LPARAM)&b);
}

LRESULT SendPower(HWND hook, WPARAM powerEvent) {
    return SendMessageA(hook, WM_POWERBROADCAST, powerEvent, 0);
}
