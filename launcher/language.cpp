// The system language's name, from the platform-free tables.
#include <windows.h>
#include "language.h"
#include "language_names.h"
#include "setup_keys.h"
#include "../common/text.h"

bool GetLanguageName(char* name, int generic) {
    // Asked anew at each call, as the two forms are asked separately.
    LANGID languageId = GetSystemDefaultLangID();
    CopyText(name, LAUNCHER_TEXT_SIZE, LanguageNameFor(languageId, generic != 0));
    return name[0] != '\0';
}
