// Near-miss names: the distance between two names and the numbered names
// written another way; see explain.h.
#include "explain.h"
#include "language_names.h"
#include "core/config_read.h"
#include "core/matcher.h"
#include "core/numbers.h"
#include "../common/text.h"

// Counts the fewest single-letter insertions, deletions, replacements and swaps of neighbours that
// turn one name into the other, ignoring letter case. Only the first 128 characters of each name
// count, so longer names that differ later get 0. An empty name gives the length of the other.
int NameDistance(const char* a, const char* b) {
    enum { LONGEST = 128 };
    size_t n = TextLength(a), m = TextLength(b);
    if (n > LONGEST)
        n = LONGEST;
    if (m > LONGEST)
        m = LONGEST;
    // Three rows of the optimal-string-alignment table.
    int before[LONGEST + 1], previous[LONGEST + 1], current[LONGEST + 1];
    for (size_t j = 0; j <= m; j++)
        previous[j] = (int)j;
    for (size_t j = 0; j <= m; j++)
        before[j] = 0;
    for (size_t i = 1; i <= n; i++) {
        current[0] = (int)i;
        for (size_t j = 1; j <= m; j++) {
            int cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            int best = previous[j] + 1;
            if (current[j - 1] + 1 < best)
                best = current[j - 1] + 1;
            if (previous[j - 1] + cost < best)
                best = previous[j - 1] + cost;
            // Two swapped neighbours cost 1, not 2: for "vid" and "vdi" at i = 3, j = 3, before[1]
            // is 0, so best becomes 1.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
                Lower(a[i - 2]) == Lower(b[j - 1]) && before[j - 2] + 1 < best)
                best = before[j - 2] + 1;
            current[j] = best;
        }
        // `before` must take the old row before `previous` is overwritten, as the swap test looks
        // two rows back.
        for (size_t j = 0; j <= m; j++) {
            before[j] = previous[j];
            previous[j] = current[j];
        }
    }
    return previous[m];
}

// Gives -1 both when nothing is near and when the name equals a candidate. An equal one may follow
// a near one, so the loop runs to the end.
int NearestName(const char* name, const char* const* candidates, int count) {
    int nearest = -1, distance = 1000;
    for (int i = 0; i < count; i++) {
        if (SameName(name, candidates[i]))
            return -1;
        int d = NameDistance(name, candidates[i]);
        // With two changes allowed, a candidate of three or four letters would match largely
        // unrelated names.
        int allowed = TextLength(candidates[i]) <= 4 ? 1 : 2;
        // The strict comparison keeps the earlier of two equally near candidates.
        if (d <= allowed && d < distance) {
            nearest = i;
            distance = d;
        }
    }
    return nearest;
}

namespace {

// The number of a name of a numbered list written any way: the letters of
// the prefix, then the number, with blanks, "_", "-" and "." anywhere
// between them passed over. False when the name has no such form.
bool ReadNumberedName(const char* name, const char* prefix, uint32_t* number) {
    const char* p = name;
    for (const char* q = prefix; *q != '\0'; q++) {
        if (*q == ' ')
            continue;
        while (*p == ' ' || *p == '_' || *p == '-' || *p == '.')
            p++;
        // At the end of `name` its terminator differs from the prefix letter, so `p` never runs
        // past it.
        if (Lower(*p) != Lower(*q))
            return false;
        p++;
    }
    while (*p == ' ' || *p == '_' || *p == '-' || *p == '.' || *p == '\t')
        p++;
    if (*p < '0' || *p > '9')
        return false;
    uint32_t n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Six digits, leading zeros included, keep the value at 999999 or less, which also fits
        // the int that NumberedNearMiss returns.
        if (++digits > 6)
            return false;
        n = n * 10 + (uint32_t)(*p - '0');
    }
    while (*p == ' ' || *p == '\t')
        p++;
    *number = n;
    return *p == '\0';
}

} // namespace

bool IsNumberZeroName(const char* name, const char* prefix) {
    uint32_t n = 1;
    return ReadNumberedName(name, prefix, &n) && n == 0;
}

// With the prefix "Key ", "Key_07" reads as 7 and differs from the rebuilt "Key 7", so 7 is
// returned; "Key 7" itself gives -1. Zero is left to IsNumberZeroName.
int NumberedNearMiss(const char* name, const char* prefix) {
    uint32_t n = 0;
    if (!ReadNumberedName(name, prefix, &n) || n == 0)
        return -1;
    char proper[32];
    CopyText(proper, sizeof proper, prefix);
    AppendDecimal(proper, sizeof proper, n);
    return SameName(name, proper) ? -1 : (int)n;
}
