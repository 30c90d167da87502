#include <gtest/gtest.h>
#include "core/matcher.h"
#include "core/report_phase.h"

namespace {

// The packing is the layout hosts read in the public header: the device in
// the high word of wParam, the phase in its low word, the position in the
// high word of lParam and the byte in its low byte.
TEST(ReportPhase, PackedAsTheHeaderSays) {
    struct Row {
        const char* name;
        uint16_t device, phase, position;
        uint8_t byte;
        uintptr_t wParam;
        uint32_t lParam;
    } rows[] = {
        {"begin of device 1", 1, REPORT_BEGIN, 0, 0, 0x00010000u, 0},
        {"byte 0x42 at 255 of device 40", 40, REPORT_BYTE, 255, 0x42, 0x00280001u, 0x00FF0042u},
        {"end of 256 bytes", 3, REPORT_END, 256, 0, 0x00030002u, 0x01000000u},
        {"the widest values", 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFFFFFFFFu, 0xFFFF00FFu},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.wParam, ReportPhaseWParam(r.device, r.phase)) << r.name;
        EXPECT_EQ(r.lParam, (uint32_t)ReportPhaseLParam(r.position, r.byte)) << r.name;
        ReportPhaseFields f = UnpackReportPhase(ReportPhaseWParam(r.device, r.phase),
                                                ReportPhaseLParam(r.position, r.byte));
        EXPECT_EQ(r.device, f.deviceNumber) << r.name;
        EXPECT_EQ(r.phase, f.phase) << r.name;
        EXPECT_EQ(r.position, f.position) << r.name;
        EXPECT_EQ(r.byte, f.byteValue) << r.name;
    }
}

// Only the low 32 bits count, as with HIWORD and LOWORD: in 64 bits a
// sender's higher bits change nothing, and a byte's bits 8 to 15 are not
// part of it.
TEST(ReportPhase, UnpackingTakesTheLow32Bits) {
    uintptr_t wParam = ReportPhaseWParam(2, REPORT_BYTE);
    intptr_t lParam = ReportPhaseLParam(7, 0x99) | 0x1200;
#if UINTPTR_MAX > 0xFFFFFFFFu
    wParam |= (uintptr_t)0xABCD << 32;
    lParam |= (intptr_t)((uintptr_t)0x5A << 40);
#endif
    ReportPhaseFields f = UnpackReportPhase(wParam, lParam);
    EXPECT_EQ(2, f.deviceNumber);
    EXPECT_EQ(REPORT_BYTE, f.phase);
    EXPECT_EQ(7, f.position);
    EXPECT_EQ(0x99, f.byteValue);
}

} // namespace
