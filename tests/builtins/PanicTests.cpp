// A panic table: every instrument and every MIDI effect, playing held keys,
// pedal-held notes and (for the effects that have them) notes waiting in a
// delay, meets All Notes Off, All Sound Off, a reset and a new preparation
// (at the same rate and at another). Afterwards no instrument keeps
// sounding (All Sound Off, a reset and a preparation cut within 10 ms, All
// Notes Off within its release), every instrument plays the next note, and
// no MIDI effect lets a note-on out that it held back; every note an effect
// sent ends, by its own note-off or by the panic it passes on.
#include "BuiltinTestSupport.h"
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace
{
using Msg = juce::MidiMessage;

enum class Panic
{
    allNotesOff,
    allSoundOff,
    reset,
    prepare,
    prepareAtAnotherRate
};

constexpr Panic panics[] = {Panic::allNotesOff, Panic::allSoundOff, Panic::reset, Panic::prepare, Panic::prepareAtAnotherRate};

const char* nameOf (Panic panic)
{
    switch (panic)
    {
        case Panic::allNotesOff:
            return "All Notes Off";
        case Panic::allSoundOff:
            return "All Sound Off";
        case Panic::reset:
            return "reset";
        case Panic::prepare:
            return "prepareToPlay";
        default:
            return "prepareToPlay at another rate";
    }
}

constexpr double rate = 44100.0;
constexpr int blockSize = 256;

using BuiltinTestSupport::setParameter;

//==============================================================================
// The instruments.

struct InstrumentCase
{
    const char* name;
    std::function<void (juce::AudioPluginInstance&)> configure = {};
    // How long All Notes Off may take: the release of its notes.
    double releaseSeconds;
    // The host's transport plays throughout.
    bool hostPlays = false;
    // Tells apart cases of one instrument.
    const char* variant = "";
};

std::string instrumentCaseName (const testing::TestParamInfo<InstrumentCase>& info)
{
    return BuiltinTestSupport::alphanumeric (info.param.name) + BuiltinTestSupport::alphanumeric (info.param.variant);
}

// A host whose transport plays, standing at its start.
struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (true);
        position.setTimeInSeconds (0.0);
        position.setTimeInSamples (0);
        position.setPpqPosition (0.0);
        position.setBpm (120.0);
        return position;
    }
};

void PrintTo (const InstrumentCase& c, std::ostream* os)
{
    *os << c.name << " " << c.variant;
}

// clang-format off
const InstrumentCase instrumentCases[] = {
    // Its default sample, a looped wave; also in its two mono modes, where
    // a key coming up brings back a key still held, unless a panic let go
    // of the keys.
    { "Vesk Sampler", {}, 1.0 },
    { "Vesk Sampler", [] (juce::AudioPluginInstance& p) { setParameter (p, "osc1VoiceMode", 1.0f); }, 1.0, false, "Mono" },
    { "Vesk Sampler", [] (juce::AudioPluginInstance& p) { setParameter (p, "osc1VoiceMode", 2.0f); }, 1.0, false, "Legato" },
    { "SoundFont Player", [] (juce::AudioPluginInstance& p)
        {
            auto& player = dynamic_cast<SoundFontPlayer&> (p);
            player.openFile (BuiltinTestSupport::toneFile().getSiblingFile ("tone-slow-release.sfz").getFullPathName());
            player.waitForLoad();
        }, 0.5 },
    { "Sine Wave Synth", {}, 0.05 },
    // Started and stopped by notes, looping.
    { "Audio File Player", [] (juce::AudioPluginInstance& p)
        {
            auto& player = dynamic_cast<AudioFilePlayer&> (p);
            player.openFile (BuiltinTestSupport::toneFile().getFullPathName());
            player.setLooping (true);
            player.setSyncToTransport (false);
        }, 0.0 },
    // Following the host's transport, which plays on: after a panic it is
    // silent until a key (or a new start of the transport).
    { "Audio File Player", [] (juce::AudioPluginInstance& p)
        {
            auto& player = dynamic_cast<AudioFilePlayer&> (p);
            player.openFile (BuiltinTestSupport::toneFile().getFullPathName());
            player.setLooping (true);
            player.setSyncToTransport (true);
        }, 0.0, true, "Sync" },
};
// clang-format on

// Renders blocks of blockSize with the given MIDI in the first one.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, int numSamples, juce::MidiBuffer midi = {})
{
    const auto channels = BuiltinTestSupport::blockChannels (plugin);
    juce::AudioBuffer<float> all (channels, numSamples);
    all.clear();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        juce::AudioBuffer<float> block (channels, length);
        block.clear();
        plugin.processBlock (block, midi);
        midi.clear();

        for (int ch = 0; ch < channels; ++ch)
            all.copyFrom (ch, start, block, ch, 0, length);
    }

    return all;
}

float peakFrom (const juce::AudioBuffer<float>& audio, int start)
{
    auto peak = 0.0f;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax (peak, audio.getMagnitude (ch, start, audio.getNumSamples() - start));

    return peak;
}

class InstrumentPanics : public testing::TestWithParam<InstrumentCase>
{
};

TEST_P (InstrumentPanics, NothingSoundsOnAfterAPanicAndTheNextNotePlays)
{
    const auto& c = GetParam();

    for (auto panic : panics)
    {
        SCOPED_TRACE (std::string (c.name) + ", " + nameOf (panic));
        auto plugin = BuiltinTestSupport::create (c.name);
        ASSERT_NE (plugin, nullptr);

        if (c.configure)
            c.configure (*plugin);

        PlayingHost host;

        if (c.hostPlays)
            plugin->setPlayHead (&host);

        BuiltinTestSupport::prepare (*plugin, rate, blockSize);

        // Two keys held on two channels, a third held by the pedal.
        juce::MidiBuffer keys;
        keys.addEvent (Msg::controllerEvent (1, 64, 127), 0);
        keys.addEvent (Msg::noteOn (1, 60, (juce::uint8) 100), 0);
        keys.addEvent (Msg::noteOn (2, 67, (juce::uint8) 100), 0);
        keys.addEvent (Msg::noteOn (1, 64, (juce::uint8) 100), 0);
        keys.addEvent (Msg::noteOff (1, 64), 100);
        ASSERT_GT (peakFrom (render (*plugin, (int) rate / 2, keys), 0), 0.01f) << "nothing played";

        juce::MidiBuffer midi;
        auto cutWithin = 0.01;

        switch (panic)
        {
            case Panic::allNotesOff:
                for (int channel = 1; channel <= 2; ++channel)
                    midi.addEvent (Msg::allNotesOff (channel), 0);

                cutWithin = c.releaseSeconds + 0.05;
                break;
            case Panic::allSoundOff:
                for (int channel = 1; channel <= 2; ++channel)
                    midi.addEvent (Msg::allSoundOff (channel), 0);
                break;
            case Panic::reset:
                plugin->reset();
                break;
            case Panic::prepare:
                plugin->releaseResources();
                BuiltinTestSupport::prepare (*plugin, rate, blockSize);
                break;
            case Panic::prepareAtAnotherRate:
                plugin->releaseResources();
                BuiltinTestSupport::prepare (*plugin, 48000.0, blockSize);
                break;
        }

        const auto after = render (*plugin, (int) rate * 2, midi);
        EXPECT_LT (peakFrom (after, (int) (cutWithin * rate)), 1.0e-4f) << "still sounding " << cutWithin << " s after";

        // The keys come up later, as they do: nothing sounds again.
        juce::MidiBuffer release;
        release.addEvent (Msg::noteOff (1, 60), 0);
        release.addEvent (Msg::noteOff (2, 67), 0);
        release.addEvent (Msg::controllerEvent (1, 64, 0), 0);
        EXPECT_LT (peakFrom (render (*plugin, (int) rate / 2, release), 0), 1.0e-4f) << "sounding again at the release";

        juce::MidiBuffer next;
        next.addEvent (Msg::noteOn (1, 62, (juce::uint8) 100), 0);
        EXPECT_GT (peakFrom (render (*plugin, (int) rate / 2, next), 0), 0.01f) << "the next note is silent";
        plugin->setPlayHead (nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Builtins, InstrumentPanics, testing::ValuesIn (instrumentCases), instrumentCaseName);

// In its mono modes the sampler goes back to a key still held when another
// comes up; a panic lets go of the keys held through it, so nothing comes
// back: silence until a new key.
TEST (InstrumentPanics, AMonoSamplerBringsBackNoKeyHeldThroughAPanic)
{
    for (const auto mode : {1.0f, 2.0f})
        for (const auto controller : {120, 123})
        {
            SCOPED_TRACE (std::string (mode == 1.0f ? "Mono" : "Legato") + ", controller " + std::to_string (controller));
            auto plugin = BuiltinTestSupport::create ("Vesk Sampler");
            ASSERT_NE (plugin, nullptr);
            setParameter (*plugin, "osc1VoiceMode", mode);
            BuiltinTestSupport::prepare (*plugin, rate, blockSize);

            juce::MidiBuffer keys;
            keys.addEvent (Msg::noteOn (1, 60, (juce::uint8) 100), 0);
            keys.addEvent (Msg::noteOn (1, 64, (juce::uint8) 100), 100);
            ASSERT_GT (peakFrom (render (*plugin, (int) rate / 4, keys), 0), 0.01f) << "nothing played";

            juce::MidiBuffer panic;
            panic.addEvent (Msg::controllerEvent (1, controller, 0), 0);
            EXPECT_LT (peakFrom (render (*plugin, (int) rate / 4, panic), (int) (0.01 * rate)), 1.0e-4f) << "still sounding after the panic";

            for (const auto key : {64, 60})
            {
                juce::MidiBuffer up;
                up.addEvent (Msg::noteOff (1, key), 0);
                EXPECT_LT (peakFrom (render (*plugin, (int) rate / 4, up), 0), 1.0e-4f) << "sounding again as key " << key << " came up";
            }

            juce::MidiBuffer next;
            next.addEvent (Msg::noteOn (1, 62, (juce::uint8) 100), 0);
            EXPECT_GT (peakFrom (render (*plugin, (int) rate / 4, next), 0), 0.01f) << "the next note is silent";
        }
}

//==============================================================================
// The MIDI effects.

struct EffectCase
{
    const char* name;
    std::function<void (juce::AudioPluginInstance&, const juce::File& folder)> configure = {};
    // Sends notes of its own (delayed, moved, generated), which it ends
    // itself; the others pass notes untouched, and the panic they pass on
    // ends them.
    bool endsItsNotes = true;
};

void PrintTo (const EffectCase& c, std::ostream* os)
{
    *os << c.name;
}

// clang-format off
const EffectCase effectCases[] = {
    // A phrase played by the held keys.
    { "VERORid", [] (juce::AudioPluginInstance& p, const juce::File& folder)
        {
            auto file = MidiFileFixtures::writeFile (folder.getChildFile ("Panic.mid"),
                                                     { MidiFileFixtures::notes ({ { 0, 60, 200 }, { 240, 64, 200 }, { 480, 67, 200 }, { 720, 72, 200 } }) }, 480);
            dynamic_cast<VeroRid&> (p).openFile (file.getFullPathName());
        } },
    // Its own pedal, transposed and on another channel.
    { "MIDI Filter", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& filter = dynamic_cast<MidiFilter&> (p);
            filter.sustainMode = MidiFilter::emulateSustain;
            filter.transposeOffset = 5;
            filter.convChannel = 4;
        } },
    { "VodeZaz" },
    // Every note 100 ms late.
    { "VuravuDed", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            setParameter (p, "msMin", 100.0f);
            setParameter (p, "msMax", 100.0f);
        } },
    // A note of each key after a start delay.
    { "RudidurIva", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            dynamic_cast<RudidurIva&> (p).triggerMode = 2;
            setParameter (p, "startDelay", 0.1f);
            setParameter (p, "gateTime", 0.5f);
        } },
    { "CC Mapper", {}, false },
    { "RE Didav", {}, false },
    // Chords strummed over 200 ms.
    { "Doraruro Player", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            juce::XmlElement root ("doraruro");
            auto* mapping = root.createNewChildElement ("KeyboardMapping");
            mapping->setAttribute ("strumOffsetMs", 50.0);

            for (int key = 0; key < 128; ++key)
            {
                auto* entry = mapping->createNewChildElement ("mapping");
                entry->setAttribute ("note", key);
                entry->createNewChildElement ("chord")->setAttribute ("notes", juce::String (key) + ";" + juce::String (key + 4) + ";" + juce::String (key + 7) + ";" + juce::String (key + 12) + ";" + juce::String (key + 16));
            }

            dynamic_cast<DoraruroPlayer&> (p).readPresetXml (root);
        } },
    { "CC Sender", {}, false },
    { "MIDI Monitor", {}, false },
};
// clang-format on

class EffectPanics : public testing::TestWithParam<EffectCase>
{
protected:
    TemporaryFolder folder;
};

// For each note-on, whether a note-off of its note or a panic of its channel
// came after it.
int countUnended (const std::vector<MidiEffectHarness::Event>& events, bool panicsEndNotes)
{
    std::map<int, int> sounding;

    for (auto& e : events)
    {
        const auto& m = e.message;

        if (m.isNoteOn())
            ++sounding[m.getChannel() * 128 + m.getNoteNumber()];
        else if (m.isNoteOff() && sounding[m.getChannel() * 128 + m.getNoteNumber()] > 0)
            --sounding[m.getChannel() * 128 + m.getNoteNumber()];
        else if (panicsEndNotes && (m.isAllNotesOff() || m.isAllSoundOff()))
            for (int note = 0; note < 128; ++note)
                sounding[m.getChannel() * 128 + note] = 0;
    }

    int unended = 0;

    for (auto& entry : sounding)
        unended += entry.second;

    return unended;
}

TEST_P (EffectPanics, NothingHeldBackComesOutAfterAPanicAndWhatSoundsEnds)
{
    const auto& c = GetParam();

    for (auto panic : panics)
    {
        SCOPED_TRACE (std::string (c.name) + ", " + nameOf (panic));
        MidiEffectHarness harness (c.name);

        if (c.configure)
            c.configure (harness.getPlugin(), folder.getFile());

        harness.prepare (rate, blockSize);

        // The pedal and keys on two channels, one key released under the
        // pedal; the last keys go down just before the panic.
        harness.addInput (0, Msg::controllerEvent (1, 64, 127));
        harness.addInput (10, Msg::noteOn (1, 60, (juce::uint8) 100));
        harness.addInput (500, Msg::noteOn (1, 64, (juce::uint8) 100));
        harness.addInput (900, Msg::noteOff (1, 64));
        harness.addInput (1000, Msg::noteOn (2, 67, (juce::uint8) 100));

        const juce::int64 panicAt = blockSize * 200;
        harness.addInput (panicAt - 300, Msg::noteOn (1, 72, (juce::uint8) 100));
        harness.addInput (panicAt - 100, Msg::noteOn (2, 48, (juce::uint8) 100));
        harness.run (panicAt);

        switch (panic)
        {
            case Panic::allNotesOff:
            case Panic::allSoundOff:
                for (int channel = 1; channel <= 16; ++channel)
                    harness.addInput (panicAt, panic == Panic::allNotesOff ? Msg::allNotesOff (channel) : Msg::allSoundOff (channel));
                break;
            case Panic::reset:
                harness.getPlugin().reset();
                break;
            case Panic::prepare:
                harness.restart (rate, blockSize);
                break;
            case Panic::prepareAtAnotherRate:
                harness.restart (48000.0, blockSize);
                break;
        }

        // The keys stay down: only the panic ends what they play.
        const auto after = harness.run ((juce::int64) rate * 3);

        for (auto& e : after)
            EXPECT_FALSE (e.message.isNoteOn()) << "a note-on after the panic at " << e.time << "\n"
                                                << MidiEffectHarness::describe (after);

        const auto isMessagePanic = panic == Panic::allNotesOff || panic == Panic::allSoundOff;

        if (isMessagePanic)
        {
            std::set<int> passedOn;

            for (auto& e : after)
                if (e.message.isAllNotesOff() || e.message.isAllSoundOff())
                    passedOn.insert (e.message.getChannel());

            EXPECT_FALSE (passedOn.empty()) << "the panic is not passed on";
        }

        const auto& output = harness.getOutput();

        if (c.endsItsNotes)
            EXPECT_EQ (countUnended (output, false), 0) << MidiEffectHarness::describe (output);
        else if (isMessagePanic)
            EXPECT_EQ (countUnended (output, true), 0) << MidiEffectHarness::describe (output);

        EXPECT_EQ (MidiEffectHarness::countStrayNoteOffs (output, harness.getOutputBypassed()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Builtins, EffectPanics, testing::ValuesIn (effectCases), BuiltinTestSupport::caseName<EffectCase>);
} // namespace

// Instruments (but the embedded engine, whose layers are these) and MIDI
// effects (no audio at all, or the monitor's passing through).
TEST (PanicCoverage, EveryInstrumentAndMidiEffectIsInThePanicTable)
{
    // Kept for the loop: the entries are the catalogue's own.
    const auto catalogue = makeBuiltinCatalogue();

    for (auto& entry : catalogue.getEntries())
    {
        const auto isInstrument = entry.info.isInstrument() && entry.info.numInputChannels == 0 && &entry.info != &EmbeddedEngine::info;
        const auto isMidiEffect = entry.info.numInputChannels == 0 && entry.info.numOutputChannels == 0;

        if (entry.creator == nullptr || ! (isInstrument || isMidiEffect))
            continue;

        const juce::String name (entry.info.name);
        const auto listed = std::any_of (std::begin (instrumentCases), std::end (instrumentCases), [&name] (auto& c)
                                         { return name == c.name; })
                            || std::any_of (std::begin (effectCases), std::end (effectCases), [&name] (auto& c)
                                            { return name == c.name; });

        EXPECT_TRUE (listed) << entry.info.name << " has no line in the panic table";
    }
}
