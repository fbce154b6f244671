#pragma once

#include "core/Curves.h"

// Shape generators for FunctionTable, shared by the built-in instruments and
// effects for their oscillator, modulation and shaping tables. A table without
// storage gets a default size first (256 entries; 2 for the triangle, which the
// cyclic lookup turns into a triangle); a table that has a size keeps it, so a
// sized table can be refilled without allocating.
//
// Each fill writes every entry; run it on the thread that owns the table.

// Entry i of N: (a when dutyCycle > i / N, else -a) + offset. An offset of
// exactly 0 is replaced by the one that makes the average 0.
void fillSquare (FunctionTable& table, float amplitude, float dutyCycle, float offset);

// A rising ramp from -a to just below +a, plus offset.
void fillSawtooth (FunctionTable& table, float amplitude, float offset);

// Entry i of N: 4a (0.25 - |i / N - 0.5|) + offset; from offset - a at 0 to
// offset + a at the middle.
void fillTriangle (FunctionTable& table, float amplitude, float offset);

// One sine cycle: sin (2 pi i / N) a + offset.
void fillSine (FunctionTable& table, float amplitude, float offset);

// From 0 at the first entry to gain at the last.
void fillLinear (FunctionTable& table, float gain);

// The process-wide sine table (2048 entries, sin (2 pi i / 2048)) and
// square-root table (512 entries, sqrt (i / 511)), filled once by
// initSharedWaveTables and never freed before exit. Every user calls
// initSharedWaveTables before it first reads them.
extern FunctionTable sharedSineTable;
extern FunctionTable sharedSqrtTable;

// Fills both tables the first time it is called in the process (from any
// thread); later calls return at once.
void initSharedWaveTables();
