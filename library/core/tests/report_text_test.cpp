#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/report_text.h"

namespace {

TEST(BuildReportLine, BytesAndTheCut) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t length;
        std::string start, end;
    };
    std::vector<uint8_t> full(51), over(52), most(256);
    for (int i = 0; i < 256; i++) {
        if (i < 51)
            full[i] = (uint8_t)i;
        if (i < 52)
            over[i] = 0xAB;
        // Descending values tell which byte came last before the mark: index 49 holds 255 - 49 =
        // 0xCE.
        most[i] = (uint8_t)(255 - i);
    }
    // A byte takes five characters, so 51 give 255; from 52 on, 50 bytes and the mark remain, 50 *
    // 5 + 3 = 253.
    Row rows[] = {
        {"no bytes", {}, 0, "", ""},
        {"three bytes", {0x01, 0x02, 0xFF}, 15, "0x01 0x02 0xFF ", "0x01 0x02 0xFF "},
        {"51 bytes fill a line exactly", full, 255, "0x00 0x01 ", "0x31 0x32 "},
        {"one past: 50 bytes and the mark", over, 253, "0xAB 0xAB ", "0xAB 0xAB ..."},
        {"256 bytes", most, 253, "0xFF 0xFE ", "0xCF 0xCE ..."},
    };
    for (const Row& r : rows) {
        char line[REPORT_LINE_SIZE + 8];
        // The fill makes an overrun visible: the '#' at REPORT_LINE_SIZE must survive the call.
        memset(line, '#', sizeof line);
        BuildReportLine(r.bytes.data(), (uint32_t)r.bytes.size(), line);
        std::string text = line;
        EXPECT_EQ(r.length, text.size()) << r.name;
        EXPECT_EQ(r.start, text.substr(0, r.start.size())) << r.name;
        EXPECT_EQ(r.end, text.substr(text.size() - r.end.size())) << r.name;
        EXPECT_EQ('#', line[REPORT_LINE_SIZE]) << r.name << ": nothing beyond the line";
    }
}

} // namespace
