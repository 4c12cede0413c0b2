// Sets ICU's default locale, which the program's formats follow, for as
// long as it lives.
#pragma once
#include <unicode/locid.h>

namespace ovellin::testing {

class ScopedICULocale {
public:
    explicit ScopedICULocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedICULocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    ScopedICULocale(const ScopedICULocale&) = delete;
    ScopedICULocale& operator=(const ScopedICULocale&) = delete;

private:
    icu::Locale previous_;
};

}  // namespace ovellin::testing
