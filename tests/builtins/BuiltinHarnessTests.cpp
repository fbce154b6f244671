// The hostile conditions every built-in goes through: silence, extreme and
// random input (audio and MIDI), its state saved and restored into a second
// instance, broken states, and every pairing of odd block sizes with the
// usual sample rates. A built-in joins with one row in the harness's table
// (HarnessTable.cpp); the coverage test fails for any built-in the
// catalogue can make that is missing there.
#include "BuiltinTestSupport.h"
#include "HarnessTable.h"
#include "common/TestAudio.h"

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "core/OutsideNumbers.h"
#include "core/ParameterAddressing.h"
#include "core/PatchXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

using HarnessTable::HarnessCase;
using HarnessTable::harnessCases;

namespace
{
constexpr double sampleRates[] = {44100.0, 48000.0, 96000.0};
constexpr int blockSizes[] = {1, 250, 512};
constexpr int maximumBlockSize = 512;

// Notes, controllers, pitch wheel and an all-notes-off at random positions:
// every message valid, as the engine's MIDI input stage guarantees.
juce::MidiBuffer randomMidi (juce::Random& random, int numSamples, int numEvents)
{
    juce::MidiBuffer midi;

    for (int i = 0; i < numEvents; ++i)
    {
        auto position = random.nextInt (numSamples);
        auto channel = 1 + random.nextInt (16);
        auto note = random.nextInt (128);

        switch (random.nextInt (5))
        {
            case 0:
            case 1:
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))), position);
                break;
            case 2:
                midi.addEvent (juce::MidiMessage::noteOff (channel, note), position);
                break;
            case 3:
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128)), position);
                break;
            default:
                midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position);
                break;
        }
    }

    midi.addEvent (juce::MidiMessage::allNotesOff (1), numSamples - 1);
    return midi;
}

// A few chords and releases, so instruments sound.
juce::MidiBuffer playedNotes (int numSamples)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80), 17);
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), numSamples / 4);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), numSamples / 2);
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), numSamples / 2 + 3);
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 3 * numSamples / 4);
    return midi;
}

// Segments of full-scale extremes: DC at +/-1e5, alternating signs, noise
// bursts up to 1e5 and silence between them. Never NaN or infinite.
void fillExtremeInput (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    constexpr float extreme = 1.0e5f;
    constexpr int segment = 97;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            switch ((i / segment + ch) % 5)
            {
                case 0:
                    data[i] = extreme;
                    break;
                case 1:
                    data[i] = -extreme;
                    break;
                case 2:
                    data[i] = (i % 2 == 0) ? extreme : -extreme;
                    break;
                case 3:
                    data[i] = (random.nextFloat() * 2.0f - 1.0f) * extreme;
                    break;
                default:
                    data[i] = 0.0f;
                    break;
            }
        }
    }
}

// A moderate, deterministic signal for comparing two instances.
void fillProgramme (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::Random random (1234);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * i / sampleRate) + 0.1f * (random.nextFloat() - 0.5f));
}

void setParametersAtRandom (juce::AudioPluginInstance& plugin, juce::int64 seed)
{
    juce::Random random (seed);

    for (auto* parameter : plugin.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

class BuiltinHarness : public testing::TestWithParam<HarnessCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> create() const
    {
        return BuiltinTestSupport::create (GetParam().name);
    }

    // The state of a new instance, configured as the table says, with its
    // parameters set at random; empty for a built-in that keeps none.
    juce::MemoryBlock stateWithParametersAtRandom (juce::int64 seed) const
    {
        juce::MemoryBlock state;
        auto plugin = create();

        if (plugin == nullptr)
        {
            ADD_FAILURE() << "cannot make " << GetParam().name;
            return state;
        }

        if (GetParam().configure)
            GetParam().configure (*plugin);

        setParametersAtRandom (*plugin, seed);
        plugin->getStateInformation (state);
        return state;
    }

    // What first writes once it has read xml, and what second writes once it
    // has read that.
    static std::pair<juce::MemoryBlock, juce::MemoryBlock> writtenOnceAndTwice (juce::AudioPluginInstance& first, juce::AudioPluginInstance& second, const juce::XmlElement& xml)
    {
        juce::MemoryBlock written, once, twice;
        writeBinaryXml (xml, written);
        first.setStateInformation (written.getData(), (int) written.getSize());
        first.getStateInformation (once);
        second.setStateInformation (once.getData(), (int) once.getSize());
        second.getStateInformation (twice);
        return {once, twice};
    }

    static std::string textOf (const juce::MemoryBlock& binaryXml)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (binaryXml.getData()) + 8).toStdString();
    }

    // Renders seconds of input (filled by fill) with midi, in blocks of
    // blockSize, after preparing at sampleRate; every output sample must be
    // finite.
    void renderAndCheckFinite (juce::AudioPluginInstance& plugin,
                               double sampleRate,
                               int blockSize,
                               double seconds,
                               const std::function<void (juce::AudioBuffer<float>&)>& fill,
                               const juce::MidiBuffer& midi)
    {
        BuiltinTestSupport::prepare (plugin, sampleRate, maximumBlockSize);

        juce::AudioBuffer<float> buffer (BuiltinTestSupport::blockChannels (plugin), (int) (seconds * sampleRate));
        fill (buffer);
        BuiltinTestSupport::renderInBlocks (plugin, buffer, midi, blockSize);

        EXPECT_TRUE (TestAudio::allFinite (buffer))
            << GetParam().name << " at " << sampleRate << " Hz, blocks of " << blockSize;

        plugin.releaseResources();
    }
};

TEST_P (BuiltinHarness, SilenceGivesFiniteOutputAtEveryRateAndBlockSize)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
            renderAndCheckFinite (*plugin, rate, blockSize, 0.1, [] (auto& b)
                                  { b.clear(); },
                                  {});
}

TEST_P (BuiltinHarness, PlayedNotesGiveFiniteOutputAtEveryRateAndBlockSize)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
        {
            auto numSamples = (int) (0.2 * rate);
            renderAndCheckFinite (
                *plugin, rate, blockSize, 0.2, [rate] (auto& b)
                { fillProgramme (b, rate); },
                playedNotes (numSamples));
        }
}

TEST_P (BuiltinHarness, ExtremeInputsAndRandomMidiKeepOutputFinite)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (99);

    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
        {
            auto numSamples = (int) (0.2 * rate);
            renderAndCheckFinite (
                *plugin, rate, blockSize, 0.2, [&random] (auto& b)
                { fillExtremeInput (b, random); },
                randomMidi (random, numSamples, 200));

            // ... and it recovers: ordinary input afterwards still gives
            // finite output.
            renderAndCheckFinite (
                *plugin, rate, blockSize, 0.05, [rate] (auto& b)
                { fillProgramme (b, rate); },
                playedNotes ((int) (0.05 * rate)));
        }
}

TEST_P (BuiltinHarness, RestoredStateReproducesTheOutput)
{
    // From a changed instance (configured, its parameters at random) and
    // from a new one, nothing set and nothing played: what a new instance
    // plays must be what its state holds, not what the state's defaults
    // would make.
    for (const auto fromNew : {false, true})
    {
        const auto what = std::string (GetParam().name) + (fromNew ? ", from a new instance" : ", from a changed instance");
        auto original = create();
        ASSERT_NE (original, nullptr);

        if (! fromNew)
        {
            if (GetParam().configure)
                GetParam().configure (*original);

            setParametersAtRandom (*original, 7);
        }

        juce::MemoryBlock state;
        original->getStateInformation (state);

        auto restored = create();
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (state.getData(), (int) state.getSize());

        juce::MemoryBlock restoredState;
        restored->getStateInformation (restoredState);
        EXPECT_EQ (restoredState, state) << what;

        for (auto blockSize : blockSizes)
        {
            constexpr double rate = 48000.0;
            auto numSamples = (int) (0.25 * rate);
            auto midi = playedNotes (numSamples);

            juce::AudioBuffer<float> a (BuiltinTestSupport::blockChannels (*original), numSamples);
            fillProgramme (a, rate);
            juce::AudioBuffer<float> b (a);

            BuiltinTestSupport::prepare (*original, rate, maximumBlockSize);
            BuiltinTestSupport::prepare (*restored, rate, maximumBlockSize);
            BuiltinTestSupport::renderInBlocks (*original, a, midi, blockSize);
            BuiltinTestSupport::renderInBlocks (*restored, b, midi, blockSize);

            for (int ch = 0; ch < a.getNumChannels(); ++ch)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << what << ", channel " << ch << " sample " << i << ", blocks of " << blockSize;
        }
    }
}

// A macro link or the host's automation sets a built-in's parameters on the
// thread that renders, without the listener calls (and their locks) of the
// host's way: the built-in must end up as the host's way leaves it, the
// same state and the same audio and MIDI out.
TEST_P (BuiltinHarness, ParametersSetFromTheAudioThreadActAsTheHostsSet)
{
    auto byHost = create();
    auto fromAudioThread = create();
    ASSERT_NE (byHost, nullptr);
    ASSERT_NE (fromAudioThread, nullptr);
    auto* setter = dynamic_cast<RealtimeParameterSetter*> (fromAudioThread.get());
    ASSERT_NE (setter, nullptr);

    for (auto* plugin : {byHost.get(), fromAudioThread.get()})
    {
        if (GetParam().configure)
            GetParam().configure (*plugin);

        if (GetParam().seed)
            GetParam().seed (*plugin, 5);
    }

    // Every parameter twice, so each lands on a value other than its
    // default and other than the one before.
    for (auto seed : {7, 8})
    {
        setParametersAtRandom (*byHost, seed);
        juce::Random random (seed);

        for (int i = 0; i < fromAudioThread->getParameters().size(); ++i)
            setter->setParameterFromAudioThread (i, random.nextFloat());
    }

    juce::MemoryBlock hostState, audioThreadState;
    byHost->getStateInformation (hostState);
    fromAudioThread->getStateInformation (audioThreadState);
    EXPECT_EQ (audioThreadState, hostState) << GetParam().name;

    constexpr double rate = 48000.0;
    const auto numSamples = (int) (0.25 * rate);
    const auto midi = playedNotes (numSamples);
    juce::AudioBuffer<float> a (BuiltinTestSupport::blockChannels (*byHost), numSamples);
    fillProgramme (a, rate);
    juce::AudioBuffer<float> b (a);

    BuiltinTestSupport::prepare (*byHost, rate, maximumBlockSize);
    BuiltinTestSupport::prepare (*fromAudioThread, rate, maximumBlockSize);
    const auto midiA = BuiltinTestSupport::renderInBlocks (*byHost, a, midi, 512);
    const auto midiB = BuiltinTestSupport::renderInBlocks (*fromAudioThread, b, midi, 512);

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << GetParam().name << " channel " << ch << " sample " << i;

    ASSERT_EQ (midiB.getNumEvents(), midiA.getNumEvents()) << GetParam().name;

    for (auto it = midiA.cbegin(), other = midiB.cbegin(); it != midiA.cend(); ++it, ++other)
    {
        EXPECT_EQ ((*it).samplePosition, (*other).samplePosition);
        EXPECT_EQ ((*it).getMessage().getDescription(), (*other).getMessage().getDescription());
    }
}

// A drive of the macro links sets a parameter whose setting only stores
// (settingOnlyStores) once, with the last of the values its links gave, and
// the settings of several such parameters in any order: the settings before
// the last must leave nothing behind. Every parameter said to only store is
// set twice to values at random and then to its last value, all between two
// blocks of a render, against an instance given the last values alone: the
// same state, audio and MIDI out. Every other last value is the one the
// parameter held before, so that the settings change nothing in the end.
TEST_P (BuiltinHarness, SettingsThatOnlyStoreLeaveNothingButTheLastValue)
{
    auto oneByOne = create();
    auto lastOnly = create();
    ASSERT_NE (oneByOne, nullptr);
    ASSERT_NE (lastOnly, nullptr);

    for (auto* plugin : {oneByOne.get(), lastOnly.get()})
    {
        if (GetParam().configure)
            GetParam().configure (*plugin);

        if (GetParam().seed)
            GetParam().seed (*plugin, 5);
    }

    auto& setterOneByOne = dynamic_cast<RealtimeParameterSetter&> (*oneByOne);
    auto& setterLastOnly = dynamic_cast<RealtimeParameterSetter&> (*lastOnly);
    std::vector<int> storing;

    for (int i = 0; i < oneByOne->getParameters().size(); ++i)
        if (setterOneByOne.settingOnlyStores (i))
            storing.push_back (i);

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto half = 24 * blockSize;
    const auto midi = playedNotes (2 * half);
    juce::AudioBuffer<float> a (BuiltinTestSupport::blockChannels (*oneByOne), 2 * half);
    fillProgramme (a, rate);
    juce::AudioBuffer<float> b (a);
    juce::MidiBuffer midiOut[2][2];

    auto renderHalf = [&] (int h)
    {
        juce::MidiBuffer part;
        part.addEvents (midi, h * half, half, -h * half);
        juce::AudioBuffer<float> partA (a.getArrayOfWritePointers(), a.getNumChannels(), h * half, half);
        juce::AudioBuffer<float> partB (b.getArrayOfWritePointers(), b.getNumChannels(), h * half, half);
        midiOut[0][h] = BuiltinTestSupport::renderInBlocks (*oneByOne, partA, part, blockSize);
        midiOut[1][h] = BuiltinTestSupport::renderInBlocks (*lastOnly, partB, part, blockSize);
    };

    BuiltinTestSupport::prepare (*oneByOne, rate, maximumBlockSize);
    BuiltinTestSupport::prepare (*lastOnly, rate, maximumBlockSize);
    renderHalf (0);

    juce::Random random (11);
    std::vector<float> last;

    for (auto i : storing)
        last.push_back (last.size() % 2 == 0 ? oneByOne->getParameters()[i]->getValue() : random.nextFloat());

    for (int round = 0; round < 2; ++round)
        for (auto i : storing)
            setterOneByOne.setParameterFromAudioThread (i, random.nextFloat());

    for (size_t j = 0; j < storing.size(); ++j)
    {
        setterOneByOne.setParameterFromAudioThread (storing[j], last[j]);
        setterLastOnly.setParameterFromAudioThread (storing[j], last[j]);
    }

    renderHalf (1);

    juce::MemoryBlock stateOneByOne, stateLastOnly;
    oneByOne->getStateInformation (stateOneByOne);
    lastOnly->getStateInformation (stateLastOnly);
    EXPECT_EQ (stateOneByOne, stateLastOnly) << GetParam().name;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << GetParam().name << " channel " << ch << " sample " << i << ", " << storing.size() << " parameters only store";

    for (int h = 0; h < 2; ++h)
    {
        ASSERT_EQ (midiOut[0][h].getNumEvents(), midiOut[1][h].getNumEvents()) << GetParam().name;

        for (auto it = midiOut[0][h].cbegin(), other = midiOut[1][h].cbegin(); it != midiOut[0][h].cend(); ++it, ++other)
        {
            EXPECT_EQ ((*it).samplePosition, (*other).samplePosition);
            EXPECT_EQ ((*it).getMessage().getDescription(), (*other).getMessage().getDescription());
        }
    }
}

TEST_P (BuiltinHarness, BrokenStatesAreHarmless)
{
    auto plugin = create();
    ASSERT_NE (plugin, nullptr);

    if (GetParam().configure)
        GetParam().configure (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    juce::Random random (5);
    juce::MemoryBlock garbage (1000);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    auto fresh = create();
    ASSERT_NE (fresh, nullptr);

    fresh->setStateInformation (garbage.getData(), (int) garbage.getSize());
    fresh->setStateInformation (nullptr, 0);

    // The framework's binary XML nested far deeper than its parser's
    // recursion could take.
    const auto deepText = juce::String::repeatedString ("<x>", 200000);
    juce::MemoryOutputStream deep;
    deep.writeInt (0x21324356);
    deep.writeInt ((int) deepText.getNumBytesAsUTF8() + 1);
    deep << deepText;
    deep.writeByte (0);
    fresh->setStateInformation (deep.getData(), (int) deep.getDataSize());

    for (size_t length = 0; length < state.getSize(); length += 1 + state.getSize() / 7)
        fresh->setStateInformation (state.getData(), (int) length);

    renderAndCheckFinite (
        *fresh, 48000.0, 250, 0.1, [] (auto& b)
        { fillProgramme (b, 48000.0); },
        playedNotes (4800));
}

// Numbers in a built-in's state come from outside (patches, presets, hosts'
// states): each is read once into the range of the field it fills and
// written back as it will be read. Every number of every element of the
// state, set at random to the forms files hold, many times over: what the
// built-in then writes holds finite numbers only, its parameters within
// their ranges, and read into another instance it is written again as the
// same bytes. A Sampler value once drifted on every save and load
// ("0.1000000908970833", then "0.100000187754631", ...), and DizoVaz saved
// a curve value of 1e309 as "inf".
TEST_P (BuiltinHarness, NumbersOfTheStateInEveryFormAreReadIntoRangeAndWrittenAsTheyWillBeRead)
{
    const auto state = stateWithParametersAtRandom (3);

    if (state.isEmpty())
        GTEST_SKIP() << "no state to read";

    const auto base = parseBinaryPatchXml (state.getData(), state.getSize());
    ASSERT_NE (base, nullptr) << "the state is the framework's binary XML";

    // UTF-8 bytes: Arabic-Indic and full-width digits among them.
    const std::vector<const char*> forms{
        "0000000000000000000000000000003",
        "-0000000000000000000000000000012",
        "0x10",
        "0X7fffffff",
        "inf",
        "-inf",
        "nan",
        "1e308",
        "1e309",
        "-1e309",
        "1234567890123456789012345678901234567890",
        "0,5",
        "",
        "12abc",
        " 7 ",
        "+3",
        ".5e-400",
        "1e-400",
        "0.30000000000000004",
        "-0",
        "-0.0",
        "1e",
        ".5",
        "99999999999999999999",
        "0.1000000908970833",
        "\xd9\xa3",
        "\xef\xbc\x93",
        "1.5",
        "-1",
    };

    auto isNumber = [] (const juce::String& value)
    { return OutsideNumbers::parseReal (value).has_value(); };

    std::mt19937 random ((std::uint32_t) juce::String (GetParam().name).hashCode());
    auto first = create(), second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        juce::XmlElement swept (*base);
        int changed = 0;

        std::function<void (juce::XmlElement&)> sweep = [&] (juce::XmlElement& element)
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                if (isNumber (element.getAttributeValue (i)) && random() % 2 == 0)
                {
                    element.setAttribute (element.getAttributeName (i), juce::String::fromUTF8 (forms[random() % forms.size()]));
                    ++changed;
                }
            }

            for (auto* child : element.getChildIterator())
                sweep (*child);
        };

        sweep (swept);

        const auto [once, twice] = writtenOnceAndTwice (*first, *second, swept);
        const auto written = parseBinaryPatchXml (once.getData(), once.getSize());
        ASSERT_NE (written, nullptr);
        ASSERT_EQ (twice, once) << "after " << changed << " numbers changed:\n"
                                << textOf (once) << "\nthen\n"
                                << textOf (twice);

        std::function<void (const juce::XmlElement&)> check = [&] (const juce::XmlElement& element)
        {
            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                const auto value = element.getAttributeValue (i).trim().toLowerCase().trimCharactersAtStart ("+-");
                EXPECT_FALSE (value.startsWith ("inf") || value == "nan")
                    << element.getTagName() << " " << element.getAttributeName (i) << "=\"" << value << "\"";
            }

            // A parameter's value (the framework's tag; others, such as a
            // curve's "param", are matched without regard to case).
            if (element.getTagName() == "PARAM" && element.hasAttribute ("id"))
            {
                if (auto* parameter = HarnessTable::findParameter (*first, element.getStringAttribute ("id")))
                {
                    const auto& range = parameter->getNormalisableRange();
                    const auto value = (float) element.getDoubleAttribute ("value");
                    EXPECT_TRUE (value >= range.start && value <= range.end) << element.getStringAttribute ("id") << " = " << value;
                }
            }

            for (auto* child : element.getChildIterator())
                check (*child);
        };

        check (*written);
    }
}

// An element of a state under a tag its reader does not expect (misspelt,
// or in other letters' case) is read one way or the other, but written the
// way it was read: every element of the state in turn, under each such tag
// and with numbers a float does not hold, and the state written after it is
// read is written again as the same bytes. The Sampler's tree took a
// "PAARM" element with a parameter's "id" as that parameter's value while
// the reader of values looked at "PARAM" elements only, so the value was
// never made one the parameter holds and drifted on every save and load
// ("0.1000000908970833", "0.100000187754631", "0.1000002324581146").
TEST_P (BuiltinHarness, ElementsOfUnexpectedTagsAreWrittenAsTheyWereRead)
{
    const auto state = stateWithParametersAtRandom (5);

    if (state.isEmpty())
        GTEST_SKIP() << "no state to read";

    const auto base = parseBinaryPatchXml (state.getData(), state.getSize());
    ASSERT_NE (base, nullptr);

    // The elements, the root's first, in document order.
    const auto elementsOf = [] (juce::XmlElement& root)
    {
        std::vector<juce::XmlElement*> elements;
        std::function<void (juce::XmlElement&)> walk = [&] (juce::XmlElement& element)
        {
            elements.push_back (&element);

            for (auto* child : element.getChildIterator())
                walk (*child);
        };
        walk (root);
        return elements;
    };

    auto copy = *base;
    const auto numElements = elementsOf (copy).size();
    auto first = create(), second = create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    for (size_t n = 0; n < numElements; ++n)
    {
        for (const auto* tag : {"PAARM", "param"})
        {
            juce::XmlElement hostile (*base);
            auto* element = elementsOf (hostile)[n];
            SCOPED_TRACE (element->getTagName() + " " + element->getStringAttribute ("id") + " as " + tag);
            element->setTagName (tag);

            for (int i = 0; i < element->getNumAttributes(); ++i)
                if (OutsideNumbers::parseReal (element->getAttributeValue (i)).has_value())
                    element->setAttribute (element->getAttributeName (i), "0.1000000908970833");

            const auto [once, twice] = writtenOnceAndTwice (*first, *second, hostile);
            ASSERT_EQ (twice, once) << textOf (once) << "\nthen\n"
                                    << textOf (twice);
        }
    }
}

//==============================================================================
// Hostile signals, as a live rig meets them: what a faulty plug-in before the
// built-in writes, what a test tone or a broken cable gives, and a host that
// moves every parameter in every block. The output must stay finite and
// bounded; a NaN, an infinity or a sample far beyond any music's level must
// count as silence (the built-in's state never takes one in, so it is over
// with the block that held it).

// Above full scale by this much (+36 dB) only where a built-in's settings ask
// for gain; at its defaults no built-in comes near it.
constexpr float peakBound = 64.0f;
constexpr int hostileMaximumBlock = 4096;

bool isEffect (const juce::AudioPluginInstance& plugin)
{
    return dynamic_cast<const BuiltinEffectProcessor*> (&plugin) != nullptr;
}

// Where an input of programme gets a non-finite sample: every 331st sample
// of the left channel and every 509th of the right.
bool isPoisonedSample (int channel, int i)
{
    return i % (channel == 0 ? 331 : 509) == 17;
}

struct HostileSignal
{
    const char* name;
    // Unsound input (NaN, infinite or beyond any music's level): for the
    // effects only (a pass-through passes it on, and the engine's graph
    // stops it there).
    bool unsound;
    std::function<float (int channel, int i, double rate)> sample;
};

float programmeSample (int channel, int i, double rate)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * i / rate);
}

// clang-format off
const HostileSignal hostileSignals[] = {
    { "NaN samples", true, [] (int ch, int i, double rate)
        { return isPoisonedSample (ch, i) ? std::numeric_limits<float>::quiet_NaN() : programmeSample (ch, i, rate); } },
    { "infinite samples", true, [] (int ch, int i, double rate)
        { return isPoisonedSample (ch, i) ? (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : programmeSample (ch, i, rate); } },
    { "a burst of 1e30", true, [] (int ch, int i, double rate)
        { return i >= 1000 && i < 1200 ? (i % 2 == 0 ? 1.0e30f : -1.0e30f) : programmeSample (ch, i, rate); } },
    { "a burst of 1e6", true, [] (int ch, int i, double rate)
        { return i >= 1000 && i < 1480 ? (i % 3 == 0 ? 1.0e6f : -1.0e6f) : programmeSample (ch, i, rate); } },
    { "denormals", false, [] (int, int i, double)
        { return (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + i % 1000); } },
    { "full-scale DC", false, [] (int, int, double) { return 1.0f; } },
    { "full-scale square at 100 Hz", false, [] (int, int i, double rate) { return std::fmod (i * 100.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; } },
    { "full-scale square at 5 kHz", false, [] (int, int i, double rate) { return std::fmod (i * 5000.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; } },
};
// clang-format on

juce::AudioBuffer<float> hostileInput (const HostileSignal& signal, int channels, int numSamples, double rate, bool silenceUnsound)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = signal.sample (ch, i, rate);
            buffer.setSample (ch, i, silenceUnsound && ! (std::abs (x) <= 64.0f) ? 0.0f : x);
        }

    return buffer;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    auto peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, start, length));

    return peak;
}

TEST_P (BuiltinHarness, HostileSignalsGiveFiniteBoundedOutputInBlocksOfOneAnd4096)
{
    constexpr double rate = 48000.0;
    constexpr int numSamples = 12000;

    for (const auto& signal : hostileSignals)
        for (auto blockSize : {1, hostileMaximumBlock})
        {
            auto plugin = create();
            ASSERT_NE (plugin, nullptr);

            if (signal.unsound && ! isEffect (*plugin))
                continue;

            BuiltinTestSupport::prepare (*plugin, rate, hostileMaximumBlock);
            auto buffer = hostileInput (signal, BuiltinTestSupport::blockChannels (*plugin), numSamples, rate, false);
            BuiltinTestSupport::renderInBlocks (*plugin, buffer, playedNotes (numSamples), blockSize);

            const auto what = std::string (GetParam().name) + ", " + signal.name + ", blocks of " + std::to_string (blockSize);
            EXPECT_TRUE (TestAudio::allFinite (buffer)) << what;

            if (isEffect (*plugin))
                EXPECT_LE (peakOf (buffer, 0, numSamples), peakBound) << what;
        }
}

TEST_P (BuiltinHarness, UnsoundInputCountsAsSilenceAndNeverLingers)
{
    constexpr double rate = 44100.0;
    constexpr int numSamples = 3 * 4410;
    constexpr int blockSize = 441;

    for (const auto& signal : hostileSignals)
    {
        if (! signal.unsound)
            continue;

        auto poisoned = create();
        auto clean = create();
        ASSERT_NE (poisoned, nullptr);

        if (! isEffect (*poisoned))
            return;

        // Poison in the first third only; then ordinary programme.
        const auto channels = BuiltinTestSupport::blockChannels (*poisoned);
        auto a = hostileInput (signal, channels, numSamples, rate, false);
        auto b = hostileInput (signal, channels, numSamples, rate, true);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = numSamples / 3; i < numSamples; ++i)
                a.setSample (ch, i, b.getSample (ch, i));

        BuiltinTestSupport::prepare (*poisoned, rate, blockSize);
        BuiltinTestSupport::prepare (*clean, rate, blockSize);
        BuiltinTestSupport::renderInBlocks (*poisoned, a, {}, blockSize);
        BuiltinTestSupport::renderInBlocks (*clean, b, {}, blockSize);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << GetParam().name << ", " << signal.name << ", channel " << ch << " sample " << i;

        EXPECT_GT (peakOf (a, numSamples - blockSize, blockSize), 0.0f) << GetParam().name << " fell silent";
    }
}

TEST_P (BuiltinHarness, EveryParameterJumpedEveryBlockKeepsTheOutputFinite)
{
    constexpr double rate = 48000.0;
    constexpr int numSamples = 24000;

    for (auto blockSize : {32, hostileMaximumBlock})
    {
        auto plugin = create();
        ASSERT_NE (plugin, nullptr);
        BuiltinTestSupport::prepare (*plugin, rate, hostileMaximumBlock);

        juce::AudioBuffer<float> buffer (BuiltinTestSupport::blockChannels (*plugin), numSamples);
        fillProgramme (buffer, rate);
        const auto midi = playedNotes (numSamples);
        juce::Random random (31);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            for (auto* parameter : plugin->getParameters())
                parameter->setValueNotifyingHost (random.nextBool() ? random.nextFloat() : (random.nextBool() ? 0.0f : 1.0f));

            const auto length = juce::jmin (blockSize, numSamples - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
            juce::MidiBuffer blockMidi;
            blockMidi.addEvents (midi, start, length, -start);
            plugin->processBlock (block, blockMidi);
        }

        EXPECT_TRUE (TestAudio::allFinite (buffer)) << GetParam().name << ", blocks of " << blockSize;
    }
}

// The largest output of an effect over [start, start + length) of programme
// (a tone and noise), its parameter index set to value (normalised) before
// preparing, or jumped to it at jumpAt when jumpFrom is given.
float peakAroundJump (const HarnessCase& c, int index, float value, std::optional<float> jumpFrom, int jumpAt, int start, int length)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto plugin = BuiltinTestSupport::create (c.name);
    auto* parameter = plugin->getParameters()[index];
    parameter->setValueNotifyingHost (jumpFrom.value_or (value));
    BuiltinTestSupport::prepare (*plugin, rate, blockSize);

    juce::AudioBuffer<float> buffer (BuiltinTestSupport::blockChannels (*plugin), start + length);
    fillProgramme (buffer, rate);

    for (int at = 0; at < buffer.getNumSamples(); at += blockSize)
    {
        if (jumpFrom.has_value() && at == jumpAt)
            parameter->setValueNotifyingHost (value);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), at, juce::jmin (blockSize, buffer.getNumSamples() - at));
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);
    }

    return peakOf (buffer, start, length);
}

TEST_P (BuiltinHarness, AParameterJumpPeaksNoMoreThan12DbOverTheSteadyOutput)
{
    auto probe = create();
    ASSERT_NE (probe, nullptr);

    if (! isEffect (*probe))
        return;

    constexpr int jumpAt = 256 * 94; // about half a second in
    constexpr int window = 256 * 60;

    for (int index = 0; index < probe->getParameters().size(); ++index)
        for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{0.2f, 0.8f}, std::pair{0.7f, 0.3f}})
        {
            const auto before = peakAroundJump (GetParam(), index, from, {}, 0, jumpAt, window);
            const auto after = peakAroundJump (GetParam(), index, to, {}, 0, jumpAt, window);
            const auto jumped = peakAroundJump (GetParam(), index, to, from, jumpAt, jumpAt, window);
            const auto steady = juce::jmax (before, after, 1.0e-3f);

            EXPECT_LE (jumped, 4.0f * steady) << GetParam().name << ", " << probe->getParameters()[index]->getName (64) << " from " << from << " to " << to
                                              << ": " << juce::Decibels::gainToDecibels (jumped / steady) << " dB over the steady output";
        }
}

TEST_P (BuiltinHarness, ResetAndEveryNewRateLeaveNothingOfWhatWasPlayed)
{
    // A reset or a new preparation gives a fresh effect: after loud
    // programme (which rings in every delay line and filter), silence in
    // is silence out at once.
    constexpr int blockSize = 256;
    auto used = create();
    ASSERT_NE (used, nullptr);

    if (! isEffect (*used))
        return;

    const std::pair<const char*, std::function<void (juce::AudioPluginInstance&, double)>> steps[] = {
        {"prepared at a new rate", [] (auto& p, double rate)
         { BuiltinTestSupport::prepare (p, rate, blockSize); }},
        {"reset", [] (auto& p, double)
         { p.reset(); }},
    };

    double rate = 44100.0;
    BuiltinTestSupport::prepare (*used, rate, blockSize);

    for (auto nextRate : {96000.0, 22050.0, 48000.0})
        for (const auto& [name, step] : steps)
        {
            juce::AudioBuffer<float> played (BuiltinTestSupport::blockChannels (*used), (int) rate / 4);
            fillProgramme (played, rate);
            played.applyGain (1.8f);
            BuiltinTestSupport::renderInBlocks (*used, played, {}, blockSize);

            rate = nextRate;
            step (*used, rate);

            juce::AudioBuffer<float> silence (BuiltinTestSupport::blockChannels (*used), (int) rate / 10);
            silence.clear();
            BuiltinTestSupport::renderInBlocks (*used, silence, {}, blockSize);

            // (The reverbs keep their filters off denormal numbers with
            // offsets far below -180 dB.)
            EXPECT_LT (peakOf (silence, 0, silence.getNumSamples()), 1.0e-9f) << GetParam().name << " " << name << " (" << rate << " Hz)";
        }
}

INSTANTIATE_TEST_SUITE_P (Builtins, BuiltinHarness, testing::ValuesIn (harnessCases()), BuiltinTestSupport::caseName<HarnessCase>);
} // namespace

TEST (BuiltinHarnessCoverage, EveryBuiltinTheCatalogueCanMakeIsInTheHarness)
{
    // Kept for the loop: the entries are the catalogue's own.
    const auto catalogue = makeBuiltinCatalogue();

    for (auto& entry : catalogue.getEntries())
    {
        if (entry.creator == nullptr)
            continue;

        auto listed = std::any_of (harnessCases().begin(), harnessCases().end(), [&entry] (const HarnessCase& c)
                                   { return juce::String (c.name) == entry.info.name; });

        EXPECT_TRUE (listed) << entry.info.name << " can be created but has no line in harnessCases";
    }
}

//==============================================================================
// The saved state of every built-in, new and changed (its extra state and
// its parameters set as RestoredStateReproducesTheOutput sets them), against
// the bytes stored in BuiltinStateReferences.txt: a rework of how a built-in
// declares or keeps its parameters must not change a byte hosts and patches
// keep. Run with PLEXA_WRITE_BUILTIN_STATES=1 to write the file anew after a
// deliberate change of a state format.

// The file players' states name the test's temporary files, which differ
// from run to run; their new states are compared all the same.
namespace
{
bool stateNamesTemporaryFiles (const HarnessCase& c)
{
    return juce::String (c.name) == "SoundFont Player" || juce::String (c.name) == "Audio File Player";
}

juce::String savedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state.toBase64Encoding();
}
} // namespace

TEST (BuiltinStates, EveryBuiltinSavesTheStoredBytesNewAndChanged)
{
    const juce::File referenceFile (PLEXA_BUILTIN_STATE_REFERENCES);
    juce::StringArray written;
    std::map<juce::String, juce::String> references;

    for (const auto& line : juce::StringArray::fromLines (referenceFile.loadFileAsString()))
        if (line.containsChar ('\t'))
            references[line.upToLastOccurrenceOf ("\t", false, false)] = line.fromLastOccurrenceOf ("\t", false, false);

    for (const auto& c : harnessCases())
    {
        auto fresh = BuiltinTestSupport::create (c.name);
        ASSERT_NE (fresh, nullptr) << c.name;
        const auto newState = savedState (*fresh);

        auto changed = BuiltinTestSupport::create (c.name);

        if (c.configure && ! stateNamesTemporaryFiles (c))
            c.configure (*changed);

        setParametersAtRandom (*changed, 7);
        const auto changedState = savedState (*changed);

        for (const auto& [kind, state] : {std::pair{"new", newState}, std::pair{"changed", changedState}})
        {
            const auto key = juce::String (c.name) + "\t" + kind;
            written.add (key + "\t" + state);

            if (std::getenv ("PLEXA_WRITE_BUILTIN_STATES") == nullptr)
                EXPECT_EQ (references[key], state) << c.name << ", " << kind << " state";
        }
    }

    if (std::getenv ("PLEXA_WRITE_BUILTIN_STATES") != nullptr)
        ASSERT_TRUE (referenceFile.replaceWithText (written.joinIntoString ("\n") + "\n"));
}
