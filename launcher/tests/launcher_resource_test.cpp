// The resources of the built launcher.exe, read as a data file: one icon
// group, 100, in English (United States), with a 32x32 and a 16x16 image of
// 16 colours each, and nothing else: no version block, dialog, menu or
// string table.
#include <gtest/gtest.h>
#include <windows.h>
#include <set>
#include <string>
#include "support/launcher_fixture.h"

namespace {

#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved; // 0
    WORD type;     // 1 for icons
    WORD count;    // entries that follow
};
struct GroupIconEntry {
    BYTE width;       // pixels
    BYTE height;      // pixels
    BYTE colourCount; // palette entries, 0 for 256 or more
    BYTE reserved;    // 0
    WORD planes;      // 1
    WORD bitCount;    // bits per pixel
    DWORD bytesInRes; // size of the RT_ICON resource
    WORD id;          // RT_ICON resource id
};
#pragma pack(pop)

const WORD EnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR context) {
    reinterpret_cast<std::set<ULONG_PTR>*>(context)->insert((ULONG_PTR)type);
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
    reinterpret_cast<std::set<ULONG_PTR>*>(context)->insert((ULONG_PTR)name);
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR context) {
    reinterpret_cast<std::set<ULONG_PTR>*>(context)->insert(language);
    return TRUE;
}

struct Module {
    HMODULE handle;
    Module()
        : handle(LoadLibraryExA((BuildFolder() + "launcher.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE)) {}
    ~Module() {
        if (handle)
            FreeLibrary(handle);
    }
};

TEST(LauncherResources, OnlyTheIconGroup) {
    Module m;
    ASSERT_NE(nullptr, m.handle);
    std::set<ULONG_PTR> types;
    EnumResourceTypesA(m.handle, CollectType, (LONG_PTR)&types);
    EXPECT_EQ((std::set<ULONG_PTR>{(ULONG_PTR)RT_ICON, (ULONG_PTR)RT_GROUP_ICON}), types);
    std::set<ULONG_PTR> groups;
    EnumResourceNamesA(m.handle, RT_GROUP_ICON, CollectName, (LONG_PTR)&groups);
    EXPECT_EQ((std::set<ULONG_PTR>{100}), groups);
    std::set<ULONG_PTR> languages;
    EnumResourceLanguagesA(m.handle, RT_GROUP_ICON, MAKEINTRESOURCEA(100), CollectLanguage,
                           (LONG_PTR)&languages);
    EXPECT_EQ((std::set<ULONG_PTR>{EnglishUs}), languages);
}

TEST(LauncherResources, IconImages) {
    Module m;
    ASSERT_NE(nullptr, m.handle);
    HRSRC group = FindResourceExA(m.handle, RT_GROUP_ICON, MAKEINTRESOURCEA(100), EnglishUs);
    ASSERT_NE(nullptr, group);
    const BYTE* data = (const BYTE*)LockResource(LoadResource(m.handle, group));
    ASSERT_NE(nullptr, data);
    ASSERT_GE(SizeofResource(m.handle, group),
              sizeof(GroupIconHeader) + 2 * sizeof(GroupIconEntry));
    const GroupIconHeader* header = (const GroupIconHeader*)data;
    EXPECT_EQ(0, header->reserved);
    EXPECT_EQ(1, header->type);
    ASSERT_EQ(2, header->count);
    const GroupIconEntry* entries = (const GroupIconEntry*)(header + 1);
    const int sizes[2] = {32, 16};
    for (int i = 0; i < 2; i++) {
        const GroupIconEntry& e = entries[i];
        EXPECT_EQ(sizes[i], e.width) << "image " << i;
        EXPECT_EQ(sizes[i], e.height) << "image " << i;
        EXPECT_EQ(16, e.colourCount) << "image " << i;
        EXPECT_EQ(4, e.bitCount) << "image " << i;
        HRSRC image = FindResourceExA(m.handle, RT_ICON, MAKEINTRESOURCEA(e.id), EnglishUs);
        ASSERT_NE(nullptr, image) << "image " << i;
        EXPECT_EQ(e.bytesInRes, SizeofResource(m.handle, image)) << "image " << i;
        const BITMAPINFOHEADER* bitmap =
            (const BITMAPINFOHEADER*)LockResource(LoadResource(m.handle, image));
        ASSERT_NE(nullptr, bitmap) << "image " << i;
        EXPECT_EQ(sizes[i], bitmap->biWidth) << "image " << i;
        EXPECT_EQ(2 * sizes[i], bitmap->biHeight) << "image " << i; // colour and mask
        EXPECT_EQ(4, bitmap->biBitCount) << "image " << i;
        // Palette, 4-bit colour rows and 1-bit mask rows, each padded to 32 bits.
        DWORD rowColour = (DWORD)((sizes[i] * 4 + 31) / 32 * 4);
        DWORD rowMask = (DWORD)((sizes[i] + 31) / 32 * 4);
        EXPECT_EQ(40 + 16 * 4 + sizes[i] * (rowColour + rowMask), e.bytesInRes) << "image " << i;
    }
}

} // namespace
