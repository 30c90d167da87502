// The two memory functions that the compiler may call for block copies and
// zeroing (ZeroMemory is memset), since launcher.exe links no C runtime.
// Built with -fno-tree-loop-distribute-patterns so that these loops are not
// turned back into calls of themselves.
#include <stddef.h>

extern "C" void* memset(void* target, int value, size_t count) {
    unsigned char* p = (unsigned char*)target;
    while (count-- != 0)
        *p++ = (unsigned char)value;
    return target;
}

extern "C" void* memcpy(void* target, const void* source, size_t count) {
    unsigned char* p = (unsigned char*)target;
    const unsigned char* q = (const unsigned char*)source;
    while (count-- != 0)
        *p++ = *q++;
    return target;
}
