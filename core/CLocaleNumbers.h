#pragma once

// Decimal numbers as stored files write them ("0.5"), read the same whatever
// locale the host process set: a plug-in's host may have switched
// LC_NUMERIC to one whose decimal mark is a comma, and std::strtod follows
// it. Same results as std::strtod in the "C" locale.
namespace CLocaleNumbers
{
double readDouble (const char* text, char** end) noexcept;
} // namespace CLocaleNumbers
