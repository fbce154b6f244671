/*
 * Keeps the presets of an SF2 file and lends the regions of the selected one to the base class's
 * region list. loadRegions has to run before loadSamples, because the sample buffer is handed only
 * to the samples that sampleFor has already made. Ownership differs from the base class: regions
 * stay with their presets, and one buffer serves every sample.
 */
#include "builtins/instruments/soundfont/SF2Sound.h"

#include "builtins/instruments/soundfont/SF2Reader.h"

namespace sfont
{
SF2Sound::SF2Sound (const juce::File& soundFile)
    : Sound (soundFile)
{
}

SF2Sound::~SF2Sound()
{
    // The regions belong to the presets, and the buffer to no single sample.
    regions.clearQuick();
    juce::AudioBuffer<float>* shared = nullptr;

    for (juce::HashMap<int, Sample*>::Iterator i (samplesByRate); i.next();)
    {
        // Detaching keeps the Sample destructor from deleting the buffer that the other samples
        // still point to. It is deleted once, after the loop.
        auto* buffer = i.getValue()->detachBuffer();
        shared = buffer != nullptr ? buffer : shared;
        delete i.getValue();
    }

    delete shared;
}

void SF2Sound::loadRegions()
{
    SF2Reader reader (*this, file);
    reader.read();

    struct ByBankAndNumber
    {
        static int compareElements (const Preset* a, const Preset* b) noexcept
        {
            if (a->bank != b->bank)
                return a->bank < b->bank ? -1 : 1;

            return a->preset < b->preset ? -1 : (a->preset > b->preset ? 1 : 0);
        }
    } comparator;

    // The true asks for a stable sort, so presets with equal bank and number keep the order in
    // which they were added.
    presets.sort (comparator, true);
    useSubsound (0);
}

void SF2Sound::loadSamples (juce::AudioFormatManager&, double* progress, juce::Thread* thread)
{
    SF2Reader reader (*this, file);

    if (auto* buffer = reader.readSamples (progress, thread))
    {
        // With no sample to take the buffer over, it would have no owner, and the loop below then
        // visits nothing.
        if (samplesByRate.size() == 0)
            delete buffer;

        for (juce::HashMap<int, Sample*>::Iterator i (samplesByRate); i.next();)
            i.getValue()->setBuffer (buffer);
    }

    if (progress != nullptr)
        *progress = 1.0;
}

juce::String SF2Sound::subsoundName (int index)
{
    auto* preset = presets[index];

    if (preset == nullptr)
        return {};

    juce::String name;

    if (preset->bank != 0)
        name << preset->bank << "/";

    name << preset->preset << ": " << preset->name;
    return name;
}

void SF2Sound::useSubsound (int index)
{
    // Only the pointers are dropped here, as the regions belong to their presets. An index out of
    // range leaves the list empty and selectedPreset as it was.
    regions.clearQuick();

    if (auto* preset = presets[index])
    {
        selectedPreset = index;
        regions.addArray (preset->regions.begin(), preset->regions.size());
    }
}

Sample* SF2Sound::sampleFor (double sampleRate)
{
    // Rates are keyed by whole hertz, so 44100.2 and 44100.7 share the sample made for whichever
    // came first. The upper limit keeps the cast within an int.
    const auto key = (int) juce::jlimit (0.0, 2.0e9, sampleRate);

    if (samplesByRate.contains (key))
        return samplesByRate[key];

    auto* sample = new Sample (sampleRate);
    samplesByRate.set (key, sample);
    return sample;
}
void SF2Sound::addErrorOnce (Problem problem, const char* message)
{
    const auto bit = (size_t) problem;

    if (reportedProblems[bit])
        return;

    reportedProblems[bit] = true;
    addError (message);
}

void SF2Sound::addUnsupportedGenerator (int operation, const char* name)
{
    // The range test comes first because it guards the bitset index. A number outside the set is
    // dropped without a report.
    if (! juce::isPositiveAndBelow (operation, (int) reportedGenerators.size()) || reportedGenerators[(size_t) operation])
        return;

    reportedGenerators[(size_t) operation] = true;
    addUnsupportedOpcode (name);
}
} // namespace sfont
