#include "fuzz/FuzzTargets.h"

#include "builtins/instruments/sampler/SampleMapParser.h"
#include "builtins/instruments/soundfont/SfzReader.h"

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

void sampleMap (const std::uint8_t* data, std::size_t size)
{
    SampleMapParser::parse (reinterpret_cast<const char*> (data), size);
}

std::vector<Entry> instrumentReaders()
{
    return {{"sfz-file", sfzFile},
            {"sample-map", sampleMap}};
}
} // namespace FuzzTargets
