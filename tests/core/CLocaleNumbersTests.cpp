#include "core/CLocaleNumbers.h"

#include "common/CommaLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// A host may switch the process's numbers to a locale whose decimal mark is
// a comma. Stored files and parameter texts keep their decimal point: read and
// written the same as in the "C" locale.
TEST (CLocaleNumbers, ReadAndWriteWithADecimalPointWhateverTheHostsLocale)
{
    struct Row
    {
        const char* text;
        double value;
        const char* written;
    };

    const Row rows[] = {
        {"0.5", 0.5, "0.5"},
        {"-12.25", -12.25, "-12.25"},
        {"100", 100.0, "100"},
        {"1e-07", 1.0e-7, "1e-07"},
        {"123456789", 123456789.0, "1.23457e+08"},
    };

    auto check = [&]
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.text);
            char* end = nullptr;
            EXPECT_DOUBLE_EQ (CLocaleNumbers::readDouble (row.text, &end), row.value);
            EXPECT_EQ (*end, '\0') << "the whole text is the number";
            EXPECT_EQ (CLocaleNumbers::writeGeneral (row.value), row.written);
        }
    };

    check();

    const ScopedCommaLocale comma;

    if (! comma.isActive())
        GTEST_SKIP() << "no comma locale can be made here";

    // The locale is in force: the standard calls follow it.
    EXPECT_EQ (std::strtod ("0.5", nullptr), 0.0);

    check();
}
