#pragma once

#include <string>

// Decimal numbers as stored files and hosts' parameter texts write them
// ("0.5"), read and written the same whatever locale the host process set: a
// plug-in's host may have switched LC_NUMERIC to one whose decimal mark is a
// comma, and std::strtod and printf follow it.
namespace CLocaleNumbers
{
// Same results as std::strtod in the "C" locale.
double readDouble (const char* text, char** end) noexcept;

// Six significant digits in general notation, as printf's "%g" writes them in
// the "C" locale ("100", "0.5", "-12.5", "1e-07").
std::string writeGeneral (double value);
} // namespace CLocaleNumbers
