// The bytes of a UTF-16 text file with its byte-order mark, the form in
// which the platform's INI reader takes a Unicode INF or configuration
// file. Header only; the text is given wide (16-bit units on Windows).
#pragma once
#include <string>

inline std::string Utf16File(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)((c >> 8) & 0xFF);
    }
    return bytes;
}
