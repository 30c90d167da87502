// The floor of the service benchmarks: bare readers of our own that do, for
// each report, what the design fixes and nothing of the library's own work.
// A floor reader reads a simulated device with overlapped ReadFile of the
// report's length, then sends the same n + 2 messages across threads to the
// floor window, holding one lock from the first to the last so that the
// reports of all floor readers pass one at a time, as the library's must.
// The floor window's procedure posts one notification to the client on the
// last message of each report, as the hook window's does, and does nothing
// else. What the floor leaves out: the event created and closed for every
// read (the library uses one per read, the floor one for all), the read-event
// lock, the matcher and the window procedure's dispatch.
#pragma once
#include <windows.h>

struct FloorReader {
    HANDLE device;      // the simulated device, opened as binding opens one
    DWORD length;       // bytes asked for by each read: the device's report length
    HANDLE event;       // the one event of all its reads
    WPARAM number;      // the device number, in the high word of each send
    HWND window;        // the floor window it sends to
    bool eventPerRead;  // a new event for every read, as the library has
    volatile LONG stop; // set to end the thread
    HANDLE thread;      // the reader thread; NULL when none
};

// Creates a floor window on this thread. Its notifications go to `client`
// (the last one given to any floor window) with CLIENT_MESSAGE, wParam
// keyBase + the device number of the report and lParam the report's length.
HWND CreateFloorWindow(HWND client, WPARAM keyBase);
// The message of the floor's sends, for a probe of the cost of one send.
UINT FloorMessage();

// Opens simulated device `id` and starts reading it for a floor window;
// false on failure. With eventPerRead the reader creates and closes an
// event for every read, as the library must, and is otherwise the floor.
bool StartFloorReader(FloorReader* reader, int id, DWORD length, WORD number, HWND window,
                      bool eventPerRead);
void StopFloorReader(FloorReader* reader);

#include <string>
#include <vector>
#include "bench_host.h"

// Floor readers one can start at a time.
const int MAX_FLOOR_READERS = 40;

enum ReaderKind { LIBRARY_READERS, FLOOR_READERS, FLOOR_EVENT_PER_READ };

// Whoever reads a benchmark's devices: the library, or floor readers.
struct Readers {
    bool floor;                                  // floor readers, not the library
    BenchService service;                        // the library's
    HWND client;                                 // the floor's client window
    HWND floorWindow;                            // the floor's window
    FloorReader floorReaders[MAX_FLOOR_READERS]; // one per device
    std::vector<int> ids;                        // the devices read
};

// Starts the library with `config` (which names the devices `ids`), or one
// floor reader per device, reading `length` bytes, numbered 1 on and posting
// floorKeyBase + its number; the notifications of either go to `handler`.
// Returns once every device is open; false, with a line on stderr, on
// failure.
bool StartReaders(ReaderKind kind, const std::string& config, const std::vector<int>& ids,
                  DWORD length, WPARAM floorKeyBase, NotificationHandler handler, Readers* readers);
// Stops them and waits until every device is closed.
void StopReaders(Readers* readers);
