#pragma once

#include <gtest/gtest.h>

#include <optional>

// Switches the process's numbers (LC_NUMERIC) to a locale whose decimal mark
// is a comma, as a host may, for as long as it lives; back to "C" after. The
// locale is compiled once per process into a temporary folder with the
// system's localedef (Debian's "locales" package brings its sources).
class ScopedCommaLocale
{
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale();

    // False when no comma locale could be made here.
    bool isActive() const noexcept { return active; }

private:
    bool active = false;

    ScopedCommaLocale (const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;
};

// Runs check in the "C" locale, then again under a comma locale where one can
// be made here, tracing which.
template <typename Check>
void inCAndCommaLocales (Check&& check)
{
    for (const auto commaLocale : {false, true})
    {
        SCOPED_TRACE (commaLocale ? "comma locale" : "C locale");
        std::optional<ScopedCommaLocale> comma;

        if (commaLocale && ! comma.emplace().isActive())
            continue;

        check();
    }
}
