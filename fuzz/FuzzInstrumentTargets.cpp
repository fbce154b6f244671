#include "fuzz/FuzzTargets.h"

#include "builtins/instruments/sampler/SampleMapParser.h"
#include "builtins/instruments/soundfont/SF2Sound.h"
#include "builtins/instruments/soundfont/SfzReader.h"
#include "builtins/midi/VeroRidMidiFile.h"

#include <algorithm>

namespace FuzzTargets
{
void sfzFile (const std::uint8_t* data, std::size_t size)
{
    // The sound's file is never read: only the text below is, and the
    // sample files it names are looked up beside a file that does not exist.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("plexa-fuzz-none/input.sfz");
    juce::ReferenceCountedObjectPtr<sfont::Sound> sound (new sfont::Sound (file));
    sfont::SfzReader reader (*sound);
    reader.read (reinterpret_cast<const char*> (data), (int) std::min (size, (std::size_t) 1 << 30));
}

void sf2File (const std::uint8_t* data, std::size_t size)
{
    // The reader takes a file: one per process, written again for each
    // input and removed when the process ends.
    struct ScratchFile
    {
        ~ScratchFile() { file.deleteFile(); }
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("plexa-fuzz", ".sf2", false);
    };

    static const ScratchFile scratch;
    static juce::AudioFormatManager formats;

    if (! scratch.file.replaceWithData (data, size))
        return;

    juce::ReferenceCountedObjectPtr<sfont::SF2Sound> sound (new sfont::SF2Sound (scratch.file));
    sound->loadRegions();
    sound->loadSamples (formats);
}

void sampleMap (const std::uint8_t* data, std::size_t size)
{
    SampleMapParser::parse (reinterpret_cast<const char*> (data), size);
}

void midiFile (const std::uint8_t* data, std::size_t size)
{
    VeroRidMidiFile::Failure failure;
    VeroRidMidiFile::read (data, size, failure);
}

std::vector<Entry> instrumentReaders()
{
    return {{"sfz-file", sfzFile},
            {"sf2-file", sf2File},
            {"sample-map", sampleMap},
            {"midi-file", midiFile}};
}
} // namespace FuzzTargets
