#include "CLocaleNumbers.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace CLocaleNumbers
{
double readDouble (const char* text, char** end) noexcept
{
    // Made once, on the first file read, and kept for the process.
    static const locale_t cLocale = newlocale (LC_NUMERIC_MASK, "C", (locale_t) 0);

    if (cLocale == (locale_t) 0)
        return std::strtod (text, end);

    return strtod_l (text, end, cLocale);
}
} // namespace CLocaleNumbers
