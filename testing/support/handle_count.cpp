// The process's handle count (handle_count.h).
#include "handle_count.h"
#include <vector>

namespace {

const ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
const LONG STATUS_INFO_LENGTH_MISMATCH = (LONG)0xC0000004;

struct HandleEntry {
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

typedef LONG(WINAPI* QueryFunction)(ULONG, PVOID, ULONG, PULONG);

DWORD CountInSystemTable() {
    QueryFunction query = (QueryFunction)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                               "NtQuerySystemInformation");
    if (query == NULL)
        return 0;
    std::vector<BYTE> table(1 << 20);
    ULONG length = 0;
    LONG status;
    while ((status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, table.data(), (ULONG)table.size(),
                           &length)) == STATUS_INFO_LENGTH_MISMATCH &&
           table.size() < (64u << 20))
        table.resize(table.size() * 2);
    if (status != 0)
        return 0;
    ULONG_PTR entries = *(const ULONG_PTR*)table.data();
    const HandleEntry* entry = (const HandleEntry*)(table.data() + 2 * sizeof(ULONG_PTR));
    DWORD own = 0;
    for (ULONG_PTR i = 0; i < entries; i++)
        own += entry[i].processId == GetCurrentProcessId();
    return own;
}

} // namespace

DWORD OwnHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    return CountInSystemTable();
}
