// The sampler's parameters, its saved state of version 5 and the states of
// versions 0 to 4 (written here as older versions of the program wrote them),
// and the lists its editor shows.
#include "SamplerTestSupport.h"

#include "common/TestMessageLoop.h"
#include "core/PatchXml.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace SamplerTestSupport;

namespace
{
// The state as raw bytes. Comparing two of these blocks compares size and content, so one
// differing character in a saved value is enough to fail a round trip.
juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Reads the state back from its binary form, so the checks see what was really saved. The caller
// owns the tree and can edit it and hand it to restore().
std::unique_ptr<juce::XmlElement> xmlOf (juce::AudioProcessor& processor)
{
    const auto state = stateOf (processor);
    return parseBinaryPatchXml (state.getData(), state.getSize());
}

// Wraps the XML in JUCE's binary form first, so an edited or handwritten state enters through
// setStateInformation just as one from a host would.
void restore (juce::AudioProcessor& processor, const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
}

// A state as the program wrote it before version 5: the parameter elements
// (versions 2 to 4) or the parameters as root attributes (0 and 1).
juce::XmlElement olderState (int version, const juce::String& bank, const juce::String& set, int mapIndex)
{
    juce::XmlElement xml ("VeskSampler");

    // Version 0 is marked by having no version attribute at all, so it must not be written as "0".
    // Tests also pass 5 here, to get a bare root to which they add only the elements they need.
    if (version > 0)
        xml.setAttribute ("paramVersion", version);

    xml.setAttribute ("osc1LibraryName", "");
    xml.setAttribute ("osc1SampleFolder", bank);
    xml.setAttribute ("osc1SampleSet", set);
    // -1 stands for no single sample selected: all of them are in play, each on its own key.
    xml.setAttribute ("osc1SampleMapIndex", mapIndex);
    return xml;
}

// A set of n looped samples of levels 0.1, 0.2, ... on keys 60, 61, ...
void writeLevels (SamplerRig& rig, const juce::String& setName, int n, const juce::String& bank = "Bank")
{
    juce::String map;

    for (int i = 0; i < n; ++i)
    {
        const auto name = setName + juce::String (i) + ".wav";
        // The level identifies the sample: sample i plays at 0.1 * (i + 1), so a measured 0.3 can
        // only be sample 2. With n above 10 the level would exceed full scale.
        writeWav (rig.getBankFolder (bank).getChildFile (name), {constant (0.1f * (float) (i + 1), 480)});
        // Each region covers one key, so keys outside 60 to 60 + n - 1 are silent unless a sample
        // is selected on its own. Tests use keys such as 70 and 100 to tell the two cases apart.
        map << "<region> key=" << (60 + i) << " loop_start=0 sample=" << name << "\n";
    }

    rig.writeMap (setName, map, bank);
}

// Plays one key and returns the level of the sample behind it, or 0 if none sounds. It leaves
// ampVelSens at 0 in the rig, so call it only after comparing whole states.
float steadyLevelOf (SamplerRig& rig, int key)
{
    rig.setParameter ("ampVelSens", 0.0f);
    // Frame 300 of the 512 is read, late enough for the attack to be over. Dividing by
    // fullVoiceGain takes out the gain of a voice and leaves the level written in the file.
    const auto out = rig.render (512, notesAt ({{0, juce::MidiMessage::noteOn (1, key, (juce::uint8) 127)}}));
    // Silences the voice, so that a following call on the same rig measures its own note alone.
    rig.renderBlockWith (juce::MidiMessage::allSoundOff (1));
    return out.getSample (0, 300) / fullVoiceGain;
}
} // namespace

TEST (SamplerParameters, TheLayoutHas49ParametersNamedByTheirIds)
{
    SamplerRig rig;
    auto& params = rig.sampler().getParameters();
    // Stops the test here on a wrong count, because the loop below uses the same index for the
    // parameters and for the infos.
    ASSERT_EQ (params.size(), 49);
    EXPECT_EQ (params[0]->getName (100), "polyphony");
    EXPECT_EQ (params[48]->getName (100), "sampleStartVar");

    const auto& infos = VeskSamplerParameters::getInfos();

    // The order counts as well as the content: parameter i must be the one that info i describes.
    for (int i = 0; i < params.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), infos[(size_t) i].id);
        EXPECT_EQ (params[i]->getName (100), infos[(size_t) i].id);
        EXPECT_EQ (params[i]->getLabel(), infos[(size_t) i].unit);
        const auto defaultValue = infos[(size_t) i].defaultValue;
        // The tolerance grows with the size of the default, since a float's error does too: 1.0e-4
        // up to a default of 1, but 0.1 for one of 1000.
        EXPECT_NEAR (ranged->convertFrom0to1 (params[i]->getDefaultValue()), defaultValue, 1.0e-4f * juce::jmax (1.0f, std::abs (defaultValue))) << infos[(size_t) i].id;
        EXPECT_EQ (dynamic_cast<juce::AudioParameterInt*> (params[i]) != nullptr, infos[(size_t) i].isInt) << infos[(size_t) i].id;
    }

    auto& tree = rig.sampler().getParameterTree();
    // Pins the skew of the time ranges: 1 of 32 raised to 0.23 is about 0.4506, so a value of 1
    // sits a little below the middle of the control. The next check states the same as a rounded
    // number.
    EXPECT_NEAR (tree.getParameter ("fltAttack")->convertTo0to1 (1.0f), std::pow (1.0f / 32.0f, 0.23f), 1.0e-6f);
    EXPECT_NEAR (tree.getParameter ("fltAttack")->convertTo0to1 (1.0f), 0.45f, 0.01f);
    EXPECT_FLOAT_EQ (tree.getParameter ("osc1Detune")->convertTo0to1 (0.0f), 0.5f) << "symmetric";
    // The skew works outwards from the middle. Position 0.25 is halfway down the lower half, and
    // 0.5 to the power of 4 is 0.0625, so it stands for -6.25 of the -100 at the end.
    EXPECT_NEAR (tree.getParameter ("osc1Detune")->convertTo0to1 (-100.0f * std::pow (0.5f, 4.0f)), 0.25f, 1.0e-6f);
    EXPECT_EQ (VeskSamplerParameters::getChoiceTexts ("filterType")[3], "BandPass-1");
    EXPECT_EQ (VeskSamplerParameters::getChoiceTexts ("lfoSyncMode").size(), 5);
}

TEST (SamplerParameters, ValueTexts)
{
    SamplerRig rig;
    auto& tree = rig.sampler().getParameterTree();
    auto* syncRate = tree.getParameter ("lfoSyncRate");
    auto* cutoff = tree.getParameter ("filterCutoff");
    auto* lag = tree.getParameter ("pbLagSec");
    auto* gain = tree.getParameter ("filterGain");
    auto* polyphony = tree.getParameter ("polyphony");

    EXPECT_EQ (syncRate->getText (0.25f, 100), "0.25");
    // A length limit cuts the text off and does not round it: 0.25 becomes "0.2", not "0.3".
    EXPECT_EQ (syncRate->getText (0.25f, 3), "0.2");
    EXPECT_EQ (cutoff->getText (1.0f, 100), "20000");
    // Position 0 shows the low end of the range, which is 0.01 for this lag and not 0.
    EXPECT_EQ (lag->getText (0.0f, 100), "0.01");
    // Text after the number, such as a unit, is ignored. Text without a number reads as 0, which
    // this range contains, so it stays 0 in the next check.
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (gain->getValueForText ("12 dB")), 12.0f);
    EXPECT_FLOAT_EQ (gain->convertFrom0to1 (gain->getValueForText ("abc")), 0.0f);
    EXPECT_EQ (polyphony->getText (polyphony->convertTo0to1 (17.0f), 100), "17");
    EXPECT_EQ (polyphony->convertFrom0to1 (polyphony->getValueForText ("abc")), 1.0f) << "no number: 0, limited to the range";
}

TEST (SamplerParameters, FieldsFollowTheParametersInTheEnginesUnits)
{
    SamplerRig rig;
    auto& p = rig.sampler().getSamplerParameters();

    // Percentages reach the engine as fractions: 37.5 becomes 0.375.
    rig.setParameter ("masterLevel", 37.5f);
    EXPECT_FLOAT_EQ (p.masterLevel.load(), 0.375f);
    // Decibels reach the engine as a linear factor: 10 to the power of -6 / 20 is about 0.501, and
    // 0 dB is exactly 1.
    rig.setParameter ("filterGain", -6.0f);
    EXPECT_NEAR (p.filterGain.load(), 0.501f, 0.001f);
    rig.setParameter ("filterGain", 0.0f);
    EXPECT_FLOAT_EQ (p.filterGain.load(), 1.0f);
    rig.setParameter ("osc1PlayDirection", 1.0f);
    EXPECT_TRUE (p.osc1PlayReverse.load());
    rig.setParameter ("lfoOneShot", 1.0f);
    EXPECT_TRUE (p.lfo1OneShot.load());
    rig.setParameter ("lfoWaveform", 6.0f);
    EXPECT_EQ (p.lfo1WaveformIndex.load(), FunctionTableLFO::random);
    rig.setParameter ("filterKeyTrk", -150.0f);
    EXPECT_FLOAT_EQ (p.filterKeyTracking.load(), -1.5f);

    // With 4 samples loaded, the sample selector's fraction picks all of
    // them or one; the processor reads the new index when it reacts.
    p.setSampleSelectRange (4);
    // The index follows round (fraction * 4) - 1. So 0.5 gives 2 - 1 = 1, while 0.1 gives 0.4,
    // rounded to 0, and thus -1 for all samples. 0.15 gives 0.6, rounded to 1, and thus sample 0.
    const std::pair<float, int> selections[] = {{0.25f, 0}, {0.0f, -1}, {0.5f, 1}, {1.0f, 3}, {0.1f, -1}, {0.15f, 0}};

    for (auto [fraction, index] : selections)
    {
        rig.setParameter ("osc1SampleSelect", fraction);
        EXPECT_EQ (p.osc1SampleMapIndex.load(), index) << fraction;
        // The engine must have been asked for the same selection, not only the parameter field
        // changed.
        EXPECT_EQ (rig.engine().getRequestedSampleSelection(), index) << fraction;
    }
}

TEST (SamplerParameters, TheEditorHearsOfTheChangesThatReshapeIt)
{
    SamplerRig rig;

    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;

    rig.sampler().addChangeListener (&counter);

    for (auto* id : {"filterType", "osc1VoiceMode", "lfoWaveform", "lfoSyncMode", "osc1SampleSelect"})
    {
        // Change messages are delivered asynchronously, and several sent before delivery arrive as
        // one. Resetting and pumping for each parameter keeps their notifications apart.
        counter.count = 0;
        rig.setParameter (id, 1.0f);
        pumpMessages();
        EXPECT_EQ (counter.count, 1) << id;
    }

    // The counter-check: a parameter that does not alter the editor's layout sends nothing.
    counter.count = 0;
    rig.setParameter ("masterLevel", 50.0f);
    pumpMessages();
    EXPECT_EQ (counter.count, 0);

    // From another thread (host automation on the audio thread), the
    // message goes out with the message thread's next timer round.
    std::thread automation ([&rig]
                            { rig.setParameter ("filterType", 3.0f); });
    // The change must be complete before the pending work is handled, or there might be nothing to
    // send yet.
    automation.join();
    // Called directly in place of waiting for the timer, which makes the test independent of
    // timing.
    rig.sampler().handlePendingMessageThreadWork();
    pumpMessages();
    EXPECT_EQ (counter.count, 1);

    // The counter is destroyed before the rig, so it must be taken off the list while it still
    // exists.
    rig.sampler().removeChangeListener (&counter);
}

//==============================================================================
TEST (SamplerState, Version5RoundTripsEverything)
{
    SamplerRig rig;
    writeLevels (rig, "Four", 4);
    ASSERT_TRUE (rig.load ("Four"));

    auto fresh = xmlOf (rig.sampler());
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getTagName(), "VeskSampler");
    const juce::StringArray attributes{"paramVersion", "osc1LibraryName", "osc1SampleFolder", "osc1SampleSet", "lfo1SongSync", "modWheelFraction"};
    // The attributes are compared by position too, so adding, dropping or reordering one fails
    // here.
    ASSERT_EQ (fresh->getNumAttributes(), attributes.size());

    for (int i = 0; i < attributes.size(); ++i)
        EXPECT_EQ (fresh->getAttributeName (i), attributes[i]);

    EXPECT_EQ (fresh->getStringAttribute ("paramVersion"), "5");
    EXPECT_EQ (fresh->getStringAttribute ("osc1SampleFolder"), "Bank");
    EXPECT_EQ (fresh->getStringAttribute ("osc1SampleSet"), "Four");
    // One element for each of the 49 parameters, then the curve as the last child at index 49.
    EXPECT_EQ (fresh->getNumChildElements(), 50);
    EXPECT_EQ (fresh->getChildElement (49)->getTagName(), "customLfoCurve");
    EXPECT_EQ (fresh->getChildByAttribute ("id", "polyphony")->getStringAttribute ("value"), "64.0");

    rig.setParameter ("filterCutoff", 1234.0f);
    rig.setParameter ("osc1SampleSelect", 0.75f); // sample 2 alone
    // Two segments, as a restored curve can have just one and would then pass for this one by
    // accident.
    rig.engine().customLfoCurve.setSegments ({{0.0f, 0.5f, 0.2f, 0.9f, 1.0f}, {0.5f, 1.0f, 0.9f, 0.0f, 0.0f}});
    rig.engine().lfoSongSync.store (true);
    // The wheel position is saved as well. Controller 1 at 100 of 127 gives about 0.787, checked
    // on the other side through modWheelTarget.
    rig.renderBlockWith (juce::MidiMessage::controllerEvent (1, 1, 100));
    const auto saved = stateOf (rig.sampler());

    SamplerRig other;
    // The state holds only the names of the bank and set, no audio, so the second rig needs its
    // own copy of the files before it restores.
    writeLevels (other, "Four", 4); // the same files in the other rig's data folder
    other.sampler().setStateInformation (saved.getData(), (int) saved.getSize());

    // The byte comparison comes before steadyLevelOf(), which changes a parameter. The checks
    // after it show that the values also reached the engine and were not merely stored and written
    // back.
    EXPECT_EQ (stateOf (other.sampler()), saved);
    EXPECT_EQ (other.sampler().getSamplerParameters().osc1SampleSet, "Four");
    EXPECT_EQ (other.sampler().sampleSetName, "Four");
    EXPECT_EQ (other.sampler().getNumSamples(), 4);
    EXPECT_EQ (other.engine().customLfoCurve.getNumSegments(), 2);
    EXPECT_NEAR (other.engine().modWheelTarget.load(), 100.0f / 127.0f, 1.0e-6f);
    EXPECT_TRUE (other.engine().lfoSongSync.load());
    EXPECT_NEAR (steadyLevelOf (other, 70), 0.3f, 1.0e-6f) << "sample 2 on any key";
}

// A value is read as the value its parameter will hold, and that holds
// itself: on a skewed range in float a value read from outside did not
// (a PARAM went "0.1000000908970833", "0.100000187754631", ... on every save
// and load), so a state written, read and written again differed. Every
// parameter, with the reproducer's value and values at random across its
// range, in an element of the framework's tag and of tags nobody expects
// (the tree takes a parameter's value from whatever element names it, and
// one under "PAARM" drifted so while one under "PARAM" held): once read,
// the state is written again as the same bytes.
TEST (SamplerState, AValueReadIsWrittenAsItWillBeReadAgain)
{
    SamplerRig first, second;
    // A fixed seed, so a failing value turns up again on the next run.
    std::mt19937 random (9108);

    for (const auto& info : VeskSamplerParameters::getInfos())
    {
        SCOPED_TRACE (info.id);
        // Some of these values lie outside a parameter's range, such as 0.1 for the polyphony that
        // starts at 1, so limiting is covered along with rounding.
        std::vector<std::pair<const char*, double>> rows{{"PARAM", 0.1000000908970833}, {"PARAM", info.minimum}, {"PARAM", info.maximum}, {"PARAM", -0.0}, {"PAARM", 0.1000000908970833}, {"param", 0.1000000908970833}};

        // 5 of the 40 random values, at i = 0, 8, 16, 24 and 32, go under the unexpected tag.
        for (int i = 0; i < 40; ++i)
            rows.emplace_back (i % 8 == 0 ? "PAARM" : "PARAM", info.minimum + (info.maximum - info.minimum) * std::uniform_real_distribution<double> (0.0, 1.0) (random));

        for (const auto& [tag, value] : rows)
        {
            auto state = xmlOf (first.sampler());
            ASSERT_NE (state, nullptr);
            auto* element = state->getChildByAttribute ("id", info.id);
            element->setTagName (tag);
            // Written with 16 decimals, so that the value reaches the reader with its full
            // precision and the rounding under test happens there.
            element->setAttribute ("value", juce::String (value, 16));
            restore (first.sampler(), *state);

            // The first rig may change the raw value when reading it, and that is allowed. What it
            // then writes must be stable: the second rig reads those bytes and has to write the
            // same ones.
            const auto once = stateOf (first.sampler());
            second.sampler().setStateInformation (once.getData(), (int) once.getSize());
            ASSERT_EQ (stateOf (second.sampler()), once)
                << juce::String (value, 16) << " under " << tag << " read as " << xmlOf (first.sampler())->getChildByAttribute ("id", info.id)->getStringAttribute ("value")
                << ", then as " << xmlOf (second.sampler())->getChildByAttribute ("id", info.id)->getStringAttribute ("value");
        }
    }
}

TEST (SamplerState, OlderVersionsSelectBySampleMapIndex)
{
    struct Case
    {
        int version, numSamples, mapIndex;
        float expectedSelect;
    };

    // The old index becomes a fraction of the set, (index + 1) / number of samples: index 2 of 4
    // is 0.75, index 2 of 10 is 0.3, index 0 of 4 is 0.25, and -1 is 0.
    for (auto c : {Case{3, 4, 2, 0.75f}, Case{3, 4, -1, 0.0f}, Case{4, 10, 2, 0.3f}, Case{2, 4, 0, 0.25f}})
    {
        SamplerRig rig;
        // The files must exist before the restore, because the fraction depends on how many
        // samples the set has.
        writeLevels (rig, "Set", c.numSamples);
        restore (rig.sampler(), olderState (c.version, "Bank", "Set", c.mapIndex));

        EXPECT_NEAR (rig.getParameter ("osc1SampleSelect"), c.expectedSelect, 1.0e-6f) << "version " << c.version << ", index " << c.mapIndex;
        EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleMapIndex.load(), c.mapIndex);

        // Key 100 lies above all the mapped keys, so with -1 it is silent, and with index 2 it
        // plays 0.3.
        const auto expectedLevel = c.mapIndex < 0 ? 0.0f : 0.1f * (float) (c.mapIndex + 1);
        EXPECT_NEAR (steadyLevelOf (rig, 100), expectedLevel, 1.0e-6f) << "key 100 has a sample only when one is selected";
    }
}

TEST (SamplerState, TheCustomCurveIsReadFromVersion4On)
{
    for (int version : {3, 4, 5})
    {
        SamplerRig rig;
        // No set is named, as the curve is read without any samples.
        auto state = olderState (version, "", "", -1);
        auto* curve = state.createNewChildElement ("customLfoCurve");
        auto* segment = curve->createNewChildElement ("Segment");
        segment->setAttribute ("fxMax", 1.0);
        segment->setAttribute ("fyMin", 0.25);
        segment->setAttribute ("fyMax", 0.75);
        restore (rig.sampler(), state);

        const auto& restored = rig.engine().customLfoCurve;
        // There is one segment whether or not the curve was read, so only its fyMin tells the two
        // apart: 0.25 from the state, 1 from the line that was there before.
        ASSERT_EQ (restored.getNumSegments(), 1) << version;
        EXPECT_EQ (restored.getSegment (0).fyMin, version >= 4 ? 0.25f : 1.0f) << "version 3 keeps the falling line";
    }
}

TEST (SamplerState, LegacyAttributesAreConverted)
{
    SamplerRig rig;
    // Both start away from their expected results: the lag must survive the restore, while the
    // sync mode, absent from the old state, must go back to 0.
    rig.setParameter ("mwLagSec", 2.0f);
    rig.setParameter ("lfoSyncMode", 3.0f);

    auto legacy = olderState (0, "", "", -1);
    // The old format stored fractions where the parameters now hold percentages: 0.5 becomes 50,
    // and the master level's 0.8 becomes 80.
    legacy.setAttribute ("ampEgSustainLevel", 0.5);
    legacy.setAttribute ("pitchBendDownSemitones", 12);
    legacy.setAttribute ("masterLevel", 0.8);
    legacy.setAttribute ("filterGainDb", -3.0);
    legacy.setAttribute ("filterEnvAmount", 500.0);
    legacy.setAttribute ("osc1VoiceModeIndex", 2);
    legacy.setAttribute ("modWheelFraction", 0.9);
    restore (rig.sampler(), legacy);

    // Entries with no attribute above, such as ampAttack or lfoSyncRate, get the fixed values that
    // the conversion fills in.
    const std::pair<const char*, float> expected[] = {
        {"ampSustain", 50.0f},
        {"ampAttack", 0.1f},
        {"ampRelease", 0.5f},
        {"pbDnSemi", 12.0f}, // no change of sign
        {"masterLevel", 80.0f},
        {"filterGain", -3.0f},
        {"filterEnvAmt", 500.0f}, // unchanged, although in Hz now
        {"filterKeyTrk", 100.0f},
        {"osc1VoiceMode", 2.0f},
        {"lfoPhase", 1.0f},
        {"lfoSyncRate", 0.6f},
        {"lfoSyncMode", 0.0f},
        {"lfoAmpDepth", 0.0f},
        {"lfoOneShot", 0.0f},
        {"osc1PlayDirection", 0.0f},
        {"mwLagSec", 2.0f}, // not in the old format: kept
    };

    for (auto [id, value] : expected)
        EXPECT_NEAR (rig.getParameter (id), value, 1.0e-4f) << id;

    EXPECT_EQ (rig.engine().modWheelTarget.load(), 0.0f) << "the old format's wheel is not read";
}

TEST (SamplerState, ParameterElementsAreMatchedById)
{
    SamplerRig rig;
    auto state = xmlOf (rig.sampler());

    // Another order, an element nobody knows, one without a value, and one
    // that is not a number.
    state->getChildByAttribute ("id", "filterRes")->setAttribute ("value", 12.5);
    state->getChildByAttribute ("id", "pbLagSec")->setAttribute ("value", 0.5);
    auto* moved = state->getChildByAttribute ("id", "filterRes");
    // The false keeps the element alive when it leaves the tree. Inserting it again gives the
    // ownership back to the state.
    state->removeChildElement (moved, false);
    state->insertChildElement (moved, 0);
    state->createNewChildElement ("PARAM")->setAttribute ("id", "noSuchParameter");
    state->getChildByAttribute ("id", "masterLevel")->removeAttribute ("value");
    state->getChildByAttribute ("id", "ampRelease")->setAttribute ("value", "nan");
    state->setAttribute ("paramVersion", 9); // a later version reads as the current one

    // Set after the state was taken and away from the defaults, so a restore that merely skipped
    // the bad values would leave 20 and 5 and fail.
    rig.setParameter ("masterLevel", 20.0f);
    rig.setParameter ("ampRelease", 5.0f);
    restore (rig.sampler(), *state);

    EXPECT_FLOAT_EQ (rig.getParameter ("filterRes"), 12.5f);
    EXPECT_FLOAT_EQ (rig.getParameter ("pbLagSec"), 0.5f);
    EXPECT_FLOAT_EQ (rig.getParameter ("masterLevel"), 100.0f) << "no value: the default";
    EXPECT_NEAR (rig.getParameter ("ampRelease"), 0.04f, 1.0e-6f) << "not a number: the default";
    EXPECT_FLOAT_EQ (rig.sampler().getSamplerParameters().filterResonance.load(), 12.5f);
}

TEST (SamplerState, TheSampleSetLockKeepsTheLoadedSet)
{
    SamplerRig rig;
    writeLevels (rig, "A", 1);
    writeLevels (rig, "B", 2);
    ASSERT_TRUE (rig.load ("A"));

    auto state = olderState (5, "Bank", "B", -1);
    state.createNewChildElement ("PARAM")->setAttribute ("id", "polyphony");
    state.getChildElement (0)->setAttribute ("value", 3.0);

    // The lock holds back only the sample set. The parameters in the same state are still applied,
    // as the polyphony of 3 shows.
    rig.sampler().sampleSetLocked = true;
    restore (rig.sampler(), state);
    EXPECT_EQ (rig.getParameter ("polyphony"), 3.0f);
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "A");
    EXPECT_EQ (rig.sampler().getNumSamples(), 1) << "A loaded again";

    // The same state again without the lock loads B, which proves that the lock alone kept it out
    // before.
    rig.sampler().sampleSetLocked = false;
    restore (rig.sampler(), state);
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "B");
    EXPECT_EQ (rig.sampler().getNumSamples(), 2);
}

TEST (SamplerState, BrokenEmptyOrUnsafeStatesChangeNoSamples)
{
    SamplerRig rig;
    writeLevels (rig, "A", 3);
    ASSERT_TRUE (rig.load ("A"));
    rig.setParameter ("filterRes", 7.0f);

    // Not XML at all: nothing changes.
    const juce::String junk ("not a state");
    rig.sampler().setStateInformation (junk.toRawUTF8(), (int) junk.getNumBytesAsUTF8());
    EXPECT_EQ (rig.getParameter ("filterRes"), 7.0f);
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "A");

    // No set named: the parameters change, the samples stay.
    auto noSet = olderState (5, "", "", -1);
    noSet.createNewChildElement ("PARAM")->setAttribute ("id", "filterRes");
    noSet.getChildElement (0)->setAttribute ("value", 2.0);
    restore (rig.sampler(), noSet);
    EXPECT_EQ (rig.getParameter ("filterRes"), 2.0f);
    EXPECT_EQ (rig.sampler().getNumSamples(), 3);
    // Key 61 holds sample 1 at 0.2: the samples are not just counted but still play.
    EXPECT_NEAR (steadyLevelOf (rig, 61), 0.2f, 1.0e-6f);

    // Names that lead out of the samples folder, or a set that is not
    // there: reported, nothing loaded.
    for (auto [bank, set] : {std::pair<const char*, const char*>{"../../..", "A"}, {"Bank", "../A"}, {"Bank", "Missing"}})
    {
        restore (rig.sampler(), olderState (5, bank, set, -1));
        EXPECT_TRUE (rig.sampler().lastError.startsWith ("Unable to open ")) << bank << " " << set << ": " << rig.sampler().lastError;
        EXPECT_EQ (rig.sampler().getNumSamples(), 3);
        // After each failed load the old set must still sound: key 62 holds sample 2 at 0.3.
        EXPECT_NEAR (steadyLevelOf (rig, 62), 0.3f, 1.0e-6f);
    }
}

TEST (SamplerState, ALibrarysSetLoadsFromTheLibrarysSamples)
{
    SamplerRig rig;
    const auto libraryBank = rig.sampler().getUserSettings().getLibrariesFolder().getChildFile ("Lib/Samples/Keys");
    writeWav (libraryBank.getChildFile ("x.wav"), {constant (0.5f, 480)});
    // The second region climbs four folders, out of the bank and the libraries folder altogether.
    // It is refused with an error, while the first region still loads.
    libraryBank.getChildFile ("Set.sfz").replaceWithText ("<region> loop_start=0 sample=x.wav\n<region> sample=../../../../Samples/y.wav\n");

    auto state = olderState (5, "Keys", "Set", -1);
    // Replaces the empty library name that olderState() wrote; with it the bank is looked up
    // inside that library.
    state.setAttribute ("osc1LibraryName", "Lib");
    restore (rig.sampler(), state);

    EXPECT_EQ (rig.sampler().sampleFolderPath, libraryBank.getFullPathName());
    EXPECT_EQ (rig.sampler().getNumSamples(), 1);
    EXPECT_NEAR (steadyLevelOf (rig, 60), 0.5f, 1.0e-6f);

    // A restore collects the set's errors with the patch's when an engine
    // holds the sampler, and leaves them in lastError; without one they
    // are shown at once.
    EXPECT_TRUE (rig.sampler().lastError.startsWith ("Not inside the sample folder: ")) << rig.sampler().lastError;
    ASSERT_EQ (rig.ui.shown.size(), 1u);
    EXPECT_EQ (rig.ui.shown[0].title, "Sample load errors");

    struct Owner : InternalPlugin::Owner
    {
        juce::StringArray errors;
        void addLoadErrors (const juce::StringArray& e) override { errors.addArray (e); }
    } owner;

    // With an owner set, the same restore hands its error over, and the number of messages shown
    // stays at 1.
    rig.sampler().ownerProcessor = &owner;
    restore (rig.sampler(), state);
    EXPECT_EQ (owner.errors.size(), 1);
    EXPECT_EQ (rig.ui.shown.size(), 1u);
    // The owner is destroyed before the rig, so the sampler must not keep pointing to it.
    rig.sampler().ownerProcessor = nullptr;
}

//==============================================================================
TEST (SamplerSets, TheBankListsItsSetsAndTheSetNamesItsSamples)
{
    SamplerRig rig;
    const auto bank = rig.getBankFolder();
    writeLevels (rig, "b", 2);
    writeLevels (rig, "A", 1);
    bank.getChildFile ("sub/c.sfz").create();
    bank.getChildFile ("readme.txt").create();

    // The list ignores case when sorting, looks into subfolders, which is where c comes from, and
    // leaves out files that are not sets.
    EXPECT_EQ (rig.sampler().getSoundNames (bank.getFullPathName()), juce::StringArray ({"A", "b", "c"}));
    EXPECT_TRUE (rig.sampler().getSoundNames ("relative/bank").isEmpty());

    // Only the bank folder itself is searched for a set.
    EXPECT_FALSE (rig.sampler().loadSampleSet (bank.getFullPathName(), {}, "c"));
    EXPECT_EQ (rig.sampler().lastError, "VeskSamplerProcessor::loadSampleSet: no sample-set file was found for c");

    ASSERT_TRUE (rig.load ("b"));
    juce::StringArray names;
    // False means that no names file was found. The list is filled all the same, with the key of
    // each sample, where 60 is C3.
    EXPECT_FALSE (rig.sampler().readSampleNames (names));
    EXPECT_EQ (names, juce::StringArray ({"C3 (60)", "C#3 (61)"}));

    // A text file named like the set supplies the names, one to a line. The blank line is skipped,
    // and the names from the call before are replaced, not added to.
    bank.getChildFile ("b.txt").replaceWithText ("Soft\n\nLoud\n");
    EXPECT_TRUE (rig.sampler().readSampleNames (names));
    EXPECT_EQ (names, juce::StringArray ({"Soft", "Loud"}));
}
