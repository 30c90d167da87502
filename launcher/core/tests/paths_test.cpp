/*
 * Checks the derivation of the INF path and the base folder against fixed examples, then at the
 * buffer limit, and the character search beneath it on its own. The buffers hold
 * LAUNCHER_TEXT_SIZE characters, 260 with the terminator, as the launcher's texts do. Failing rows
 * expect empty outputs, not just a false result.
 */
#include <gtest/gtest.h>
#include <string>
#include "paths.h"
#include "setup_keys.h"

namespace {

struct Row {
    const char* name;
    std::wstring modulePath;
    bool ok;
    // D:/Install/launcher.exe has a dot but still fails, as a forward slash is not taken for a
    // backslash, and then the INF path is empty as well.
    std::wstring infPath, baseFolder;
} const Rows[] = {
    {"plain", L"D:\\Install\\launcher.exe", true, L"D:\\Install\\launcher.inf", L"D:\\Install\\"},
    {"dot in folder, none in name", L"D:\\My.Folder\\launcher", true, L"D:\\My.inf",
     L"D:\\My.Folder\\"},
    {"two dots", L"C:\\a\\b.c.exe", true, L"C:\\a\\b.c.inf", L"C:\\a\\"},
    {"trailing dot", L"C:\\a\\setup.", true, L"C:\\a\\setup.inf", L"C:\\a\\"},
    {"blanks", L"D:\\My Install\\launcher.exe", true, L"D:\\My Install\\launcher.inf",
     L"D:\\My Install\\"},
    {"root", L"C:\\l.exe", true, L"C:\\l.inf", L"C:\\"},
    {"UNC", L"\\\\host\\share\\l.exe", true, L"\\\\host\\share\\l.inf", L"\\\\host\\share\\"},
    {"no dot", L"D:\\Install\\launcher", false, L"", L""},
    {"no backslash", L"launcher.exe", false, L"", L""},
    {"slash only", L"D:/Install/launcher.exe", false, L"", L""},
    {"empty", L"", false, L"", L""},
    {"Cyrillic folder", L"C:\\Users\\\x414\x43C\x438\x442\x440\x438\x439\\l.exe", true,
     L"C:\\Users\\\x414\x43C\x438\x442\x440\x438\x439\\l.inf",
     L"C:\\Users\\\x414\x43C\x438\x442\x440\x438\x439\\"},
    // U+8868 is 0x95 0x5C in code page 932: in wide text one character, never
    // a backslash. So is U+5C5C, whose both bytes are those of a backslash.
    {"trail byte of a backslash", L"C:\\dir\\\x8868.exe", true, L"C:\\dir\\\x8868.inf",
     L"C:\\dir\\"},
    {"both bytes of a backslash", L"C:\\d\x5C5C.e\x5C5C", true, L"C:\\d\x5C5C.inf", L"C:\\"},
};

TEST(OwnPaths, Derivation) {
    for (const Row& r : Rows) {
        // The old contents make an output that was left unwritten show up as a mismatch.
        wchar_t infPath[LAUNCHER_TEXT_SIZE] = L"old";
        wchar_t baseFolder[LAUNCHER_TEXT_SIZE] = L"old";
        EXPECT_EQ(r.ok, DeriveOwnPaths(r.modulePath.c_str(), infPath, LAUNCHER_TEXT_SIZE,
                                       baseFolder, LAUNCHER_TEXT_SIZE))
            << r.name;
        EXPECT_EQ(r.infPath, infPath) << r.name;
        EXPECT_EQ(r.baseFolder, baseFolder) << r.name;
    }
}

TEST(OwnPaths, LengthBounds) {
    // A 259-character module path fits; an INF path that would grow past
    // 259 characters (an extension shorter than "inf") does not. The bounds
    // count characters, Cyrillic ones as one each.
    struct Bound {
        const char* name;
        // The length is 3 for the drive and backslash, then the run, then the extension. A run of
        // 252 with .exe makes 259, and so does its INF path. A run of 253 with .ex is 259 as well,
        // but "inf" makes it 260, one too many beside the terminator; 252 with .e grows from 257
        // to just 259.
        std::wstring modulePath;
        bool ok;
    } bounds[] = {
        {"259 characters", L"C:\\" + std::wstring(252, 'd') + L".exe", true},
        {"an INF path of 260", L"C:\\" + std::wstring(253, 'd') + L".ex", false},
        {"named .inf already", L"C:\\" + std::wstring(252, 'd') + L".inf", true},
        {"an INF path of 259", L"C:\\" + std::wstring(252, 'd') + L".e", true},
        {"259 with Cyrillic", L"C:\\" + std::wstring(252, L'\x434') + L".exe", true},
        {"an INF path of 260 with Cyrillic", L"C:\\" + std::wstring(253, L'\x434') + L".ex", false},
    };
    for (const Bound& b : bounds) {
        // Left without contents: DeriveOwnPaths terminates both texts whenever the sizes are not
        // 0, so they can be read after a failure too.
        wchar_t infPath[LAUNCHER_TEXT_SIZE];
        wchar_t baseFolder[LAUNCHER_TEXT_SIZE];
        EXPECT_EQ(b.ok, DeriveOwnPaths(b.modulePath.c_str(), infPath, LAUNCHER_TEXT_SIZE,
                                       baseFolder, LAUNCHER_TEXT_SIZE))
            << b.name;
        EXPECT_EQ(b.ok ? L"C:\\" : L"", std::wstring(baseFolder)) << b.name;
    }
}

TEST(OwnPaths, FindLastChar) {
    EXPECT_EQ(-1, FindLastChar(L"", L'.'));
    // Positions count from 0, and of the dots at 1 and 3 the later one wins.
    EXPECT_EQ(3, FindLastChar(L"a.b.c", L'.'));
    EXPECT_EQ(-1, FindLastChar(L"\x8868\x5C5C\x022E", L'\\')); // no low byte counts
    EXPECT_EQ(1, FindLastChar(L"\x8868\\\x5C5C", L'\\'));
}

} // namespace
