// The argument string and the setup command line; see command_line.h.
#include "command_line.h"
#include "../common/text.h"

const char* FindArgumentString(const char* commandLine, LeadByteTest isLeadByte) {
    // Unsigned, so that bytes from 0x80 up compare above the blank; where char is signed they
    // would end an unquoted name early.
    const unsigned char* p = (const unsigned char*)commandLine;
    if (*p == '"') {
        p++;
        while (*p != '\0' && *p != '"') {
            // Steps over a trail byte untested, unless it is the terminator, which must still end
            // the loop.
            if (isLeadByte != nullptr && isLeadByte(*p) && p[1] != '\0')
                p++;
            p++;
        }
        if (*p == '"')
            p++;
    } else {
        while (*p > ' ')
            p++;
    }
    while (*p != '\0' && *p <= ' ')
        p++;
    return (const char*)p;
}

bool ComposeCommandLine(char* buffer, size_t size, const char* setupPath, const char* arguments) {
    if (CopyText(buffer, size, "\"") && AppendText(buffer, size, setupPath) &&
        AppendText(buffer, size, "\" ") && AppendText(buffer, size, arguments))
        return true;
    // A size of 0 leaves no room even for the terminator.
    if (size != 0)
        buffer[0] = '\0';
    return false;
}
