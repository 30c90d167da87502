// The check that the tests of qvtool's commands make of one run.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "run_tool.h"

// The run of row `name` ended with `exitCode`, and its output holds every
// text of `expected` and none of `absent`.
inline void ExpectRun(const char* name, const ToolResult& result, DWORD exitCode,
                      const std::vector<std::string>& expected,
                      const std::vector<std::string>& absent = {}) {
    EXPECT_EQ(exitCode, result.exitCode) << name << "\n" << result.output << result.errors;
    for (const std::string& text : expected)
        EXPECT_NE(std::string::npos, result.output.find(text))
            << name << ": no \"" << text << "\" in\n"
            << result.output;
    for (const std::string& text : absent)
        EXPECT_EQ(std::string::npos, result.output.find(text))
            << name << ": \"" << text << "\" in\n"
            << result.output;
}
