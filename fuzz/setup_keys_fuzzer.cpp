// The launcher's platform-free core on any platform texts: the fifteen
// candidate keys, the walk over them, the joined setup path, the version
// texts, the own paths and the command line. Every output goes into a heap
// buffer of exactly its stated size, so that AddressSanitizer sees a write
// one byte past a bound, and each key is checked against a reference
// joined here with std::string.
//
// Input: byte 0 flags (bit 0 Media Center, bits 1-4 the candidate that
// answers, 15 for none; bit 5 which paths count as existing files), byte 1
// the size of the short buffers less 1, then texts separated by byte 0x0A:
// family, major, minor, service pack, generic language, specific language,
// base folder, value, module path, command line. The paths and the command
// line are wide: a byte of 0x80 or above stands for a Cyrillic letter. The
// version numbers are the first 16 bytes after byte 1.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "command_line.h"
#include "paths.h"
#include "setup_keys.h"
#include "../common/text.h"

namespace {

void Fail(const char* what, int candidate) {
    fprintf(stderr, "setup_keys_fuzzer: %s (candidate %d)\n", what, candidate + 1);
    abort();
}

struct Answer {
    int candidate;           // the index that answers; -1 for none
    int calls;               // lookups made
    std::wstring baseFolder; // BaseFolder of the lookup
    std::wstring value;      // the INF file's value
};

bool FakeLookup(void* context, const SetupKeyParts*, wchar_t* result) {
    Answer* a = static_cast<Answer*>(context);
    int me = a->calls++;
    if (me != a->candidate)
        return false;
    JoinSetupPath(a->baseFolder.c_str(), a->value.c_str(), result, LAUNCHER_TEXT_SIZE);
    return true;
}

std::wstring Wide(const std::string& bytes) {
    std::wstring w;
    for (char c : bytes) {
        unsigned char b = (unsigned char)c;
        w += (wchar_t)(b < 0x80 ? b : 0x400 + (b - 0x80));
    }
    return w;
}

// Which paths exist: by their length, so that prefixes of one path differ.
bool FakeExists(void* context, const wchar_t* path) {
    size_t length = TextLength(path);
    return *static_cast<bool*>(context) ? length % 3 == 0 : length % 5 == 1;
}

std::string ReferenceKey(const SetupKeyParts& p) {
    std::string key;
    auto add = [&key](const char* text) {
        if (text == nullptr || text[0] == '\0')
            return;
        if (!key.empty())
            key += ' ';
        key += text;
    };
    add(p.familyName);
    add(p.majorText);
    add(p.minorText);
    add(p.servicePackText);
    add(p.mediaCenter == 1 ? "MCE" : nullptr);
    add(p.language);
    add("Setup-File");
    return key;
}

uint32_t Word(const std::string& bytes, size_t at) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4; i++)
        w = w << 8 | (at + i < bytes.size() ? (uint8_t)bytes[at + i] : 0);
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::string input((const char*)data + 2, size - 2);
    std::vector<std::string> texts;
    size_t start = 0;
    for (;;) {
        size_t end = input.find('\n', start);
        texts.push_back(input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    texts.resize(10);
    for (std::string& t : texts)
        t = t.substr(0, t.find('\0'));

    PlatformDescriptor platform;
    char* fields[] = {platform.familyName,      platform.majorText,
                      platform.minorText,       platform.servicePackText,
                      platform.genericLanguage, platform.specificLanguage};
    for (int i = 0; i < 6; i++)
        CopyText(fields[i], LAUNCHER_TEXT_SIZE, texts[i].c_str());
    platform.mediaCenter = data[0] & 1;
    size_t small = 1 + data[1];

    char* key = new char[LAUNCHER_TEXT_SIZE];
    char* shortKey = new char[small];
    for (int c = 0; c < SETUP_KEY_CANDIDATE_COUNT; c++) {
        SetupKeyParts parts;
        GetCandidateParts(&platform, c, &parts);
        std::string want = ReferenceKey(parts);
        bool fits = BuildCandidateKey(&platform, c, key, LAUNCHER_TEXT_SIZE);
        if (fits != (want.size() < LAUNCHER_TEXT_SIZE) || (fits ? want : "") != key)
            Fail("key differs from the reference", c);
        fits = BuildCandidateKey(&platform, c, shortKey, small);
        if (fits != (want.size() < small) || (fits ? want : "") != shortKey)
            Fail("key in a short buffer differs from the reference", c);
    }
    delete[] key;
    delete[] shortKey;

    Answer answer = {(data[0] >> 1) & 15, 0, Wide(texts[6]), Wide(texts[7])};
    if (answer.candidate == 15)
        answer.candidate = -1;
    wchar_t* result = new wchar_t[LAUNCHER_TEXT_SIZE];
    result[0] = 0;
    int got = TrySetupCandidates(&platform, FakeLookup, &answer, result);
    if (got != answer.candidate)
        Fail("the walk stopped elsewhere", got);
    std::wstring joined = answer.baseFolder + answer.value;
    if (got >= 0 && (joined.size() < LAUNCHER_TEXT_SIZE ? joined : L"") != result)
        Fail("joined setup path differs", got);
    delete[] result;

    PlatformDescriptor version;
    SetVersionTexts(&version, Word(input, 0) & 3, Word(input, 4), Word(input, 8), Word(input, 12),
                    platform.servicePackText);

    std::wstring modulePath = Wide(texts[8]);
    wchar_t* infPath = new wchar_t[small];
    wchar_t* baseFolder = new wchar_t[small];
    DeriveOwnPaths(modulePath.c_str(), infPath, small, baseFolder, small);
    delete[] infPath;
    delete[] baseFolder;

    std::wstring line = Wide(texts[9]);
    const wchar_t* arguments = FindArgumentString(line.c_str());
    if (arguments < line.c_str() || arguments > line.c_str() + line.size())
        Fail("argument string outside the command line", -1);
    // The setup path: the base folder and the value; the program part always
    // holds the whole folder, and the launcher's arguments end the line.
    size_t lineSize = small * 2 + 6;
    wchar_t* commandLine = new wchar_t[lineSize];
    bool even = (data[0] & 32) != 0;
    if (ComposeCommandLine(commandLine, lineSize, joined.c_str(), answer.baseFolder.size(),
                           arguments, FakeExists, &even)) {
        std::wstring composed = commandLine;
        std::wstring tail = std::wstring(L" ") + arguments;
        if (composed.compare(0, answer.baseFolder.size() + 1, L"\"" + answer.baseFolder) != 0 ||
            composed.size() < tail.size() ||
            composed.compare(composed.size() - tail.size(), tail.size(), tail) != 0)
            Fail("command line differs", -1);
    } else if (commandLine[0] != 0) {
        Fail("refused command line not emptied", -1);
    }
    delete[] commandLine;
    return 0;
}
