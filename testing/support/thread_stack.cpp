#include "thread_stack.h"
#include <string.h>

static const BYTE STACK_PATTERN = 0xA5;
// Left untouched below the stack pointer at the mark: what the suspended
// thread's own frames may still use there (Wine's suspend handler, say).
static const SIZE_T STACK_SAFETY = 1024;

static bool Suspend(HANDLE thread, BYTE** sp) {
    if (SuspendThread(thread) == (DWORD)-1)
        return false;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    if (!GetThreadContext(thread, &context)) {
        ResumeThread(thread);
        return false;
    }
#ifdef _WIN64
    *sp = (BYTE*)context.Rsp;
#else
    *sp = (BYTE*)context.Esp;
#endif
    return true;
}

// The committed, unguarded region of the stack that holds `address`.
static bool UsableRegion(BYTE* address, void* allocation, MEMORY_BASIC_INFORMATION* m) {
    return VirtualQuery(address, m, sizeof *m) == sizeof *m && m->AllocationBase == allocation &&
           m->State == MEM_COMMIT && (m->Protect & PAGE_GUARD) == 0;
}

bool MarkStack(DWORD threadId, StackMark* mark) {
    *mark = StackMark();
    mark->thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, threadId);
    BYTE* sp = NULL;
    if (mark->thread == NULL || !Suspend(mark->thread, &sp)) {
        if (mark->thread != NULL)
            CloseHandle(mark->thread);
        mark->thread = NULL;
        return false;
    }
    MEMORY_BASIC_INFORMATION m;
    bool ok = VirtualQuery(sp, &m, sizeof m) == sizeof m;
    void* allocation = ok ? m.AllocationBase : NULL;
    for (BYTE* p = (BYTE*)allocation;
         ok && VirtualQuery(p, &m, sizeof m) == sizeof m && m.AllocationBase == allocation;
         p = (BYTE*)m.BaseAddress + m.RegionSize)
        mark->top = (BYTE*)m.BaseAddress + m.RegionSize;
    mark->reserved = (SIZE_T)(mark->top - (BYTE*)allocation);
    // The committed part below the stack pointer may be several regions
    // (pages that differ in some attribute); the mark goes down through all.
    BYTE* low = sp;
    while (ok && UsableRegion(low - 1, allocation, &m))
        low = (BYTE*)m.BaseAddress;
    ok = ok && low + STACK_SAFETY < sp;
    if (ok) {
        mark->low = low;
        mark->high = sp - STACK_SAFETY;
        memset(mark->low, STACK_PATTERN, (size_t)(mark->high - mark->low));
    }
    ResumeThread(mark->thread);
    if (!ok) {
        CloseHandle(mark->thread);
        mark->thread = NULL;
    }
    return ok;
}

SIZE_T DeepestStackUse(StackMark* mark) {
    BYTE* sp = NULL;
    if (mark->thread == NULL || !Suspend(mark->thread, &sp)) {
        if (mark->thread != NULL)
            CloseHandle(mark->thread);
        mark->thread = NULL;
        return 0;
    }
    BYTE* deepest = mark->high;
    for (BYTE* p = mark->low; p < mark->high; p++) {
        if (*p != STACK_PATTERN) {
            deepest = p;
            break;
        }
    }
    // Windows commits a stack as it grows: pages committed below the marked
    // ones since the mark were reached too.
    MEMORY_BASIC_INFORMATION m;
    void* allocation = VirtualQuery(mark->low, &m, sizeof m) == sizeof m ? m.AllocationBase : NULL;
    if (deepest == mark->low) {
        while (UsableRegion(deepest - 1, allocation, &m))
            deepest = (BYTE*)m.BaseAddress;
    }
    if (deepest == mark->high)
        deepest = mark->high + STACK_SAFETY; // the stack pointer at the mark
    if (sp < deepest)
        deepest = sp;
    ResumeThread(mark->thread);
    CloseHandle(mark->thread);
    mark->thread = NULL;
    return (SIZE_T)(mark->top - deepest);
}
