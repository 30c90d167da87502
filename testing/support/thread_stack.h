// How deep another thread of this process has gone into its stack: the part
// of the stack below where it stands is filled with a pattern while the
// thread is suspended, and later the lowest byte that no longer holds the
// pattern shows how far down the thread's work went in between.
#pragma once
#include <windows.h>

struct StackMark {
    HANDLE thread;   // the marked thread, opened for suspending and its context
    BYTE* low;       // lowest byte filled with the pattern
    BYTE* high;      // end of the filled bytes, a little below the stack pointer at the mark
    BYTE* top;       // upper end of the thread's stack
    SIZE_T reserved; // address space of the whole stack, guard pages included
};

// Fills the unused committed part of thread `threadId`'s stack; false when
// the thread cannot be suspended or its stack not found.
bool MarkStack(DWORD threadId, StackMark* mark);
// Bytes of the stack, from its upper end down, that the thread has used at
// its deepest since the mark (at least its depth at the mark); 0 on
// failure. Closes the mark's thread handle.
SIZE_T DeepestStackUse(StackMark* mark);
