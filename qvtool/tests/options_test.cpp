// Every option of every command as the usage lists it: taken with a value
// it accepts (and the value reaches the command), refused with a missing or
// bad value and by the commands it is no option of, each with its message;
// and the help of a command, which is the tool's usage cut to that command.
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "run_tool.h"
#include "simhid.h"
#include "support/test_host.h"

namespace {

const SimHidDevice remote = {0x1234, 0x0001, 0x000C, 0x0001, 6, 1, {0x02}, 0};

const char* const config = "[USB KeyCodes]\nKey 1=1,1,2,1,1,0,01,0100 ;Power\n"
                           "[HID Info]\nHID 1=Remote\n"
                           "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=1234\n"
                           "Input Button Report ID=2\n";

// The options of each command, as `qvtool --help` lists them: the lines
// "      --name ..." under a command's "  qvtool NAME" line.
std::map<std::string, std::set<std::string>> OptionsInUsage(const std::string& usage) {
    std::map<std::string, std::set<std::string>> options;
    std::string command;
    size_t at = 0;
    while (at < usage.size()) {
        size_t end = usage.find('\n', at);
        std::string line = usage.substr(at, end - at);
        at = end == std::string::npos ? usage.size() : end + 1;
        if (line.compare(0, 9, "  qvtool ") == 0 && line.compare(9, 2, "--") != 0) {
            command = line.substr(9, line.find(' ', 9) - 9);
            options[command];
        } else if (!command.empty() && line.compare(0, 8, "      --") == 0) {
            options[command].insert(line.substr(6, line.find(' ', 6) - 6));
        } else if (line.compare(0, 2, "  ") != 0) {
            command.clear();
        }
    }
    return options;
}

// The usage cut to one command: the heading, that command's lines and the
// notes after the commands.
std::string UsageOf(const std::string& usage, const std::string& command) {
    size_t heading = usage.find("Usage:\n") + 7;
    size_t start = usage.find("  qvtool " + command + " ");
    size_t end = usage.find("\n  qvtool ", start) + 1;
    size_t notes = usage.find("\n\n", heading);
    if (start == std::string::npos || notes == std::string::npos)
        return "";
    return usage.substr(0, heading) + usage.substr(start, end - start) + usage.substr(notes + 1);
}

class Options : public ::testing::Test {
  protected:
    std::string folder, file, warned, inf;
    void SetUp() override {
        folder = MakeTestFolder("qvtool-options");
        file = "\"" + folder + "\\Fixture.CFG\"";
        warned = "\"" + folder + "\\Warned.CFG\"";
        inf = "\"" + folder + "\\launcher.inf\"";
        WriteTextFile(folder + "\\Fixture.CFG", config);
        // A "#" line, which the profile calls read as no comment: a warning.
        WriteTextFile(folder + "\\Warned.CFG", std::string("# remote\n") + config);
        WriteTextFile(folder + "\\launcher.inf", "[Info]\nSetup-File=setup.exe\n");
        ASSERT_GE(SimHid_AddDevice(&remote), 0);
    }
    void TearDown() override {
        SimHid_RemoveAll();
        RemoveTestFolder(folder);
    }
};

TEST_F(Options, EveryOptionTakenAndRefused) {
    ToolResult help = RunTool("--help");
    ASSERT_EQ(0u, help.exitCode);
    std::map<std::string, std::set<std::string>> listed = OptionsInUsage(help.output);
    ASSERT_GE(listed.size(), 6u) << help.output;

    // One row per option: a run that takes it with a good value, what the
    // command then shows of the value, and the values it refuses.
    struct Row {
        const char* command;
        const char* option;
        std::string taken;                // the arguments of a run that takes it
        DWORD exitCode;                   // of that run
        std::string shown;                // in its output, from the option's value
        std::vector<std::string> refused; // arguments after the command, each refused
        const char* message;              // the refusal's message
    };
    const char* const seconds = " needs a number of seconds";
    const char* const sp = " needs a service pack number (0 to 99)";
    const char* const value = " needs a value";
    const char* const presses = " needs a number of presses";
    const char* const notOption = " is not an option of this command (see qvtool --help)";
    // clang-format off
    const Row rows[] = {
        {"check", "--strict", "check " + warned + " --strict", 1,
         "--strict: the problems above make the answer no.",
         {"--strict=1"}, notOption},
        {"check", "--no-devices", "check " + file + " --no-devices", 0,
         "Binding: not judged (--no-devices)",
         {"--no-devices=1"}, notOption},
        {"try", "--explain", "try " + file + " 1 02 01 --explain", 0,
         "Key 1 matches: report ID as asked",
         {"--explain=yes"}, notOption},
        // A missing file ends send before it looks for a service, which a
        // test of the desktop may be running meanwhile.
        {"send", "--explain", "send \"" + folder + "\\none.CFG\" 1 02 01 --explain", 2,
         "",
         {"--explain=yes"}, notOption},
        {"learn", "--timeout", "learn " + file + " 1 --idle-zero --timeout 1", 1,
         "No button press within 1 second.",
         {"1 --timeout", "1 --timeout x", "1 --timeout -1", "1 --timeout 1234567890",
          "1 --timeout 1s", "1 --timeout \"\""}, seconds},
        {"learn", "--idle-zero", "learn " + file + " 1 --idle-zero --timeout 1", 1,
         "No button press within 1 second.",
         {"1 --idle-zero=1"}, notOption},
        {"learn", "--code", "learn " + file + " 1 --idle-zero --timeout 1 --code 01AB", 1,
         "No button press within 1 second.",
         {"1 --code"}, value},
        {"learn", "--names", "learn " + file + " 1 --idle-zero --timeout 1 --names \"Vol Up,Mute\"", 1,
         "Press Vol Up.",
         {"1 --names"}, value},
        {"learn", "--append", "learn " + file + " 1 --idle-zero --timeout 1 --code 0101 --names Mute --append", 1,
         "Not learnt: Mute",
         {"1 --append=1"}, notOption},
        {"learn", "--presses", "learn " + file + " 1 --idle-zero --timeout 1 --presses 2", 1,
         "No button press within 1 second.",
         {"1 --presses", "1 --presses 0", "1 --presses x", "1 --presses -1",
          "1 --presses 1234567890"}, presses},
        {"monitor", "--seconds", "monitor " + file + " --seconds 0 --dll none.dll", 2,
         "",
         {"--seconds", "--seconds x", "--seconds -1", "--seconds 1234567890"}, seconds},
        {"monitor", "--dll", "monitor " + file + " --dll \"" + folder + "\\none.dll\"", 2,
         "",
         {"--dll"}, value},
        {"setup-keys", "--as", "setup-keys " + inf + " --as win98", 0,
         "As system win98, not this one:",
         {"--as"}, value},
        {"setup-keys", "--sp", "setup-keys " + inf + " --as win98 --sp 99", 0,
         "service pack \"Service Pack 99\"",
         {"--as win98 --sp", "--as win98 --sp 100", "--as win98 --sp x", "--as win98 --sp -1",
          "--as win98 --sp 1234567890"}, sp},
        {"setup-keys", "--mce", "setup-keys " + inf + " --as winxp --mce", 1,
         "Media Center yes",
         {"--as winxp --mce=1"}, notOption},
        {"setup-keys", "--language", "setup-keys " + inf + " --as win98 --language 0x0407", 0,
         "Language: \"German-German\"",
         {"--as win98 --language"}, value},
    };
    // clang-format on
    std::map<std::string, std::set<std::string>> tested;
    for (const Row& r : rows) {
        std::string name = std::string(r.command) + " " + r.option;
        tested[r.command].insert(r.option);
        ToolResult taken = RunTool(r.taken);
        EXPECT_EQ(r.exitCode, taken.exitCode) << name << "\n" << taken.output << taken.errors;
        EXPECT_NE(std::string::npos, taken.output.find(r.shown)) << name << "\n" << taken.output;
        EXPECT_EQ(std::string::npos, taken.errors.find("is not an option")) << name << "\n"
                                                                            << taken.errors;
        EXPECT_EQ(std::string::npos, taken.errors.find(" needs ")) << name << "\n" << taken.errors;
        for (const std::string& arguments : r.refused) {
            ToolResult refused = RunTool(std::string(r.command) + " " + arguments);
            std::string word = arguments.substr(arguments.find(r.option));
            word = word.substr(0, word.find(' '));
            EXPECT_EQ(2u, refused.exitCode) << name << ": " << arguments;
            EXPECT_EQ("qvtool: " + word + r.message + "\n", refused.errors)
                << name << ": " << arguments;
            EXPECT_EQ("", refused.output) << name << ": " << arguments;
        }
        // No other command takes it.
        for (const auto& other : listed) {
            if (other.second.count(r.option) != 0)
                continue;
            ToolResult elsewhere = RunTool(other.first + " " + r.option);
            EXPECT_EQ(2u, elsewhere.exitCode) << name << " with " << other.first;
            EXPECT_EQ("qvtool: " + std::string(r.option) + notOption + "\n", elsewhere.errors)
                << name << " with " << other.first;
        }
    }
    // Every option the usage lists has its row, and no row one it does not list.
    for (const auto& command : listed)
        EXPECT_EQ(command.second, tested[command.first]) << command.first;
    EXPECT_EQ(listed.size(), tested.size());
}

TEST_F(Options, HelpOfEachCommand) {
    ToolResult whole = RunTool("--help");
    ASSERT_EQ(0u, whole.exitCode);
    for (const char* form : {"-h", "-?", "/?", "help"}) {
        ToolResult same = RunTool(form);
        EXPECT_EQ(0u, same.exitCode) << form;
        EXPECT_EQ(whole.output, same.output) << form;
    }
    ToolResult none = RunTool("");
    EXPECT_EQ(whole.output, none.output);
    ToolResult unknown = RunTool("verify");
    EXPECT_EQ(2u, unknown.exitCode);
    EXPECT_EQ(whole.output, unknown.output);
    EXPECT_EQ("qvtool: unknown command \"verify\"\n", unknown.errors);

    // No line of the usage is wider than 79 characters.
    size_t at = 0;
    while (at < whole.output.size()) {
        size_t end = whole.output.find('\n', at);
        EXPECT_LE(end - at, 79u) << whole.output.substr(at, end - at);
        at = end + 1;
    }

    // A command's help, in any form and wherever it stands (before a bad
    // option's value too), is the usage cut to that command.
    std::map<std::string, std::set<std::string>> listed = OptionsInUsage(whole.output);
    ASSERT_GE(listed.size(), 6u) << whole.output;
    for (const auto& command : listed) {
        std::string expected = UsageOf(whole.output, command.first);
        ASSERT_NE("", expected) << command.first;
        for (const std::string& arguments :
             {command.first + " --help", command.first + " -h", command.first + " -?",
              command.first + " /? x", command.first + " --bogus --help",
              command.first + " --timeout x -?"}) {
            ToolResult help = RunTool(arguments);
            EXPECT_EQ(0u, help.exitCode) << arguments;
            EXPECT_EQ(expected, help.output) << arguments;
            EXPECT_EQ("", help.errors) << arguments;
        }
        ToolResult bogus = RunTool(command.first + " --bogus");
        EXPECT_EQ(2u, bogus.exitCode) << command.first;
        EXPECT_EQ("qvtool: --bogus is not an option of this command (see qvtool --help)\n",
                  bogus.errors)
            << command.first;
    }
}

} // namespace
