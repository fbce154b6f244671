// The hostile conditions every MIDI effect goes through, at 44.1 and 48 kHz
// in blocks of 1, 250 and 512 samples, with the transport playing and
// looping: silence, random bursts of notes, pedal, controllers and pitch
// bend, extreme values and tempos, and its state saved and restored into a
// second instance. Whatever comes in, what goes out is well-formed MIDI
// inside its block (the harness checks every event) and no generated note
// is left sounding once the keys are up and the effect is bypassed. A MIDI
// effect joins with one line in midiEffectCases; the last test fails for a
// MIDI effect the catalogue can make that is missing there.
#include "BuiltinTestSupport.h"
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/CCMapper.h"
#include "builtins/midi/CCSender.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/MidiFilter.h"
#include "builtins/midi/ReDidav.h"
#include "builtins/midi/RudidurIva.h"
#include "builtins/midi/VeroRid.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/midi/VuravuDed.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace
{
struct MidiEffectCase
{
    // The catalogue name.
    const char* name;

    // Gives a new instance something to play (folder is the test's own).
    std::function<void (juce::AudioPluginInstance&, const juce::File& folder)> configure = {};

    // Seeds an effect that draws at random, so that two instances draw
    // alike (applied to the original and the restored copy alike).
    std::function<void (juce::AudioPluginInstance&)> makeRepeatable = {};

    // Changes one of the settings that are not host parameters, the way its
    // editor does (none for an effect whose settings all are).
    std::function<void (juce::AudioPluginInstance&, juce::Random&)> changeSetting = {};

    // Once every key and pedal is up: lets go of what the effect's own
    // controls still hold (an editor's pedal button, a latch, a gating
    // controller), as a player would, so that nothing may sound any more.
    // buttonPressed: the test may have pressed the effect's pedal button (it
    // changed the settings as the editor does); when it did not, a pedal the
    // effect still reports down is its own doing and stays.
    std::function<void (MidiEffectHarness&, bool buttonPressed)> letGo = {};
};

void PrintTo (const MidiEffectCase& c, std::ostream* os)
{
    *os << c.name;
}

// clang-format off
const MidiEffectCase midiEffectCases[] = {
    { "VERORid", [] (juce::AudioPluginInstance& p, const juce::File& folder)
        {
            // Two tracks with notes, controllers and pitch bend, on two
            // channels, overlapping.
            auto lead = MidiFileFixtures::notes ({ { 0, 60, 300 }, { 240, 64, 480 }, { 480, 67, 200, 127, 2 }, { 1000, 72, 900 } });
            lead.addEvent (juce::MidiMessage::controllerEvent (1, 74, 90), 100);
            lead.addEvent (juce::MidiMessage::pitchWheel (2, 12000), 700);
            auto bass = MidiFileFixtures::notes ({ { 0, 36, 1900 }, { 960, 43, 500, 1 } });
            auto file = MidiFileFixtures::writeFile (folder.getChildFile ("Harness.mid"), { MidiFileFixtures::conductor (4, 4), lead, bass }, 480);
            dynamic_cast<VeroRid&> (p).openFile (file.getFullPathName());
        },
      {},
      {},
      // At its fastest, so that a one-shot phrase still running ends soon.
      [] (MidiEffectHarness& h, bool)
        {
            BuiltinTestSupport::setParameter (h.getPlugin(), "speedMultiplier", 500.0f);
            BuiltinTestSupport::setParameter (h.getPlugin(), "ratioNumerator", 16.0f);
            BuiltinTestSupport::setParameter (h.getPlugin(), "ratioDenominator", 1.0f);
        } },
    // Everything that keeps a note record at work: the emulated pedal, a
    // transposed window and channel conversion.
    { "MIDI Filter", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& filter = dynamic_cast<MidiFilter&> (p);
            filter.sustainMode = MidiFilter::emulateSustain;
            filter.transposeOffset = 7;
            filter.tposeLokey = 40;
            filter.tposeHikey = 90;
            filter.convChannel = 3;
            filter.suppressMultipleNoteOns = true;
        },
      {},
      [] (juce::AudioPluginInstance& p, juce::Random& random)
        {
            auto& filter = dynamic_cast<MidiFilter&> (p);

            switch (random.nextInt (9))
            {
                case 0: filter.transposeOffset = random.nextInt ({ -24, 25 }); break;
                case 1: filter.convChannel = random.nextInt (17); break;
                case 2: filter.midiChannel = random.nextInt (3) == 0 ? 1 + random.nextInt (16) : 0; break;
                case 3: filter.lokey = random.nextInt (64); filter.hikey = 64 + random.nextInt (64); break;
                case 4: filter.sustainMode = random.nextInt (4); break;
                case 5: filter.suppressAllNoteEvents = random.nextInt (4) == 0; break;
                case 6: filter.tposeLokey = random.nextInt (64); filter.tposeHikey = 64 + random.nextInt (64); break;
                // The editor's pedal button.
                case 7: filter.setSustainPedalDown (random.nextBool()); break;
                default: filter.suppressMultipleNoteOns = random.nextBool(); break;
            }
        },
      // A latched pedal is let go of by pressing it (or its button) once more.
      [] (MidiEffectHarness& h, bool buttonPressed)
        {
            auto& filter = h.as<MidiFilter>();

            if (buttonPressed || filter.sustainMode == MidiFilter::emulateSustainLatched)
                filter.setSustainPedalDown (false);
        } },
    // Stealing over a small pool with two voices each. (Not at random: a
    // restored copy has a generator of its own.)
    { "VodeZaz", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& spreader = dynamic_cast<VodeZaz&> (p);
            spreader.setPoolSize (3);
            spreader.setVoicesPerChannel (2);
        },
      {},
      BuiltinTestSupport::changeSpreaderAtRandom,
      [] (MidiEffectHarness& h, bool buttonPressed)
        {
            if (buttonPressed)
                h.as<VodeZaz>().setSustainPedalDown (false);
        } },
    // Delays up to a second, in note values, and the pitch stage on.
    { "VuravuDed", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& humaniser = dynamic_cast<VuravuDed&> (p);
            auto set = [&humaniser] (const char* id, float value)
            {
                auto* parameter = humaniser.valueTreeState.getParameter (id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            };
            set ("rangeIndex", 6.0f);
            set ("bpmMin", -100.0f);
            set ("bpmMax", 100.0f);
            set ("bpmBits", 7.0f);
            set ("pitchJitterEnable", 1.0f);
            set ("minTriggerNote", 20.0f);
            set ("maxTriggerNote", 100.0f);
            set ("pitchJitterPercent", 60.0f);
        },
      [] (juce::AudioPluginInstance& p) { dynamic_cast<VuravuDed&> (p).seedRandom (5); } },
    // Played notes trigger notes after a delay, gated by the pedal's window.
    { "RudidurIva", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& effect = dynamic_cast<RudidurIva&> (p);
            effect.triggerMode = 2;
            effect.ccGatingMode = 2;
            effect.startDelayBpmMode = true;
        },
      [] (juce::AudioPluginInstance& p) { dynamic_cast<RudidurIva&> (p).seedRandom (5); },
      [] (juce::AudioPluginInstance& p, juce::Random& random)
        {
            auto& effect = dynamic_cast<RudidurIva&> (p);

            switch (random.nextInt (7))
            {
                case 0: effect.triggerMode = random.nextInt (4); break;
                case 1: effect.ccGatingMode = random.nextInt (3); break;
                case 2: effect.enterMode = random.nextInt (4); effect.enterNoteNum = random.nextInt (128); break;
                // Not a note-on on leaving the window: that one sounds while
                // the controller rests outside it.
                case 3: effect.exitMode = std::array<int, 3> { 0, 2, 3 }[(size_t) random.nextInt (3)]; effect.exitNoteNum = random.nextInt (128); break;
                // A gating controller, not a channel-mode message.
                case 4: effect.ccNum = random.nextInt (3) == 0 ? -1 : random.nextInt (120); break;
                // A window that 0 lies outside of.
                case 5: effect.ccMin = 1 + random.nextInt (63); effect.ccMax = 64 + random.nextInt (64); break;
                default: effect.startDelayBpmMode = random.nextBool(); effect.gateTimeBpmMode = random.nextBool(); break;
            }
        },
      // The gating controller leaves its window.
      [] (MidiEffectHarness& h, bool)
        {
            const auto number = h.as<RudidurIva>().ccNum.load();

            if (number >= 0)
                h.addInput (h.getTime(), juce::MidiMessage::controllerEvent (1, number, 0));
        } },
    // Fan-out, a swallowed controller, a disabled repeat and pressure turned
    // into a controller through a bent curve.
    { "CC Mapper", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& mapper = dynamic_cast<CCMapper&> (p);
            auto map = [&mapper] (int in, int out, bool enabled, int channels)
            {
                auto* item = mapper.addItem();
                item->inputCc = in;
                item->outputCc = out;
                item->enabled = enabled;
                item->channels = channels;
                return item;
            };
            map (1, 7, true, 0xffff);
            map (1, 11, true, 0x00ff)->curve.setSegments ({ { 0.0f, 1.0f, 1.0f, 0.0f, 2.0f } });
            mapper.getItem (1)->renderTable();
            map (1, 74, false, 0xffff);
            map (64, 129, true, 0xffff);
            map (128, 1, true, 0xffff);
        } },
    // Its curve drawn with a step, sent on a controller of channel 16.
    { "RE Didav", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& lfo = dynamic_cast<ReDidav&> (p);
            lfo.midiChannel = 16;
            lfo.ccNumber = 74;
            lfo.lfoCurve.setSegments ({ { 0.0f, 0.5f, 0.0f, 1.0f, 1.0f }, { 0.5f, 1.0f, 0.2f, 0.8f, -1.0f } });
            lfo.lfoCurve.fillTable (lfo.curveTable);
        } },
    // Chords on every other key, strummed, with repeated and wild notes.
    { "Doraruro Player", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            juce::XmlElement root ("doraruro");
            auto* mapping = root.createNewChildElement ("KeyboardMapping");
            mapping->setAttribute ("name", "Harness");
            mapping->setAttribute ("strumOffsetMs", 12.5);

            for (int key = 0; key < 128; key += 2)
            {
                auto* entry = mapping->createNewChildElement ("mapping");
                entry->setAttribute ("note", key);
                auto* chord = entry->createNewChildElement ("chord");
                chord->setAttribute ("name", "Chord " + juce::String (key));
                chord->setAttribute ("notes", juce::String (key) + ";" + juce::String (key + 4) + ";" + juce::String (key + 7) + ";" + juce::String (key) + ";-3;300");
            }

            dynamic_cast<DoraruroPlayer&> (p).readPresetXml (root);
        },
      {},
      // Another map or another strum.
      BuiltinTestSupport::changeChordMapOrStrum },
    // Values queued on its channel before the first block.
    { "CC Sender", [] (juce::AudioPluginInstance& p, const juce::File&)
        {
            auto& sender = dynamic_cast<CCSender&> (p);
            sender.midiChannel = 5;
            sender.getParameters()[7]->setValueNotifyingHost (0.5f);
            sender.getParameters()[CCSender::programChangeIndex]->setValueNotifyingHost (1.0f);
        },
      // What it queued is not part of its state: both copies send theirs
      // away before they are compared.
      [] (juce::AudioPluginInstance& p)
        {
            juce::AudioBuffer<float> audio (1, 64);
            juce::MidiBuffer midi;
            p.processBlock (audio, midi);
        },
      {},
      // Its knobs of the pedals' controllers go back to 0.
      [] (MidiEffectHarness& h, bool)
        {
            for (auto controller : { 64, 66, 67 })
                h.getPlugin().getParameters()[controller]->setValueNotifyingHost (0.0f);
        } },
};
// clang-format on

constexpr double sampleRates[] = {44100.0, 48000.0};
constexpr int blockSizes[] = {1, 250, 512};

// Notes that are pressed only while up and released only while down (so the
// input leaves nothing sounding itself), with pedal, controllers, pitch bend,
// aftertouch and program changes among them.
std::vector<MidiEffectHarness::Event> randomBursts (juce::Random& random, juce::int64 start, juce::int64 length, int numEvents)
{
    std::vector<MidiEffectHarness::Event> events;
    std::array<int, 128> downOnChannel{};
    downOnChannel.fill (0);

    // Times first, in order, so that presses and releases alternate in time.
    std::vector<juce::int64> times;

    for (int i = 0; i < numEvents; ++i)
        times.push_back (start + (juce::int64) (random.nextDouble() * (double) length));

    std::sort (times.begin(), times.end());

    for (auto t : times)
    {
        const auto note = random.nextInt (128);
        const auto channel = 1 + random.nextInt (16);

        switch (random.nextInt (8))
        {
            case 0:
            case 1:
            case 2:
                if (downOnChannel[(size_t) note] == 0)
                {
                    downOnChannel[(size_t) note] = channel;
                    events.push_back ({t, juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127)))});
                }
                else
                {
                    events.push_back ({t, juce::MidiMessage::noteOff (downOnChannel[(size_t) note], note)});
                    downOnChannel[(size_t) note] = 0;
                }
                break;
            case 3:
                events.push_back ({t, juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0)});
                break;
            case 4:
                events.push_back ({t, juce::MidiMessage::controllerEvent (channel, random.nextInt (128), random.nextInt (128))});
                break;
            case 5:
                events.push_back ({t, juce::MidiMessage::pitchWheel (channel, random.nextInt (16384))});
                break;
            case 6:
                events.push_back ({t, juce::MidiMessage::channelPressureChange (channel, random.nextInt (128))});
                break;
            default:
                events.push_back ({t, juce::MidiMessage::programChange (channel, random.nextInt (128))});
                break;
        }
    }

    // Every key and the pedal up at the end.
    const auto end = start + length;

    for (int note = 0; note < 128; ++note)
        if (downOnChannel[(size_t) note] != 0)
            events.push_back ({end, juce::MidiMessage::noteOff (downOnChannel[(size_t) note], note)});

    for (int channel = 1; channel <= 16; ++channel)
        events.push_back ({end, juce::MidiMessage::controllerEvent (channel, 64, 0)});

    std::stable_sort (events.begin(), events.end(), [] (auto& a, auto& b)
                      { return a.time < b.time; });
    return events;
}

void setParametersAtRandom (juce::AudioPluginInstance& plugin, juce::int64 seed)
{
    juce::Random random (seed);

    for (auto* parameter : plugin.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
}

// Strikes of each key not yet released, per channel and key.
using KeysDown = std::array<int, 16 * 128>;

// One strike of some key still down (searching from a random one) comes up
// at t.
void releaseSomeKey (MidiEffectHarness& harness, KeysDown& down, juce::Random& random, juce::int64 t)
{
    const auto first = random.nextInt ((int) down.size());

    for (int i = 0; i < (int) down.size(); ++i)
    {
        const auto k = (first + i) % (int) down.size();

        if (down[(size_t) k] > 0)
        {
            harness.addInput (t, juce::MidiMessage::noteOff (1 + k / 128, k % 128));
            --down[(size_t) k];
            return;
        }
    }
}

// Every key and every pedal on every channel up, now.
void releaseEverything (MidiEffectHarness& harness, KeysDown& down)
{
    for (int k = 0; k < (int) down.size(); ++k)
        for (; down[(size_t) k] > 0; --down[(size_t) k])
            harness.addInput (harness.getTime(), juce::MidiMessage::noteOff (1 + k / 128, k % 128));

    for (int channel = 1; channel <= 16; ++channel)
        for (auto pedal : {64, 66, 67})
            harness.addInput (harness.getTime(), juce::MidiMessage::controllerEvent (channel, pedal, 0));
}

// Plays on, a second of samples at a time, until no note has come out for
// nine of them, longer than any delay or gate at 60 bpm or more; false when
// it still played notes after two minutes' worth.
bool playUntilQuiet (MidiEffectHarness& harness, juce::int64 second)
{
    juce::int64 quiet = 0, played = 0;

    for (; quiet < 9 * second && played < 120 * second; played += second)
    {
        const auto events = harness.run (second);
        const auto anyNote = std::any_of (events.begin(), events.end(), [] (auto& e)
                                          { return e.message.isNoteOnOrOff(); });
        quiet = anyNote ? 0 : quiet + second;
    }

    return played < 120 * second;
}

// What the hanging-note fuzz adds to its random playing (see below).
struct Hazards
{
    bool keysWhileBypassed = false, strikesAgain = false, panics = false, restarts = false;
};

// How the settings change in the setting-change fuzz: a host parameter set
// to any value, one of the effect's own settings changed as its editor
// changes it, or a whole state loaded. Or nothing changes and the effect is
// switched off and on: while it is off, keys and pedals only come up, or
// they come and go as ever.
enum class SettingChange
{
    hostParameter,
    editorSetting,
    stateLoad,
    bypassUnderHeldKeys,
    bypassWhilePlaying
};

class MidiEffects : public testing::TestWithParam<MidiEffectCase>
{
protected:
    std::unique_ptr<MidiEffectHarness> makeHarness (double rate, int blockSize)
    {
        auto harness = std::make_unique<MidiEffectHarness> (GetParam().name);

        if (GetParam().configure)
            GetParam().configure (harness->getPlugin(), folder.getFile());

        harness->prepare (rate, blockSize);
        return harness;
    }

    void playHangingNoteFuzz (const Hazards& hazards, juce::int64 seed);
    void playSettingChangeFuzz (SettingChange change, juce::int64 seed);

    // Releases everything, stops the transport, lets a second go by and
    // bypasses the effect for a block: nothing generated may still sound.
    void expectNothingLeftSounding (MidiEffectHarness& harness, const std::string& what)
    {
        harness.stop();
        harness.run ((juce::int64) harness.getBlockSize() * 100);
        harness.run (harness.getBlockSize(), true);
        EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0)
            << GetParam().name << ", " << what << "\n"
            << MidiEffectHarness::describeHangingNotes (harness.getOutput());
    }

    TemporaryFolder folder;
};

std::string describe (double rate, int blockSize)
{
    return juce::String (rate).toStdString() + " Hz, blocks of " + std::to_string (blockSize);
}

TEST_P (MidiEffects, SilenceWhilePlayingAndLoopingLeavesNothingSounding)
{
    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
        {
            auto harness = makeHarness (rate, blockSize);
            harness->setLoopBars (1);
            harness->play();
            harness->run ((juce::int64) (rate * 2.5));
            expectNothingLeftSounding (*harness, describe (rate, blockSize));
        }
}

TEST_P (MidiEffects, RandomBurstsGiveWellFormedMidiAndEndEveryNote)
{
    juce::Random random (17);

    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
        {
            auto harness = makeHarness (rate, blockSize);
            setParametersAtRandom (harness->getPlugin(), random.nextInt64());
            harness->setTempo (97.0);
            harness->setLoopBars (2);
            harness->play();

            const auto length = (juce::int64) (rate * 1.5);

            for (auto& e : randomBursts (random, 0, length, 300))
                harness->addInput (e.time, e.message);

            harness->run (length + 1);

            // Switched off and on again while the transport runs. (Keys
            // played while it is bypassed pass it untouched, so their ends
            // cannot be its business: the user plays nothing meanwhile.)
            harness->run (length / 4, true);

            for (auto& e : randomBursts (random, harness->getTime(), length, 300))
                harness->addInput (e.time, e.message);

            harness->run (length + 1);
            expectNothingLeftSounding (*harness, describe (rate, blockSize));
        }
}

// The hanging-note fuzz: random playing on all 16 channels (keys, pedals,
// controllers, bends) while the effect's settings change, other states are
// loaded into it, it is switched off and on, the tempo changes and the
// transport starts, stops and jumps, in blocks of 1 to 4,096 samples. The
// hazards add keys pressed while it is bypassed, keys struck again before
// their release, All Notes Off and All Sound Off now and then, and the host
// resetting it or restarting it at another rate and block size (pedals held
// across). Pedals (sustain, sostenuto, soft) go down and up on any channel,
// also while it is bypassed and while its settings change under them. Once
// every key and pedal is up, the effect has let go of what its own controls
// hold and the transport has stopped, it falls silent; then nothing it
// started or passed on may still sound and no pedal it sent or passed on may
// still be down, without the help of a final bypassed block or panic, and it
// never sent a note-off for a note it had not started.
void MidiEffects::playHangingNoteFuzz (const Hazards& hazards, juce::int64 seed)
{
    constexpr double rates[] = {44100.0, 48000.0, 96000.0};
    constexpr int blockSizeChoices[] = {1, 7, 64, 256, 4096};
    juce::Random random (seed);

    for (int run = 0; run < 30; ++run)
    {
        auto blockSize = blockSizeChoices[run % 5];
        auto harness = makeHarness (rates[run % 3], blockSize);
        auto& plugin = harness->getPlugin();
        harness->setTempo (90.0 + random.nextInt (60));
        harness->setLoopBars (random.nextInt (3));

        // Other states to load, each from an instance set at random.
        std::vector<juce::MemoryBlock> states;

        for (int i = 0; i < 3; ++i)
        {
            MidiEffectHarness other (GetParam().name);

            if (GetParam().configure)
                GetParam().configure (other.getPlugin(), folder.getFile());

            setParametersAtRandom (other.getPlugin(), random.nextInt64());

            if (GetParam().changeSetting)
                for (int c = 0; c < 3; ++c)
                    GetParam().changeSetting (other.getPlugin(), random);

            states.emplace_back();
            other.getPlugin().getStateInformation (states.back());
        }

        KeysDown down{};

        // Blocks of one sample take long per second of playing.
        const auto numSegments = blockSize == 1 ? 12 : 60;

        for (int segment = 0; segment < numSegments; ++segment)
        {
            switch (random.nextInt (16))
            {
                case 0:
                case 1:
                {
                    auto& parameters = plugin.getParameters();

                    if (! parameters.isEmpty())
                        parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                    else if (GetParam().changeSetting)
                        GetParam().changeSetting (plugin, random);

                    break;
                }
                case 2:
                case 3:
                    if (GetParam().changeSetting)
                        GetParam().changeSetting (plugin, random);
                    break;
                case 4:
                {
                    auto& state = states[(size_t) random.nextInt ((int) states.size())];
                    plugin.setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case 5:
                    if (random.nextBool())
                        harness->play();
                    else
                        harness->stop();
                    break;
                case 6:
                    harness->locate (random.nextDouble() * 16.0);
                    break;
                case 7:
                    harness->setTempo (60.0 + random.nextInt (180));
                    break;
                case 8:
                    // A rate or device change; the block size changes with
                    // it, except from blocks of one sample.
                    if (hazards.restarts && random.nextBool())
                    {
                        if (blockSize != 1)
                            blockSize = blockSizeChoices[1 + random.nextInt (4)];

                        harness->restart (rates[random.nextInt (3)], blockSize);
                    }
                    break;
                case 9:
                    if (hazards.restarts && random.nextBool())
                        plugin.reset();
                    break;
                default:
                    break;
            }

            // Switched off now and then.
            const auto bypassed = random.nextInt (6) == 0;
            const auto length = (juce::int64) (random.nextInt ({2000, 12000}));
            const auto start = harness->getTime();

            // Times in order, so that each release follows its press.
            std::vector<juce::int64> times;

            for (int i = 0, n = random.nextInt (60); i < n; ++i)
                times.push_back (start + random.nextInt ((int) length));

            std::sort (times.begin(), times.end());

            for (auto t : times)
            {
                const auto channel = 1 + random.nextInt (16);
                const auto note = random.nextInt (128);
                auto& strikes = down[(size_t) ((channel - 1) * 128 + note)];

                switch (random.nextInt (12))
                {
                    case 0:
                        // Sustain, sostenuto or soft, down or up (also while
                        // the effect is bypassed, and as settings change).
                        harness->addInput (t, juce::MidiMessage::controllerEvent (channel, std::array<int, 3>{64, 66, 67}[(size_t) random.nextInt (3)], random.nextBool() ? 64 + random.nextInt (64) : random.nextInt (64)));
                        break;
                    case 1:
                        // Any controller but the channel-mode ones; now and
                        // then a panic, on one channel or on all of them.
                        if (hazards.panics && random.nextInt (25) == 0)
                        {
                            for (int c = 1; c <= 16; ++c)
                                if (c == channel || random.nextInt (4) == 0)
                                    harness->addInput (t, random.nextBool() ? juce::MidiMessage::allNotesOff (c) : juce::MidiMessage::allSoundOff (c));
                        }
                        else
                        {
                            harness->addInput (t, juce::MidiMessage::controllerEvent (channel, random.nextInt (120), random.nextInt (128)));
                        }
                        break;
                    case 2:
                        harness->addInput (t, juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)));
                        break;
                    case 3:
                    case 4:
                    case 5:
                        // Some key up (one strike of it).
                        releaseSomeKey (*harness, down, random, t);
                        break;
                    default:
                        // Down; no key goes down while the effect is
                        // bypassed, unless that is a hazard; and a key struck
                        // again before its release is another.
                        if ((bypassed && ! hazards.keysWhileBypassed) || strikes >= (hazards.strikesAgain ? 3 : 1))
                            break;

                        harness->addInput (t, juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))));
                        ++strikes;
                        break;
                }
            }

            harness->run (length, bypassed);
        }

        // Every key and pedal up; the effect lets go of what its own
        // controls hold; the transport stops.
        releaseEverything (*harness, down);

        if (GetParam().letGo)
            GetParam().letGo (*harness, true);

        harness->stop();

        // Then it plays until quiet.
        const auto fellQuiet = playUntilQuiet (*harness, 96000);
        const auto what = std::string (GetParam().name) + ", run " + std::to_string (run);
        EXPECT_TRUE (fellQuiet) << what << ": still playing notes";
        EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness->getOutput()), 0)
            << what << "\n"
            << MidiEffectHarness::describeHangingNotes (harness->getOutput());
        EXPECT_EQ (MidiEffectHarness::countStrayNoteOffs (harness->getOutput(), harness->getOutputBypassed()), 0) << what;
        EXPECT_EQ (MidiEffectHarness::countHangingPedals (harness->getOutput()), 0)
            << what << "\n"
            << MidiEffectHarness::describeHangingPedals (harness->getOutput());
    }
}

TEST_P (MidiEffects, NotesEndWhateverChangesWhileKeysAreHeld)
{
    playHangingNoteFuzz ({}, 4711);
}

TEST_P (MidiEffects, NotesEndWhateverHappensBetweenAKeyAndItsRelease)
{
    playHangingNoteFuzz ({true, true, true, true}, 1147);
}

// The setting-change fuzz: 60 streams of keys (some struck again before
// their release) and pedals (sustain, sostenuto, soft) on all 16 channels,
// in blocks of 1, 7, 64, 256 and 4,096 samples in turn, and at random
// moments between blocks, while keys and pedals are held, one change of the
// given kind (or a switch off or on). A witness key goes down before
// anything else and stays down until everything has been counted, so the
// rule that ends what nothing holds once the input is empty never acts:
// whatever the effect lost on the way shows. Then every other key and every
// pedal held comes up, the effect lets go of what its own controls hold,
// and it plays on until every delay has run out: every note-on it sent but
// the witness's has had its note-off on its channel, every pedal it sent
// down is up there, and no note-off ended nothing. Once the witness is up
// too, nothing sounds at all.
void MidiEffects::playSettingChangeFuzz (SettingChange change, juce::int64 seed)
{
    const auto& effect = GetParam();
    constexpr int blockLengths[] = {1, 7, 64, 256, 4096};
    constexpr int numStreams = 60;
    constexpr int witnessChannel = 16, witnessNote = 1;
    constexpr juce::int64 second = 48000;
    const auto switchesOff = change == SettingChange::bypassUnderHeldKeys || change == SettingChange::bypassWhilePlaying;
    juce::Random random (seed);

    if (change == SettingChange::editorSetting && ! effect.changeSetting)
        GTEST_SKIP() << effect.name << " has no settings of its own outside its parameters";

    int notesLeft = 0, pedalsLeft = 0, strays = 0, notesLeftAtTheEnd = 0, failingStreams = 0;
    std::string firstFailure;

    for (int stream = 0; stream < numStreams; ++stream)
    {
        const auto blockLength = blockLengths[stream % 5];
        auto harness = makeHarness (48000.0, 4096);
        auto& plugin = harness->getPlugin();
        harness->setTempo (80.0 + random.nextInt (100));

        if (random.nextBool())
            harness->play();

        if (change == SettingChange::hostParameter && plugin.getParameters().isEmpty())
            GTEST_SKIP() << effect.name << " has no host parameters";

        // States to load, each from an instance set at random.
        std::vector<juce::MemoryBlock> states;

        if (change == SettingChange::stateLoad)
        {
            for (int i = 0; i < 4; ++i)
            {
                MidiEffectHarness other (effect.name);

                if (effect.configure)
                    effect.configure (other.getPlugin(), folder.getFile());

                setParametersAtRandom (other.getPlugin(), random.nextInt64());

                if (effect.changeSetting)
                    for (int c = 0; c < 4; ++c)
                        effect.changeSetting (other.getPlugin(), random);

                states.emplace_back();
                other.getPlugin().getStateInformation (states.back());
            }
        }

        auto changeOnce = [&]
        {
            switch (change)
            {
                case SettingChange::hostParameter:
                {
                    auto& parameters = plugin.getParameters();
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                    break;
                }
                case SettingChange::editorSetting:
                    effect.changeSetting (plugin, random);
                    break;
                case SettingChange::stateLoad:
                {
                    auto& state = states[(size_t) random.nextInt ((int) states.size())];
                    plugin.setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case SettingChange::bypassUnderHeldKeys:
                case SettingChange::bypassWhilePlaying:
                    break;
            }
        };

        // The witness sounds alone first, long enough for any delay: what
        // comes out then is its own.
        harness->addInput (harness->getTime(), juce::MidiMessage::noteOn (witnessChannel, witnessNote, (juce::uint8) 100));
        harness->run (3 * second / 2);
        MidiEffectHarness::Held witness;

        for (auto& e : harness->getOutput())
            if (e.message.isNoteOn())
                witness.notes.insert ({e.message.getChannel(), e.message.getNoteNumber()});

        harness->setBlockLength (blockLength);

        // Blocks of one sample take long per second of playing.
        const juce::int64 length = blockLength == 1 ? second / 2 : 3 * second;
        const auto start = harness->getTime();

        // The moments of the changes (or switches), between blocks.
        std::vector<juce::int64> moments;

        for (int i = 0, n = 4 + random.nextInt (40); i < n; ++i)
            moments.push_back (std::abs (random.nextInt64() % length));

        std::sort (moments.begin(), moments.end());

        // Whether the effect is switched off at a time of the stream.
        auto offAt = [&] (juce::int64 t)
        {
            return switchesOff && (std::upper_bound (moments.begin(), moments.end(), t - start) - moments.begin()) % 2 == 1;
        };

        KeysDown down{};
        std::array<bool, 16 * 3> pedalDown{};
        std::vector<juce::int64> times;

        for (int i = 0, n = (int) (length / 150); i < n; ++i)
            times.push_back (start + (juce::int64) (random.nextDouble() * (double) length));

        std::sort (times.begin(), times.end());

        for (auto t : times)
        {
            const auto channel = 1 + random.nextInt (16);
            const auto choice = random.nextInt (10);
            const auto mayPress = change != SettingChange::bypassUnderHeldKeys || ! offAt (t);

            if (choice < 2)
            {
                const auto pedal = random.nextInt (3);
                auto& isDown = pedalDown[(size_t) ((channel - 1) * 3 + pedal)];

                if (! isDown && ! mayPress)
                    continue;

                isDown = ! isDown;
                harness->addInput (t, juce::MidiMessage::controllerEvent (channel, std::array<int, 3>{64, 66, 67}[(size_t) pedal], isDown ? 64 + random.nextInt (64) : random.nextInt (64)));
            }
            else if (choice < 5)
            {
                releaseSomeKey (*harness, down, random, t);
            }
            else
            {
                // Keys close together, so that a transposition or a range
                // gives two keys one note; now and then one struck again.
                const auto note = random.nextBool() ? random.nextInt (128) : 48 + random.nextInt (24);
                auto& strikes = down[(size_t) ((channel - 1) * 128 + note)];

                if (strikes < 2 && mayPress && ! (channel == witnessChannel && note == witnessNote))
                {
                    harness->addInput (t, juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random.nextInt (127))));
                    ++strikes;
                }
            }
        }

        juce::int64 played = 0;
        auto off = false;

        for (auto moment : moments)
        {
            harness->run (moment - played, off);
            played = moment;

            if (switchesOff)
                off = ! off;
            else
                changeOnce();
        }

        harness->run (length - played, off);

        // Every other key and every pedal held comes up (the effect is on);
        // what its own controls hold goes. From then on the witness alone
        // starts notes (a phrase it plays goes on).
        witness.from = harness->getTime();

        for (int k = 0; k < (int) down.size(); ++k)
            for (; down[(size_t) k] > 0; --down[(size_t) k])
                harness->addInput (harness->getTime(), juce::MidiMessage::noteOff (1 + k / 128, k % 128));

        for (int i = 0; i < (int) pedalDown.size(); ++i)
            if (pedalDown[(size_t) i])
                harness->addInput (harness->getTime(), juce::MidiMessage::controllerEvent (1 + i / 3, std::array<int, 3>{64, 66, 67}[(size_t) (i % 3)], 0));

        if (effect.letGo)
            effect.letGo (*harness, change == SettingChange::editorSetting);

        harness->stop();
        harness->run (blockLength);
        harness->setBlockLength (4096);

        // Every delay and gate runs out (at 60 bpm or more) while the
        // witness is held.
        harness->run (9 * second);

        const auto& output = harness->getOutput();
        const auto notes = MidiEffectHarness::countHangingNotes (output, witness);
        const auto pedals = MidiEffectHarness::countHangingPedals (output);
        const auto whatWasLeft = MidiEffectHarness::describeHangingNotes (output, witness) + MidiEffectHarness::describeHangingPedals (output);

        harness->addInput (harness->getTime(), juce::MidiMessage::noteOff (witnessChannel, witnessNote));
        EXPECT_TRUE (playUntilQuiet (*harness, second)) << effect.name << ", stream " << stream << ": still playing notes";

        const auto atTheEnd = MidiEffectHarness::countHangingNotes (output) + MidiEffectHarness::countHangingPedals (output);
        const auto stray = MidiEffectHarness::countStrayNoteOffs (output, harness->getOutputBypassed());
        notesLeft += notes;
        pedalsLeft += pedals;
        strays += stray;
        notesLeftAtTheEnd += atTheEnd;

        if (notes + pedals + stray + atTheEnd > 0 && failingStreams++ == 0)
            firstFailure = "stream " + std::to_string (stream) + ", blocks of " + std::to_string (blockLength) + ", with the witness held:\n"
                           + whatWasLeft + "at the end:\n" + MidiEffectHarness::describeHangingNotes (output) + MidiEffectHarness::describeHangingPedals (output);
    }

    EXPECT_EQ (notesLeft + pedalsLeft + strays + notesLeftAtTheEnd, 0)
        << effect.name << ": " << notesLeft << " notes left on and " << pedalsLeft << " pedals left down with the witness held, " << notesLeftAtTheEnd
        << " notes and pedals left once it was up, and " << strays << " note-offs that ended nothing, in " << failingStreams << " of " << numStreams
        << " streams; the first, " << firstFailure;
}

TEST_P (MidiEffects, NotesEndWhenHostParametersChangeUnderHeldKeysAndPedals)
{
    playSettingChangeFuzz (SettingChange::hostParameter, 3301);
}

TEST_P (MidiEffects, NotesEndWhenEditorSettingsChangeUnderHeldKeysAndPedals)
{
    playSettingChangeFuzz (SettingChange::editorSetting, 3302);
}

TEST_P (MidiEffects, NotesEndWhenStatesLoadUnderHeldKeysAndPedals)
{
    playSettingChangeFuzz (SettingChange::stateLoad, 3303);
}

TEST_P (MidiEffects, NotesEndWhenSwitchedOffAndOnUnderHeldKeysAndPedals)
{
    playSettingChangeFuzz (SettingChange::bypassUnderHeldKeys, 3304);
}

TEST_P (MidiEffects, NotesEndWhenSwitchedOffAndOnWhilePlaying)
{
    playSettingChangeFuzz (SettingChange::bypassWhilePlaying, 3305);
}

TEST_P (MidiEffects, ExtremeValuesAndTemposGiveWellFormedMidi)
{
    const double tempos[] = {0.0, 1.0, 999.0, 1.0e9, std::nan (""), -120.0};

    for (auto rate : sampleRates)
        for (auto blockSize : blockSizes)
            for (auto tempo : tempos)
            {
                auto harness = makeHarness (rate, blockSize);

                for (auto* parameter : harness->getPlugin().getParameters())
                    parameter->setValueNotifyingHost (parameter->getParameterIndex() % 2 == 0 ? 1.0f : 0.0f);

                harness->play();
                harness->locate (1.0e6);
                harness->getPlayHead().position.setBpm (tempo);

                juce::int64 t = 0;

                for (int note : {0, 127})
                    for (int channel : {1, 16})
                    {
                        harness->addInput (t, juce::MidiMessage::noteOn (channel, note, (juce::uint8) 127));
                        harness->addInput (t, juce::MidiMessage::noteOn (channel, 127 - note, (juce::uint8) 1));
                        harness->addInput (t + 1, juce::MidiMessage::pitchWheel (channel, note == 0 ? 0 : 16383));
                        harness->addInput (t + 2, juce::MidiMessage::controllerEvent (channel, note, note));
                        t += 997;
                    }

                harness->run (t + 5000);

                for (int note : {0, 127})
                    for (int channel : {1, 16})
                    {
                        harness->addInput (harness->getTime(), juce::MidiMessage::noteOff (channel, note));
                        harness->addInput (harness->getTime(), juce::MidiMessage::noteOff (channel, 127 - note));
                    }

                expectNothingLeftSounding (*harness, describe (rate, blockSize) + ", " + std::to_string (tempo) + " bpm");
            }
}

TEST_P (MidiEffects, RestoredStateReproducesStateAndOutput)
{
    // From a changed instance (configured, its parameters at random) and
    // from a new one, nothing set and nothing played: what a new instance
    // plays must be what its state holds.
    for (const auto fromNew : {false, true})
    {
        const auto what = std::string (GetParam().name) + (fromNew ? ", from a new instance" : ", from a changed instance");
        MidiEffectHarness original (GetParam().name);

        if (! fromNew)
        {
            if (GetParam().configure)
                GetParam().configure (original.getPlugin(), folder.getFile());

            setParametersAtRandom (original.getPlugin(), 7);
        }

        juce::MemoryBlock state;
        original.getPlugin().getStateInformation (state);

        MidiEffectHarness restored (GetParam().name);
        restored.getPlugin().setStateInformation (state.getData(), (int) state.getSize());

        juce::MemoryBlock restoredState;
        restored.getPlugin().getStateInformation (restoredState);
        EXPECT_EQ (restoredState.toString(), state.toString()) << what;

        for (auto blockSize : blockSizes)
        {
            std::vector<MidiEffectHarness::Event> outputs[2];
            MidiEffectHarness* harnesses[] = {&original, &restored};

            for (int i = 0; i < 2; ++i)
            {
                auto& h = *harnesses[i];
                h.prepare (48000.0, blockSize);
                h.getPlugin().reset();

                if (GetParam().makeRepeatable)
                    GetParam().makeRepeatable (h.getPlugin());

                h.play();
                h.addInput (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
                h.addInput (30000, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 80));
                h.addInput (70000, juce::MidiMessage::noteOff (1, 62));
                h.addInput (90000, juce::MidiMessage::noteOff (1, 67));
                outputs[i] = h.run (120000);
                h.stop();
                h.run (blockSize, true);
            }

            ASSERT_EQ (outputs[0].size(), outputs[1].size()) << what << ", blocks of " << blockSize;

            for (size_t e = 0; e < outputs[0].size(); ++e)
            {
                EXPECT_EQ (outputs[0][e].time, outputs[1][e].time) << what;
                EXPECT_EQ (outputs[0][e].message.getDescription(), outputs[1][e].message.getDescription()) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Builtins, MidiEffects, testing::ValuesIn (midiEffectCases), BuiltinTestSupport::caseName<MidiEffectCase>);
} // namespace

TEST (MidiEffectHarnessCoverage, EveryMidiEffectTheCatalogueCanMakeIsInTheHarness)
{
    // Kept for the loop: the entries are the catalogue's own.
    const auto catalogue = makeBuiltinCatalogue();

    for (auto& entry : catalogue.getEntries())
    {
        if (entry.creator == nullptr || entry.info.kind != BuiltinInfo::Kind::midiEffect)
            continue;

        auto listed = std::any_of (std::begin (midiEffectCases), std::end (midiEffectCases), [&entry] (const MidiEffectCase& c)
                                   { return juce::String (c.name) == entry.info.name; });

        EXPECT_TRUE (listed) << entry.info.name << " can be created but has no line in midiEffectCases";
    }
}
