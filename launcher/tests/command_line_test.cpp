/*
 * These checks cover the two halves of passing a command line on: finding where the arguments
 * begin behind the program name, and composing a new line from a quoted setup path and those
 * arguments. The texts are 8-bit, so a lead-byte test decides whether a quote byte is a character
 * of its own.
 */
#include <gtest/gtest.h>
#include <string>
#include "command_line.h"

namespace {

// The bytes from 0xA0 to 0xDF between the two ranges are single characters in Shift-JIS.
bool ShiftJisLead(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A quoted name ends at the next quote, an unquoted one at the first blank or control character;
// what separates it from the arguments is skipped, and the rest is kept to its last blank. In the
// trail-byte row 0x81 and the quote after it are one character, so the name ends at the later
// quote and "y" remains. Without a lead-byte test the name ends earlier, leaving x" y.
TEST(CommandLine, ArgumentString) {
    struct Row {
        const char* name;
        const char* commandLine;
        LeadByteTest lead;
        const char* arguments;
    } rows[] = {
        {"empty", "", nullptr, ""},
        {"name only", "launcher.exe", nullptr, ""},
        {"name and blanks", "launcher.exe  \t ", nullptr, ""},
        {"two arguments", "launcher.exe a b", nullptr, "a b"},
        {"blanks, tabs, case, quotes", "launcher.exe\t \t Mixed CASE  \"q r\" \t", nullptr,
         "Mixed CASE  \"q r\" \t"},
        {"quoted name with blanks", "\"C:\\My Install\\launcher.exe\" /S /D=C:\\A B", nullptr,
         "/S /D=C:\\A B"},
        {"text right after the closing quote", "\"x y\"z rest", nullptr, "z rest"},
        {"unclosed quote", "\"unclosed rest", nullptr, ""},
        {"quote inside an unquoted name", "name\"a b\" c", nullptr, "b\" c"},
        {"empty quoted name", "\"\" arg", nullptr, "arg"},
        {"empty quoted argument", "launcher.exe \"\"", nullptr, "\"\""},
        {"leading blank: empty name", "  launcher.exe x", nullptr, "launcher.exe x"},
        {"control characters", "launcher.exe\x01\x1f\x20x\x01y", nullptr, "x\x01y"},
        {"high bytes in a name", "l\x81x y", nullptr, "y"},
        {"quote as trail byte", "\"\x81\"x\" y", ShiftJisLead, "y"},
        {"quote as trail byte, single-byte", "\"\x81\"x\" y", nullptr, "x\" y"},
        {"lead byte at the end", "\"\x81", ShiftJisLead, ""},
    };
    for (const auto& r : rows)
        EXPECT_STREQ(r.arguments, FindArgumentString(r.commandLine, r.lead)) << r.name;
}

// The blank after the closing quote is written even when there are no arguments.
TEST(CommandLine, ComposeQuotesThePath) {
    char buffer[COMMAND_LINE_SIZE];
    ASSERT_TRUE(ComposeCommandLine(buffer, sizeof buffer, "D:\\My Install\\setup.exe", ""));
    EXPECT_STREQ("\"D:\\My Install\\setup.exe\" ", buffer);
    ASSERT_TRUE(ComposeCommandLine(buffer, sizeof buffer, "C:\\s.exe", "/S \"a b\"\tc"));
    EXPECT_STREQ("\"C:\\s.exe\" /S \"a b\"\tc", buffer);
}

TEST(CommandLine, ComposeBounds) {
    // A path of 259 characters leaves 257 for the arguments: two quotes,
    // one blank and the terminator take the rest of the 520.
    std::string path = "C:\\" + std::string(256, 'p');
    struct Row {
        size_t argumentLength;
        bool fits;
    } rows[] = {{0, true}, {256, true}, {257, true}, {258, false}, {1000, false}};
    for (const Row& r : rows) {
        std::string arguments(r.argumentLength, 'a');
        // Holds a text beforehand, so a refused line is seen to be emptied and not cut.
        char buffer[COMMAND_LINE_SIZE] = "old";
        EXPECT_EQ(r.fits,
                  ComposeCommandLine(buffer, sizeof buffer, path.c_str(), arguments.c_str()))
            << r.argumentLength;
        EXPECT_EQ(r.fits ? "\"" + path + "\" " + arguments : "", buffer) << r.argumentLength;
    }
}

} // namespace
