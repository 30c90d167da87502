// The explanations behind qvtool's diagnoses (explain/, ini_text.cpp); see
// explain.h. Each helper restates one rule of the library or the launcher
// only as far as an explanation needs it, and the tests hold it to the
// component's own code (the matcher's counts, ParseNumber's readings, the
// launcher's keys). What their files share.
#pragma once

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
