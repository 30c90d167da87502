/*
 * Checks how an INF path and a base folder are derived from a module path, and the byte search
 * that can pass over trail bytes. One table drives the derivation test, and a second, built inside
 * its own test, probes lengths at the buffer limit. The two lead-byte tests are fixed functions,
 * so no result depends on the code page of the machine.
 */
#include <gtest/gtest.h>
#include <string>
#include "paths.h"
#include "setup_keys.h"

namespace {

// Lead bytes of code page 932, whose trail bytes include 0x5C.
bool ShiftJisLead(unsigned char b) {
    // 0xA0 to 0xDF between the ranges are not lead bytes; 0x95, used in the rows below, falls in
    // the first range.
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A made-up code page whose trail bytes may be "." too.
bool AnyHighLead(unsigned char b) {
    return b >= 0x80;
}

struct Row {
    const char* name;
    std::string modulePath;
    // With nullptr every byte counts as a character of its own.
    LeadByteTest lead;
    bool ok;
    // The INF path is cut at the last dot of the whole path, even one in a folder name:
    // D:\My.Folder\launcher gives D:\My.inf, while the base folder still ends at the last
    // backslash. Both are empty when ok is false.
    std::string infPath, baseFolder;
} const Rows[] = {
    {"plain", "D:\\Install\\launcher.exe", nullptr, true, "D:\\Install\\launcher.inf",
     "D:\\Install\\"},
    {"dot in folder, none in name", "D:\\My.Folder\\launcher", nullptr, true, "D:\\My.inf",
     "D:\\My.Folder\\"},
    {"two dots", "C:\\a\\b.c.exe", nullptr, true, "C:\\a\\b.c.inf", "C:\\a\\"},
    {"trailing dot", "C:\\a\\setup.", nullptr, true, "C:\\a\\setup.inf", "C:\\a\\"},
    {"blanks", "D:\\My Install\\launcher.exe", nullptr, true, "D:\\My Install\\launcher.inf",
     "D:\\My Install\\"},
    {"root", "C:\\l.exe", nullptr, true, "C:\\l.inf", "C:\\"},
    {"UNC", "\\\\host\\share\\l.exe", nullptr, true, "\\\\host\\share\\l.inf", "\\\\host\\share\\"},
    {"no dot", "D:\\Install\\launcher", nullptr, false, "", ""},
    {"no backslash", "launcher.exe", nullptr, false, "", ""},
    {"slash only", "D:/Install/launcher.exe", nullptr, false, "", ""},
    {"empty", "", nullptr, false, "", ""},
    // "\x95\x5C" is one character of code page 932, not a backslash.
    {"trail backslash, lead test", "C:\\dir\\\x95\x5C.exe", ShiftJisLead, true,
     "C:\\dir\\\x95\x5C.inf", "C:\\dir\\"},
    {"trail backslash, single-byte", "C:\\dir\\\x95\x5C.exe", nullptr, true,
     "C:\\dir\\\x95\x5C.inf", "C:\\dir\\\x95\\"},
    {"only backslash is a trail byte", "C:\x95\x5Cx.exe", ShiftJisLead, false, "", ""},
    {"trail dot", "C:\\a.b\\x\x81.", AnyHighLead, true, "C:\\a.inf", "C:\\a.b\\"},
    {"trail dot, single-byte", "C:\\a.b\\x\x81.", nullptr, true, "C:\\a.b\\x\x81.inf", "C:\\a.b\\"},
    {"lead byte at the end", "C:\\a\\b.\x81", ShiftJisLead, true, "C:\\a\\b.inf", "C:\\a\\"},
};

TEST(OwnPaths, Derivation) {
    for (const Row& r : Rows) {
        // The old text shows that a refused path empties both buffers instead of leaving them as
        // they were.
        char infPath[LAUNCHER_TEXT_SIZE] = "old";
        char baseFolder[LAUNCHER_TEXT_SIZE] = "old";
        EXPECT_EQ(r.ok, DeriveOwnPaths(r.modulePath.c_str(), r.lead, infPath, sizeof infPath,
                                       baseFolder, sizeof baseFolder))
            << r.name;
        EXPECT_EQ(r.infPath, infPath) << r.name;
        EXPECT_EQ(r.baseFolder, baseFolder) << r.name;
    }
}

TEST(OwnPaths, LengthBounds) {
    // A 259-character module path fits; an INF path that would grow past
    // 259 characters (an extension shorter than "inf") does not.
    struct Bound {
        std::string modulePath;
        // Row 2 has 3 + 253 + 3 = 259 characters, but its INF path would need 260; row 4 grows
        // from 257 to 259 and fits.
        bool ok;
    } bounds[] = {
        {"C:\\" + std::string(252, 'd') + ".exe", true},
        {"C:\\" + std::string(253, 'd') + ".ex", false},
        {"C:\\" + std::string(252, 'd') + ".inf", true},
        {"C:\\" + std::string(252, 'd') + ".e", true},
    };
    int n = 0;
    for (const Bound& b : bounds) {
        n++;
        char infPath[LAUNCHER_TEXT_SIZE];
        char baseFolder[LAUNCHER_TEXT_SIZE];
        EXPECT_EQ(b.ok, DeriveOwnPaths(b.modulePath.c_str(), nullptr, infPath, sizeof infPath,
                                       baseFolder, sizeof baseFolder))
            << "row " << n << " length " << b.modulePath.size();
        // A refusal empties the folder too, although "C:\" alone would fit.
        EXPECT_EQ(b.ok ? "C:\\" : "", std::string(baseFolder)) << "row " << n;
    }
}

TEST(OwnPaths, FindLastByte) {
    EXPECT_EQ(-1, FindLastByte("", '.', nullptr));
    EXPECT_EQ(3, FindLastByte("a.b.c", '.', nullptr));
    // 0x81 at index 2 takes the dot at 3 as its trail byte, which leaves the dot at 1.
    EXPECT_EQ(1, FindLastByte("a.\x81.", '.', AnyHighLead));
    EXPECT_EQ(3, FindLastByte("a.\x81.", '.', nullptr));
    // Bytes 0-1 and 3-4 are pairs, so only the 0x5C at index 2 is a backslash.
    EXPECT_EQ(2, FindLastByte("\x95\x5C\x5C\x95\x5C", '\\', ShiftJisLead));
}

} // namespace
