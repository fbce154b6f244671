// When VERORid's notes come out, sample by sample, against the transport.
//
// The phrase file has 512 ticks per quarter note and the tempo is chosen so
// that one tick lasts exactly 64 samples at the rate (87.890625 bpm at
// 48 kHz, 80.7495... at 44.1 kHz): positions and block lengths are then
// exact binary fractions of the loop, and every expected time below follows
// from the player's rules without rounding doubts. Three of them show in the
// numbers: a block renders the file from the whole tick its position falls
// in (so with blocks of 250 samples an event can come up to 63 samples late);
// where the host position puts a loop end inside a block, the wrapped events
// start one sample after the loop's note-offs (262145 with blocks of 250);
// and a key-held loop wraps at the end of the block after which less than a
// block remains, so the next block starts before the loop start (its first
// note comes 16 samples before the loop end with blocks of 250).
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
struct ExpectedNote
{
    juce::int64 time;
    bool on;
    int note;

    bool operator== (const ExpectedNote& other) const { return time == other.time && on == other.on && note == other.note; }
};

std::ostream& operator<< (std::ostream& os, const ExpectedNote& n)
{
    return os << (n.on ? "on " : "off ") << n.note << " at " << n.time;
}

// Six notes of 500 ticks over two bars of 4/4 (C, D, E, F at the quarters of
// bar 1, G and A at beats 1 and 3 of bar 2) and a controller between them.
juce::File writePhrase (const juce::File& folder)
{
    auto track = MidiFileFixtures::notes ({{0, 60, 500}, {512, 62, 500}, {1024, 64, 500}, {1536, 65, 500}, {2048, 67, 500}, {3072, 69, 500}});
    track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 50), 768);
    return MidiFileFixtures::writeFile (folder.getChildFile ("Phrase.mid"), {MidiFileFixtures::conductor (4, 4), track}, 512);
}

void setParameter (VeroRid& player, const char* id, float value)
{
    auto* parameter = player.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct TimingCase
{
    const char* name;
    int rate;
    int blockSize;
    // What is played and how the player is set (see play()).
    const char* setup;
    std::vector<ExpectedNote> expected;
};

void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.rate << " Hz in blocks of " << c.blockSize;
}

// clang-format off
const TimingCase timingCases[] = {
    { "heldKeyLoopsTransposed", 44100, 1, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 1, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 1, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 44100, 1, "lag", { { 4373, true, 60 }, { 36437, false, 60 }, { 37205, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 1, "lead", { { 0, true, 60 }, { 27564, false, 60 }, { 28332, true, 62 }, { 60332, false, 62 }, { 61100, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 1, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 1, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 44100, 250, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32814, true, 64 }, { 64814, false, 64 }, { 65564, true, 66 }, { 97564, false, 66 }, { 98314, true, 67 }, { 130314, false, 67 }, { 131128, true, 69 }, { 163128, false, 69 }, { 196628, true, 71 }, { 228628, false, 71 }, { 262128, true, 62 }, { 294192, false, 62 }, { 294942, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 250, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32814, true, 62 }, { 64814, false, 62 }, { 65564, true, 64 }, { 97564, false, 64 }, { 98314, true, 65 }, { 130314, false, 65 }, { 131128, true, 67 }, { 163128, false, 67 }, { 196628, true, 69 }, { 228628, false, 69 }, { 262145, true, 60 }, { 294192, false, 60 }, { 294942, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 250, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32814, true, 66 }, { 64000, false, 66 }, { 65564, true, 68 }, { 97564, false, 68 }, { 98314, true, 69 }, { 130314, false, 69 }, { 131128, true, 71 }, { 163128, false, 71 }, { 196628, true, 73 }, { 228628, false, 73 } } },
    { "lagDelaysTheStart", 44100, 250, "lag", { { 4378, true, 60 }, { 36442, false, 60 }, { 37250, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 250, "lead", { { 0, true, 60 }, { 27564, false, 60 }, { 28378, true, 62 }, { 60378, false, 62 }, { 61128, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 250, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65628, true, 62 }, { 129628, false, 62 }, { 131128, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 250, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65628, true, 62 }, { 129628, false, 62 }, { 131128, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 44100, 512, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 44100, 512, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 44100, 512, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 44100, 512, "lag", { { 4416, true, 60 }, { 36480, false, 60 }, { 37248, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 44100, 512, "lead", { { 0, true, 60 }, { 27584, false, 60 }, { 28352, true, 62 }, { 60352, false, 62 }, { 61120, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 44100, 512, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 44100, 512, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 1, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 1, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 1, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 48000, 1, "lag", { { 4765, true, 60 }, { 36829, false, 60 }, { 37597, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 1, "lead", { { 0, true, 60 }, { 27172, false, 60 }, { 27940, true, 62 }, { 59940, false, 62 }, { 60708, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 1, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 1, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 250, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32814, true, 64 }, { 64814, false, 64 }, { 65564, true, 66 }, { 97564, false, 66 }, { 98314, true, 67 }, { 130314, false, 67 }, { 131128, true, 69 }, { 163128, false, 69 }, { 196628, true, 71 }, { 228628, false, 71 }, { 262128, true, 62 }, { 294192, false, 62 }, { 294942, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 250, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32814, true, 62 }, { 64814, false, 62 }, { 65564, true, 64 }, { 97564, false, 64 }, { 98314, true, 65 }, { 130314, false, 65 }, { 131128, true, 67 }, { 163128, false, 67 }, { 196628, true, 69 }, { 228628, false, 69 }, { 262145, true, 60 }, { 294192, false, 60 }, { 294942, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 250, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32814, true, 66 }, { 64000, false, 66 }, { 65564, true, 68 }, { 97564, false, 68 }, { 98314, true, 69 }, { 130314, false, 69 }, { 131128, true, 71 }, { 163128, false, 71 }, { 196628, true, 73 }, { 228628, false, 73 } } },
    { "lagDelaysTheStart", 48000, 250, "lag", { { 4814, true, 60 }, { 36878, false, 60 }, { 37628, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 250, "lead", { { 0, true, 60 }, { 27192, false, 60 }, { 27942, true, 62 }, { 59942, false, 62 }, { 60750, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 250, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65628, true, 62 }, { 129628, false, 62 }, { 131128, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 250, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65628, true, 62 }, { 129628, false, 62 }, { 131128, true, 64 }, { 192000, false, 64 } } },
    { "heldKeyLoopsTransposed", 48000, 512, "loopPerKey", { { 0, true, 62 }, { 32000, false, 62 }, { 32768, true, 64 }, { 64768, false, 64 }, { 65536, true, 66 }, { 97536, false, 66 }, { 98304, true, 67 }, { 130304, false, 67 }, { 131072, true, 69 }, { 163072, false, 69 }, { 196608, true, 71 }, { 228608, false, 71 }, { 262144, true, 62 }, { 294144, false, 62 }, { 294912, true, 64 }, { 320000, false, 64 } } },
    { "loopFollowsHostAndStopsWithIt", 48000, 512, "hostLoop", { { 0, true, 60 }, { 32000, false, 60 }, { 32768, true, 62 }, { 64768, false, 62 }, { 65536, true, 64 }, { 97536, false, 64 }, { 98304, true, 65 }, { 130304, false, 65 }, { 131072, true, 67 }, { 163072, false, 67 }, { 196608, true, 69 }, { 228608, false, 69 }, { 262144, true, 60 }, { 294144, false, 60 }, { 294912, true, 62 }, { 320000, false, 62 } } },
    { "oneShotPlaysOnceWithTheKeysTransposition", 48000, 512, "oneShot", { { 0, true, 64 }, { 32000, false, 64 }, { 32768, true, 66 }, { 64000, false, 66 }, { 65536, true, 68 }, { 97536, false, 68 }, { 98304, true, 69 }, { 130304, false, 69 }, { 131072, true, 71 }, { 163072, false, 71 }, { 196608, true, 73 }, { 228608, false, 73 } } },
    { "lagDelaysTheStart", 48000, 512, "lag", { { 4800, true, 60 }, { 36864, false, 60 }, { 37632, true, 62 }, { 64000, false, 62 } } },
    { "leadStartsInsideAndCatchesUp", 48000, 512, "lead", { { 0, true, 60 }, { 27200, false, 60 }, { 27968, true, 62 }, { 59968, false, 62 }, { 60736, true, 64 }, { 64000, false, 64 } } },
    { "halfSpeedTakesTwiceTheBeats", 48000, 512, "halfSpeed", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
    { "halfRatioTakesTwiceTheBeats", 48000, 512, "halfRatio", { { 0, true, 60 }, { 64000, false, 60 }, { 65536, true, 62 }, { 129536, false, 62 }, { 131072, true, 64 }, { 192000, false, 64 } } },
};
// clang-format on

// The generated notes (the input is not passed on in these cases).
std::vector<ExpectedNote> notesOf (const std::vector<MidiEffectHarness::Event>& events)
{
    std::vector<ExpectedNote> notes;

    for (auto& e : events)
        if (e.message.isNoteOnOrOff())
            notes.push_back ({e.time, e.message.isNoteOn(), e.message.getNoteNumber()});

    std::stable_sort (notes.begin(), notes.end(), [] (auto& a, auto& b)
                      { return a.time < b.time; });
    return notes;
}

class VeroRidTiming : public testing::TestWithParam<TimingCase>
{
protected:
    TemporaryFolder folder;
};

TEST_P (VeroRidTiming, NotesComeOutAtTheirSamples)
{
    const auto& c = GetParam();
    MidiEffectHarness harness ("VERORid");
    auto& player = harness.as<VeroRid>();
    player.openFile (writePhrase (folder.getFile()).getFullPathName());
    ASSERT_EQ (player.getErrorMessage(), "");

    harness.prepare (c.rate, c.blockSize);
    harness.setTempo (c.rate * 60.0 / 32768.0);
    const juce::String setup (c.setup);

    if (setup == "loopPerKey")
    {
        harness.addInput (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
        harness.addInput (320000, juce::MidiMessage::noteOff (1, 62));
        harness.run (330000);
    }
    else if (setup == "hostLoop")
    {
        setParameter (player, "loopMode", VeroRidParameters::loop);
        setParameter (player, "keyTranspose", VeroRidParameters::playOnly);
        harness.play();
        harness.run (320000);
        harness.stop();
        harness.run (10000);
    }
    else if (setup == "oneShot")
    {
        setParameter (player, "loopMode", VeroRidParameters::oneShot);
        setParameter (player, "keyTranspose", VeroRidParameters::keyTpose);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
        harness.addInput (64000, juce::MidiMessage::noteOff (1, 64));
        harness.run (330000);
    }
    else if (setup == "lag" || setup == "lead")
    {
        setParameter (player, "msecOffset", setup == "lag" ? 100.6f : -100.6f);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        harness.addInput (64000, juce::MidiMessage::noteOff (1, 60));
        harness.run (70000);
    }
    else
    {
        setParameter (player, setup == "halfSpeed" ? "speedMultiplier" : "ratioDenominator", setup == "halfSpeed" ? 50.0f : 2.0f);
        harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        harness.addInput (192000, juce::MidiMessage::noteOff (1, 60));
        harness.run (200000);
    }

    EXPECT_EQ (notesOf (harness.getOutput()), c.expected);
}

std::string caseName (const testing::TestParamInfo<TimingCase>& info)
{
    return std::string (info.param.name) + "_" + std::to_string (info.param.rate) + "_" + std::to_string (info.param.blockSize);
}

INSTANTIATE_TEST_SUITE_P (VeroRid, VeroRidTiming, testing::ValuesIn (timingCases), caseName);
} // namespace
