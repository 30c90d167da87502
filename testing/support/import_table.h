// A loaded module's import table, read and rewritten in memory: the names
// of the functions it imports, and an import pointed at a replacement, so
// that a test sees or fails the calls the shipped DLL makes (the file on
// disk stays unchanged). Header only.
#pragma once
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>

// Calls `visit(dll, function, slot)` for every import by name of `module`.
template <typename Visit> void ForEachImport(HMODULE module, Visit visit) {
    BYTE* base = (BYTE*)module;
    auto* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress); d->Name != 0; d++) {
        auto* names = (IMAGE_THUNK_DATA*)(base + d->OriginalFirstThunk);
        auto* slots = (IMAGE_THUNK_DATA*)(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* byName = (IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            visit((const char*)(base + d->Name), (const char*)byName->Name, &slots->u1.Function);
        }
    }
}

// "dll!function" for every import by name, the DLL's name in lower case.
inline std::vector<std::string> ImportedFunctions(HMODULE module) {
    std::vector<std::string> found;
    ForEachImport(module, [&found](const char* dll, const char* function, void*) {
        std::string name = dll;
        for (char& c : name)
            c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
        found.push_back(name + "!" + function);
    });
    return found;
}

// Points `module`'s import of `function` from `dll` at `replacement`;
// returns what it pointed at, NULL when the module has no such import.
inline void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    void* previous = NULL;
    ForEachImport(module, [&](const char* from, const char* name, void* slot) {
        if (previous != NULL || lstrcmpiA(from, dll) != 0 || strcmp(name, function) != 0)
            return;
        ULONG_PTR* entry = (ULONG_PTR*)slot;
        DWORD protection;
        VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
        previous = (void*)*entry;
        *entry = (ULONG_PTR)replacement;
        VirtualProtect(entry, sizeof *entry, protection, &protection);
    });
    return previous;
}
