#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The readers of outside bytes, each as one entry that takes any bytes. The
// libFuzzer harnesses (FuzzHarness.cpp, built by scripts/fuzz.sh with
// AddressSanitizer) and the corpus replay test of the normal build call the
// same functions, so an input that once failed is replayed on every run.
namespace FuzzTargets
{
using Target = void (*) (const std::uint8_t* data, std::size_t size);

struct Entry
{
    const char* name; // also the folder of its inputs below fuzz/corpus
    Target target;
};

// XML text through the checked reader.
void outsideXml (const std::uint8_t* data, std::size_t size);
// A patch or plug-in state: the binary XML form, text XML and state texts.
void patchState (const std::uint8_t* data, std::size_t size);
// A content package (a ZIP archive) as it is checked when dropped.
void contentPackage (const std::uint8_t* data, std::size_t size);
// A name or path from outside, through the checks and the path rules.
void outsideName (const std::uint8_t* data, std::size_t size);
// An SFZ file as the SoundFont Player reads it.
void sfzFile (const std::uint8_t* data, std::size_t size);
// An SF2 file as the SoundFont Player reads it: presets, regions and the
// sample data.
void sf2File (const std::uint8_t* data, std::size_t size);
// A sample map as the sampler reads it.
void sampleMap (const std::uint8_t* data, std::size_t size);
// An FXP/FXB program or bank, with the XML of its chunk.
void fxpFile (const std::uint8_t* data, std::size_t size);

// The targets above with their names: those of the file readers below the
// built-ins (FuzzTargets.cpp), and the instruments' readers
// (FuzzInstrumentTargets.cpp, a library of its own because it pulls in every
// built-in).
std::vector<Entry> fileReaders();
std::vector<Entry> instrumentReaders();
} // namespace FuzzTargets
