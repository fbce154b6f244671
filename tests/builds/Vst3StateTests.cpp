// Plexa.vst3's host-facing state: the patch as a "PlexaPreset" element in the
// framework's binary XML, saved from one instance and restored into another,
// and a patch given as that state playing as it says.
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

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

// The module loads a state on its own message thread a little after the host
// hands it over, and a host keeps playing meanwhile: plays the note until
// it sounds on that channel only, as the loaded patch makes it.
bool playsOnlyOnWithin (juce::AudioPluginInstance& instance, int note, int channel, juce::AudioBuffer<float>& out, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    do
    {
        out = playNotes (instance, {note}, 16);

        if (onlyOn (out, channel))
            return true;

        pumpMessages();
    } while (juce::Time::getMillisecondCounter() < end);

    return false;
}

// Two instrument layers made from the default patch's one, split at a key
// and panned apart: the lower one to the left, the upper one to the right.
std::unique_ptr<juce::XmlElement> makeSplitPatch (const juce::XmlElement& defaultPatch)
{
    auto patch = std::make_unique<juce::XmlElement> (defaultPatch);
    auto* lower = patch->getChildByName ("Layer");

    if (lower == nullptr)
        return nullptr;

    int lowerIndex = 0;

    while (patch->getChildElement (lowerIndex) != lower)
        ++lowerIndex;

    auto* upper = new juce::XmlElement (*lower);
    patch->insertChildElement (upper, lowerIndex + 1);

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
        ASSERT_TRUE (playsOnlyOnWithin (*instance, c.note, c.channel, out))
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
    ASSERT_TRUE (playsOnlyOnWithin (*first, 72, 1, out));

    auto saved = readPatchState (*first);
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("PlexaPreset"));
    EXPECT_EQ (saved->getNumChildElements(), split->getNumChildElements());
    EXPECT_FALSE (saved->isEquivalentTo (defaultPatch.get(), false));

    auto fresh = create();
    ASSERT_NE (fresh, nullptr);
    writePatchState (*fresh, *saved);
    ASSERT_TRUE (playsOnlyOnWithin (*fresh, 48, 0, out));

    auto restored = readPatchState (*fresh);
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isEquivalentTo (saved.get(), false))
        << "saved:\n"
        << saved->toString() << "\nrestored:\n"
        << restored->toString();
    EXPECT_EQ (restored->getChildByName ("PresetMetadata")->getStringAttribute ("name"), "Split At C3");
}
