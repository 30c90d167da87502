#include <gtest/gtest.h>
#include "core/numbers.h"

namespace {

struct NumberRow {
    const char* text;
    unsigned base;
    uint32_t expected;
    int consumed; // characters up to the end of the number
};

// A minus negates modulo 2^32, so "-10" in base 16 gives 0 - 0x10 = 0xFFFFFFF0. A number beyond 32
// bits gives 0xFFFFFFFF whatever its sign, and its digits are still consumed to the last.
const NumberRow numberRows[] = {
    {"0D", 16, 0x0D, 2},
    {"0D h", 16, 0x0D, 2},
    {"0x1F", 16, 0x1F, 4},
    {"0X1f", 16, 0x1F, 4},
    {"0xg", 16, 0, 1},         // 0 alone, the x is not part of the number
    {"  \t\n\v\f\r7", 16, 7, 8},
    {"+12", 16, 0x12, 3},
    {"-1", 16, 0xFFFFFFFF, 2},
    {"-1", 10, 0xFFFFFFFF, 2},
    {"-10", 16, 0xFFFFFFF0, 3},
    {"FFFFFFFF", 16, 0xFFFFFFFF, 8},
    {"100000000", 16, 0xFFFFFFFF, 9}, // beyond 32 bits
    {"-100000000", 16, 0xFFFFFFFF, 10},
    {"4294967295", 10, 0xFFFFFFFF, 10},
    {"4294967296", 10, 0xFFFFFFFF, 10},
    {"99999999999999999999999", 10, 0xFFFFFFFF, 23},
    {"0x12", 10, 0, 1},        // base 10 reads the 0 only
    {"10", 10, 10, 2},
    {"10", 16, 16, 2},
    {"", 16, 0, 0},
    {"h", 16, 0, 0},
    {"-", 16, 0, 0},
    {" ", 10, 0, 0},
    {"0", 16, 0, 1},
    {"00000000000000000000001", 16, 1, 23},
};

TEST(ParseNumber, FollowsStrtoulInThirtyTwoBits) {
    int row = 0;
    for (const NumberRow& r : numberRows) {
        const char* end = nullptr;
        EXPECT_EQ(r.expected, ParseNumber(r.text, r.base, &end))
            << "row " << row << " \"" << r.text << "\" base " << r.base;
        // With no digit found, the end must be the start of the text: " " and "-" consume 0, not
        // 1.
        EXPECT_EQ(r.consumed, end - r.text) << "row " << row << " \"" << r.text << "\"";
        row++;
    }
}

} // namespace
