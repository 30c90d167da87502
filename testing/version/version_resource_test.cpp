// The version resources of the shipped binaries beside this program, read
// back the way an installer or Explorer's Properties reads them
// (GetFileVersionInfoA, VerQueryValueA through the Translation entry), and
// compared with the version and product name of the build (QV_VERSION,
// QV_PRODUCT_NAME). QV_VERSIONED_FILES names the binaries of this build's
// width, separated by blanks; QV_UNVERSIONED_FILES those that must carry no
// version block (launcher.exe, whose one resource is its icon group).
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string OwnFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// QV_VERSION as the four numbers of VS_FIXEDFILEINFO, missing parts 0.
void VersionNumbers(DWORD* high, DWORD* low) {
    unsigned part[4] = {};
    ASSERT_GE(std::sscanf(QV_VERSION, "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]), 1);
    *high = MAKELONG(part[1], part[0]);
    *low = MAKELONG(part[3], part[2]);
}

struct VersionInfo {
    std::vector<BYTE> block;

    explicit VersionInfo(const std::string& path) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size) {
            block.resize(size);
            if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
                block.clear();
        }
    }

    const VS_FIXEDFILEINFO* Fixed() {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), "\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // A text of the string table that the first Translation entry names,
    // or "(none)".
    std::string Text(const char* name) {
        WORD* translation = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void**)&translation,
                            &length) ||
            length < 2 * sizeof(WORD))
            return "(no Translation)";
        char query[64];
        std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", translation[0],
                      translation[1], name);
        char* text = nullptr;
        if (!VerQueryValueA(block.data(), query, (void**)&text, &length) || !text)
            return "(none)";
        return text;
    }
};

TEST(VersionResource, EveryShippedBinaryCarriesTheBuildsVersion) {
    const char* files = std::getenv("QV_VERSIONED_FILES");
    ASSERT_TRUE(files && *files) << "QV_VERSIONED_FILES names no binary";
    DWORD high = 0, low = 0;
    ASSERT_NO_FATAL_FAILURE(VersionNumbers(&high, &low));
    std::istringstream names(files);
    std::string name;
    while (names >> name) {
        SCOPED_TRACE(name);
        VersionInfo info(OwnFolder() + name);
        ASSERT_FALSE(info.block.empty()) << "no version resource, error " << GetLastError();
        const VS_FIXEDFILEINFO* fixed = info.Fixed();
        ASSERT_NE(nullptr, fixed);
        EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
        EXPECT_EQ(high, fixed->dwFileVersionMS);
        EXPECT_EQ(low, fixed->dwFileVersionLS);
        EXPECT_EQ(high, fixed->dwProductVersionMS);
        EXPECT_EQ(low, fixed->dwProductVersionLS);
        bool dll = name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0;
        EXPECT_EQ(dll ? (DWORD)VFT_DLL : (DWORD)VFT_APP, fixed->dwFileType);
        // Win32 on Windows NT: VOS__WINDOWS32 alone names no base system.
        EXPECT_EQ((DWORD)VOS_NT_WINDOWS32, fixed->dwFileOS);
        EXPECT_EQ(QV_VERSION, info.Text("FileVersion"));
        EXPECT_EQ(QV_VERSION, info.Text("ProductVersion"));
        EXPECT_EQ(QV_PRODUCT_NAME, info.Text("ProductName"));
        EXPECT_EQ(name, info.Text("OriginalFilename"));
        std::string description = info.Text("FileDescription");
        EXPECT_NE("(none)", description);
        EXPECT_FALSE(description.empty());
    }
}

TEST(VersionResource, LauncherCarriesNone) {
    const char* files = std::getenv("QV_UNVERSIONED_FILES");
    if (files == nullptr || *files == 0)
        GTEST_SKIP() << "this width ships no binary without a version block";
    std::istringstream names(files);
    std::string name;
    while (names >> name) {
        SCOPED_TRACE(name);
        std::string path = OwnFolder() + name;
        // A missing file has no version block either.
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
        DWORD ignored = 0;
        EXPECT_EQ(0u, GetFileVersionInfoSizeA(path.c_str(), &ignored));
        HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module) << "error " << GetLastError();
        EXPECT_EQ(nullptr, FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION));
        FreeLibrary(module);
    }
}

} // namespace
