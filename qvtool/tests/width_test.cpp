// qvtool is a 32-bit program: monitor, given the 64-bit Quenvale.dll, says
// that it hosts the 32-bit one instead of a bare load error.
#include <gtest/gtest.h>
#include <stdlib.h>
#include "run_tool.h"
#include "support/test_host.h"

namespace {

TEST(Width, MonitorRefusesThe64BitDllByName) {
    const char* dll64 = getenv("QV_WIN64_DLL");
    ASSERT_TRUE(dll64 != NULL && dll64[0] != '\0')
        << "no QV_WIN64_DLL: configure with -DQV_WIN64_BUILD_DIR (tools/test.sh does)";
    std::string file = MakeTestFolder("width") + "\\Quenvale.CFG";
    WriteTextFile(file, "[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=Pad\n"
                        "[Pad]\nUsage=6\nUsagePage=1\nVendor ID=123\n");
    ToolResult result = RunTool("monitor \"" + file + "\" --seconds 1 --dll \"" + dll64 + "\"");
    EXPECT_EQ(2u, result.exitCode) << result.output << result.errors;
    EXPECT_NE(std::string::npos,
              result.errors.find("is not a 32-bit Quenvale.dll; monitor hosts the 32-bit one"))
        << result.errors;
}

} // namespace
