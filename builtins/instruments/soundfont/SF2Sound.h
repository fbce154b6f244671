#pragma once

#include "builtins/instruments/soundfont/SfontSound.h"

#include <bitset>

namespace sfont
{
// An SF2 file: every preset is a sub-sound, and the regions of the selected
// one are the sound's regions. All of the file's sample data sits in one
// mono buffer that the samples (one per sample rate) share.
class SF2Sound : public Sound
{
public:
    explicit SF2Sound (const juce::File& soundFile);
    ~SF2Sound() override;

    void loadRegions() override;
    void loadSamples (juce::AudioFormatManager& formats, double* progress = nullptr, juce::Thread* thread = nullptr) override;

    int numSubsounds() override { return presets.size(); }
    // "5: Strings", "128/0: Standard"; empty for an index out of range.
    juce::String subsoundName (int index) override;
    // An index out of range selects nothing (no regions).
    void useSubsound (int index) override;
    int selectedSubsound() override { return selectedPreset; }

    struct Preset
    {
        Preset (const juce::String& presetName, int presetBank, int presetNumber)
            : name (presetName)
            , bank (presetBank)
            , preset (presetNumber)
        {
        }

        juce::String name;
        int bank, preset;
        juce::OwnedArray<Region> regions;
    };

    void addPreset (Preset* preset) { presets.add (preset); }
    Sample* sampleFor (double sampleRate);

    // The regions of all presets together, which a damaged file could
    // otherwise multiply without end.
    int getTotalRegions() const noexcept { return totalRegions; }
    void countRegion() noexcept { ++totalRegions; }

    // Reports a problem the reader meets once for the whole file, however
    // many times a hostile file repeats it (each report builds a text, so
    // millions of them took most of a read).
    enum class Problem
    {
        instrumentOutOfRange,
        sampleOutOfRange
    };

    void addErrorOnce (Problem problem, const char* message);
    // The same for a generator the player does not take (operation < 64).
    void addUnsupportedGenerator (int operation, const char* name);

private:
    juce::OwnedArray<Preset> presets;
    juce::HashMap<int, Sample*> samplesByRate;
    int selectedPreset = 0;
    int totalRegions = 0;
    std::bitset<2> reportedProblems;
    std::bitset<64> reportedGenerators;
};
} // namespace sfont
