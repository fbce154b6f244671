// Plexa.vst3's host-facing state: the patch as a "PlexaPreset" element in the
// framework's binary XML, saved from one instance and restored into another,
// and a patch given as that state playing as it says.
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

using namespace PlexaVst3;

namespace
{
constexpr int splitKey = 60;

double noteFrequency (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

double rmsOf (const juce::AudioBuffer<float>& out, int channel)
{
    return TestAudio::rms (out.getReadPointer (channel, 4 * blockSize), out.getNumSamples() - 4 * blockSize);
}

// Sound on one side only: the layer under the key is panned there.
bool onlyOn (const juce::AudioBuffer<float>& out, int channel)
{
    return rmsOf (out, channel) > 0.01 && rmsOf (out, 1 - channel) < 1.0e-5;
}

// Plays the note and tells whether it sounds on that channel only, as the
// loaded patch makes it.
bool playsOnlyOn (juce::AudioPluginInstance& instance, int note, int channel, juce::AudioBuffer<float>& out)
{
    out = playNotes (instance, {note}, 16);
    return onlyOn (out, channel);
}

std::vector<float> valuesOf (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<float> values;

    for (auto* parameter : parameters)
        values.push_back (parameter->getValue());

    return values;
}

void expectValues (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1.0e-6f) << "parameter " << i;
}

// Two instrument layers made from the default patch's one, split at a key
// and panned apart: the lower one to the left, the upper one to the right.
std::unique_ptr<juce::XmlElement> makeSplitPatch (const juce::XmlElement& defaultPatch)
{
    auto patch = std::make_unique<juce::XmlElement> (defaultPatch);
    auto* lower = patch->getChildByName ("Layer");

    if (lower == nullptr)
        return nullptr;

    auto* upper = addCopyAfter (*patch, *lower);

    struct Split
    {
        juce::XmlElement* layer;
        int lokey, hikey;
        double pan;
    };

    for (const auto& split : {Split{lower, 0, splitKey - 1, 0.0}, Split{upper, splitKey, 127, 1.0}})
    {
        split.layer->setAttribute ("lokey", split.lokey);
        split.layer->setAttribute ("hikey", split.hikey);
        split.layer->setAttribute ("loFadeKey", split.lokey);
        split.layer->setAttribute ("hiFadeKey", split.hikey);
        split.layer->setAttribute ("panPos", split.pan);
    }

    return patch;
}
} // namespace

TEST (Vst3State, TwoLayersSplitAtAKeyEachPlayOnlyInTheirRange)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    auto defaultPatch = readPatchState (*instance);
    ASSERT_NE (defaultPatch, nullptr);
    ASSERT_TRUE (defaultPatch->hasTagName ("PlexaPreset"));

    auto split = makeSplitPatch (*defaultPatch);
    ASSERT_NE (split, nullptr);
    writePatchState (*instance, *split);

    struct Case
    {
        int note;
        int channel; // the side of the layer whose range holds the note
    };

    for (const auto& c : {Case{48, 0}, Case{splitKey - 1, 0}, Case{splitKey, 1}, Case{72, 1}})
    {
        SCOPED_TRACE (c.note);
        juce::AudioBuffer<float> out;
        ASSERT_TRUE (playsOnlyOn (*instance, c.note, c.channel, out))
            << "left " << rmsOf (out, 0) << ", right " << rmsOf (out, 1);

        EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (c.channel, 4 * blockSize), out.getNumSamples() - 4 * blockSize, sampleRate),
                     noteFrequency (c.note),
                     0.5);
    }
}

TEST (Vst3State, StateSavedFromOneInstanceComesBackFromAFreshOne)
{
    auto first = create();
    ASSERT_NE (first, nullptr);

    auto defaultPatch = readPatchState (*first);
    ASSERT_NE (defaultPatch, nullptr);
    auto split = makeSplitPatch (*defaultPatch);
    ASSERT_NE (split, nullptr);
    split->getChildByName ("PresetMetadata")->setAttribute ("name", "Split At C3");

    // The first instance takes the split patch and plays it, so what it
    // saves is its own state of a loaded patch, not the one handed to it.
    writePatchState (*first, *split);
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (playsOnlyOn (*first, 72, 1, out));

    auto saved = readPatchState (*first);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("PlexaPreset"));
    EXPECT_EQ (saved->getNumChildElements(), split->getNumChildElements());
    EXPECT_FALSE (saved->isEquivalentTo (defaultPatch.get(), false));

    auto fresh = create();
    ASSERT_NE (fresh, nullptr);
    writePatchState (*fresh, *saved);
    ASSERT_TRUE (playsOnlyOn (*fresh, 48, 0, out));

    auto restored = readPatchState (*fresh);
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isEquivalentTo (saved.get(), false))
        << "saved:\n"
        << saved->toString() << "\nrestored:\n"
        << restored->toString();
    EXPECT_EQ (restored->getChildByName ("PresetMetadata")->getStringAttribute ("name"), "Split At C3");
}

// A host checks a state the way a conformance test does: random values on
// every knob, the state saved, other values, the state restored, and every
// parameter read the moment the restore returns.
TEST (Vst3State, RandomKnobValuesComeBackAtOnceInTheSameAndInAFreshInstance)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    const auto knobs = knobsOf (*instance);
    ASSERT_EQ (knobs.size(), 32) << "8 knobs on each of 4 pages";

    juce::Random random (22);
    std::vector<float> saved;

    for (auto* knob : knobs)
    {
        saved.push_back (random.nextFloat());
        knob->setValueNotifyingHost (saved.back());
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    for (auto* knob : knobs)
        knob->setValueNotifyingHost (random.nextFloat());

    instance->setStateInformation (state.getData(), (int) state.getSize());
    {
        SCOPED_TRACE ("the same instance");
        expectValues (valuesOf (knobs), saved);
    }

    auto fresh = create();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    {
        SCOPED_TRACE ("a fresh instance");
        expectValues (valuesOf (knobsOf (*fresh)), saved);
    }

    // What the restored instances save is what was restored.
    auto savedPatch = readPatchState (*instance);
    auto freshPatch = readPatchState (*fresh);
    ASSERT_TRUE (savedPatch != nullptr && freshPatch != nullptr);
    EXPECT_TRUE (freshPatch->isEquivalentTo (savedPatch.get(), false));
}
