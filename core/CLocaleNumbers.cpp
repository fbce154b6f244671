#include "CLocaleNumbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace CLocaleNumbers
{
namespace
{
// Made once, on first use, and kept for the process; null when the system
// could not make it (then the process's own locale is used).
locale_t cLocale() noexcept
{
    static const locale_t locale = newlocale (LC_NUMERIC_MASK, "C", (locale_t) 0);
    return locale;
}
} // namespace

double readDouble (const char* text, char** end) noexcept
{
    if (const auto c = cLocale(); c != (locale_t) 0)
        return strtod_l (text, end, c);

    return std::strtod (text, end);
}

std::string writeGeneral (double value)
{
    char text[32];

    // The "C" locale for this thread alone while it writes.
    const auto c = cLocale();
    const auto previous = c != (locale_t) 0 ? uselocale (c) : (locale_t) 0;
    std::snprintf (text, sizeof (text), "%g", value);

    if (previous != (locale_t) 0)
        uselocale (previous);

    return text;
}
} // namespace CLocaleNumbers
