// An INI reader over a text in memory with the contract of
// GetPrivateProfileStringA, for the platform-free tests and the fuzzers:
// section and key names match in any letter case, the first of two equal
// names wins, blanks, tabs, CR, LF, VT, FF and 0x1A around a value are
// trimmed, one pair of surrounding quotes is dropped, and at most size - 1
// characters are copied. The library itself reads through the real call.
#pragma once
#include <stdint.h>
#include <string>

struct IniText {
    std::string text;
};

inline bool IniSameName(const std::string& a, const char* b) {
    size_t n = 0;
    for (; b[n]; n++) {
        if (n >= a.size())
            return false;
        char x = a[n], y = b[n];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return n == a.size();
}

inline std::string IniTrim(const std::string& s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' ||
               c == 0x1a;
    };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        b++;
    while (e > b && blank(s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

inline uint32_t IniRead(void* context, const char* section, const char* key, char* out,
                        uint32_t size) {
    const std::string& text = static_cast<IniText*>(context)->text;
    std::string value;
    bool inSection = false, found = false, sectionSeen = false;
    size_t at = 0;
    while (at <= text.size() && !found) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = IniTrim(text.substr(at, eol - at));
        at = eol + 1;
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            std::string name = IniTrim(line.substr(1, close == std::string::npos ? std::string::npos
                                                                                 : close - 1));
            if (inSection)
                break; // only the first section of that name is read
            inSection = IniSameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection || line.empty() || line[0] == ';')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (IniSameName(IniTrim(line.substr(0, eq)), key)) {
            value = IniTrim(line.substr(eq + 1));
            found = true;
        }
    }
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
        value[value.size() - 1] == value[0])
        value = value.substr(1, value.size() - 2);
    if (size == 0)
        return 0;
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    value.copy(out, n);
    out[n] = '\0';
    return (uint32_t)n;
}
