// `qvtool check`: the names of sections and keys: those given twice, and
// those that look like the system's own but are never read.
#include "check_parts.h"

namespace check {

// The sections the library reads: [System], [USB KeyCodes], [HID Info] and
// the device sections that HID n entries named.
const char* const LISTED_SECTIONS[3] = {SYSTEM_SECTION, KEY_SECTION, DEVICE_LIST_SECTION};

// A section that HID n entries named and that was read.
bool IsDeviceSection(const CheckContext* c, const char* name) {
    for (int i = 0; i < c->lintedCount; i++) {
        if (SameProfileName(c->linted[i], name))
            return true;
    }
    return false;
}

bool IsReadSection(const CheckContext* c, const char* name) {
    for (const char* l : LISTED_SECTIONS) {
        if (SameProfileName(l, name))
            return true;
    }
    return IsDeviceSection(c, name);
}

// How often the name at `at` occurs in a list of names (in any letter
// case), and how often before `at`.
int Occurrences(const char* names, const char* at, int* before) {
    int all = 0;
    *before = 0;
    for (const char* n = names; *n != '\0'; n += TextLength(n) + 1) {
        if (!SameProfileName(n, at))
            continue;
        all++;
        if (n < at)
            (*before)++;
    }
    return all;
}

// Sections and keys that the file has more than once: the profile calls
// read the first of equal names (in any letter case), and the rest is lost.
void PrintDuplicates(CheckContext* c) {
    char text[EXPLAIN_SIZE + KEY_VALUE_SIZE];
    char* sections = ReadSectionNames(c->path);
    for (const char* s = sections; s != NULL && *s != '\0'; s += TextLength(s) + 1) {
        int before = 0;
        int count = Occurrences(sections, s, &before);
        if (!IsReadSection(c, s) || before > 0)
            continue;
        if (count > 1) {
            snprintf(text, sizeof text,
                     "[%s] appears %d times: the library reads only the first, so the keys of "
                     "the later ones are never read.",
                     s, count);
            Warn(c, text);
        }
        char* keys = ReadKeyNames(c->path, s);
        for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
            int keyBefore = 0;
            int keyCount = Occurrences(keys, k, &keyBefore);
            if (keyCount < 2 || keyBefore > 0)
                continue;
            char value[KEY_VALUE_SIZE] = {};
            ReadProfileValue((void*)c->path, s, k, value, sizeof value);
            snprintf(text, sizeof text,
                     "\"%s\" appears %d times in [%s]: the library reads only the first "
                     "(\"%s\"), and the later ones are lost.",
                     k, keyCount, s, value);
            Warn(c, text);
        }
        FreeNames(keys);
    }
    FreeNames(sections);
}

// Names that look like the system's own but are never read: numbered keys
// written another way ("Key3"), misspelt keys of the device sections and of
// [System], and misspelt sections. The profile call matches names in any
// letter case, so only other differences count.
void PrintNearMisses(CheckContext* c) {
    static const char* const SYSTEM_KEYS[2] = {WINDOW_TITLE_KEY, SHOW_WINDOW_KEY};
    const char* deviceKeys[DEVICE_KEYS];
    for (int k = 0; k < DEVICE_KEYS; k++)
        deviceKeys[k] = DEVICE_KEY_TABLE[k].name;
    char text[EXPLAIN_SIZE];
    char* sections = ReadSectionNames(c->path);
    for (const char* s = sections; s != NULL && *s != '\0'; s += TextLength(s) + 1) {
        // A later section of an earlier name is never read (see the duplicates).
        int before = 0;
        Occurrences(sections, s, &before);
        if (before > 0)
            continue;
        bool device = IsDeviceSection(c, s);
        if (!IsReadSection(c, s)) {
            int nearestIndex = NearestName(s, LISTED_SECTIONS, 3);
            if (nearestIndex >= 0) {
                snprintf(text, sizeof text, "[%s] is never read: the section is [%s].", s,
                         LISTED_SECTIONS[nearestIndex]);
                Warn(c, text);
            }
        }
        const char* prefix = SameProfileName(s, KEY_SECTION)           ? KEY_PREFIX
                             : SameProfileName(s, DEVICE_LIST_SECTION) ? DEVICE_PREFIX
                                                                       : NULL;
        char* keys = ReadKeyNames(c->path, s);
        for (const char* k = keys; k != NULL && *k != '\0'; k += TextLength(k) + 1) {
            const char* meant = NULL;
            char numbered[24] = {};
            if (prefix != NULL && IsNumberZeroName(k, prefix)) {
                snprintf(text, sizeof text, "\"%s\" in [%s] is never read: the list starts at %s1.",
                         k, s, prefix);
                Warn(c, text);
                continue;
            }
            if (prefix != NULL) {
                int n = NumberedNearMiss(k, prefix);
                if (n > 0) {
                    MakeListKeyName(numbered, sizeof numbered, prefix, n);
                    meant = numbered;
                }
            } else if (device) {
                int nearestIndex = NearestName(k, deviceKeys, DEVICE_KEYS);
                meant = nearestIndex >= 0 ? deviceKeys[nearestIndex] : NULL;
            } else if (SameProfileName(s, SYSTEM_SECTION)) {
                int nearestIndex = NearestName(k, SYSTEM_KEYS, 2);
                meant = nearestIndex >= 0 ? SYSTEM_KEYS[nearestIndex] : NULL;
            }
            if (meant == NULL)
                continue;
            snprintf(text, sizeof text, "\"%s\" in [%s] is never read: the library reads \"%s\".",
                     k, s, meant);
            Warn(c, text);
        }
        FreeNames(keys);
    }
    FreeNames(sections);
}

} // namespace check
