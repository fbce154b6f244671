#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace juce
{
class File;
}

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
// A content package (a ZIP archive) as it is checked when dropped, and
// installed over a folder of the user's files, which it leaves with each
// file old or new (or the harness stops).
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
// A Standard MIDI File as the VERORid phrase player reads it.
void midiFile (const std::uint8_t* data, std::size_t size);
// An FXP/FXB program or bank, with the XML of its chunk.
void fxpFile (const std::uint8_t* data, std::size_t size);

// A hosted plug-in's state (the bytes, and the bytes as the text of a state
// in a patch) made safe for its format's host, then read as the framework's
// VST 3 and VST 2 hosting reads it.
void pluginState (const std::uint8_t* data, std::size_t size);
// An LV2 state made safe for the framework's LV2 host, then read as that host
// reads it, with the LV2 libraries it carries.
void lv2State (const std::uint8_t* data, std::size_t size);
// A VST 3 preset file (".vstpreset").
void vst3Preset (const std::uint8_t* data, std::size_t size);
// A plug-in subset file, as the subset editor reads it.
void pluginSubset (const std::uint8_t* data, std::size_t size);
// The known-plug-in list file, and the program folder's list of its own
// plug-ins.
void pluginList (const std::uint8_t* data, std::size_t size);
// A settings file as the program opens it: every value that holds XML read,
// stored again and the file saved and opened again, which must give the
// same values (or the harness stops).
void settingsFile (const std::uint8_t* data, std::size_t size);

// A MIDI bank file, looked up for a few programs.
void midiBankFile (const std::uint8_t* data, std::size_t size);
// A layer preset added to a patch.
void layerPreset (const std::uint8_t* data, std::size_t size);
// A ComboBox graph file (".filtergraph") restored into a ComboBox.
void graphFile (const std::uint8_t* data, std::size_t size);
// A built-in's state: a first line naming a built-in, or else the first
// byte, picks the built-in, the rest is the
// state (text that is not the framework's binary XML is wrapped in it). What
// the built-in then writes must read into another instance and be written
// again as the same bytes, with no number in it that is not finite, or the
// harness stops.
void builtinState (const std::uint8_t* data, std::size_t size);
// A patch file (binary or text) loaded as the whole patch; what the engine
// then writes must load again into the same bytes (every number read into
// its field's range and written as it will be read), or the harness stops.
void patchFile (const std::uint8_t* data, std::size_t size);

// The targets above with their names, by what they need: the file readers
// below the built-ins (FuzzTargets.cpp), the plug-in hosting's readers
// (FuzzHostingTargets.cpp), the instruments' readers
// (FuzzInstrumentTargets.cpp) and the engine's (FuzzEngineTargets.cpp), each
// a library of its own so a harness links only what it drives.
std::vector<Entry> fileReaders();
std::vector<Entry> hostingReaders();
std::vector<Entry> instrumentReaders();
std::vector<Entry> engineReaders();

// Once per process, before the first input of a harness: the program's
// settings, data and program folders in a scratch folder of their own (no
// harness touches the user's), unless they are set already.
void prepareProcess();

// A folder of this process for the readers that take files, removed when the
// process ends.
const juce::File& scratchFolder();
} // namespace FuzzTargets
