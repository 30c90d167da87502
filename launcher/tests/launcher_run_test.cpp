#include <gtest/gtest.h>
#include "fixture.h"

namespace {

TEST(LauncherRun, Smoke) {
    TestFolder f;
    ASSERT_TRUE(CopyLauncher(f.path + "launcher.exe"));
    ASSERT_TRUE(CopyRecorder(f.path + "setup.exe"));
    ASSERT_TRUE(WriteTextFile(f.path + "launcher.inf", "[Info]\nSetup-File=setup.exe\n"));
    LauncherRun r = RunLauncher(f.path + "launcher.exe", "launcher.exe a  b", f.path, "");
    EXPECT_TRUE(r.created);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_EQ(2u, r.totalProcesses);
    EXPECT_TRUE(r.recorded);
    printf("module=%s\ncommand=%s\ndir=%s\n", r.module.c_str(), r.command.c_str(), r.directory.c_str());
}

} // namespace
