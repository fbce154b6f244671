// A long random run through the whole VERORid processor: keys, pedals and
// controllers at random samples, every parameter moved at random, the
// transport started, stopped, moved and re-timed, blocks of every length,
// bypassed stretches, resets, rate changes, the audition switch, Phrasewell
// and other files. What comes out (the MIDI at its samples, the audio
// buffer, and what the editor reads) is folded into one digest recorded from
// the player as it plays today: any change of what it does, however rare the
// path, changes the digest.
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/ByteDigest.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// Draws of its own, the same on every standard library.
struct Draw
{
    std::mt19937 engine;

    explicit Draw (unsigned seed)
        : engine (seed)
    {
    }

    int below (int n) { return (int) (engine() % (unsigned) n); }
    bool chance (int perThousand) { return below (1000) < perThousand; }
    float fraction() { return (float) (engine() % 100001u) / 100000.0f; }
};

// A track of random notes (some overlapping on one note, some with no
// note-off), controllers, pitch bends and aftertouch over bars of ticks.
juce::MidiMessageSequence randomTrack (Draw& draw, int totalTicks, int numNotes, int lowestNote, int span)
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < numNotes; ++i)
    {
        const auto tick = draw.below (totalTicks + 1);
        const auto note = lowestNote + draw.below (span);
        const auto channel = 1 + draw.below (3);
        track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + draw.below (127))), tick);

        if (! draw.chance (30))
            track.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) draw.below (128)), tick + 1 + draw.below (totalTicks / 3));

        if (draw.chance (200))
            track.addEvent (juce::MidiMessage::controllerEvent (channel, 1 + draw.below (100), draw.below (128)), draw.below (totalTicks));

        if (draw.chance (100))
            track.addEvent (juce::MidiMessage::pitchWheel (channel, draw.below (16384)), draw.below (totalTicks));

        if (draw.chance (50))
            track.addEvent (juce::MidiMessage::aftertouchChange (channel, note, draw.below (128)), draw.below (totalTicks));
    }

    track.sort();
    return track;
}

juce::MidiMessageSequence conductor (int numerator, int denominator)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    return track;
}

// Three files: 4/4 in three tracks, 3/4 with a track in 6/8 of its own,
// and one dense bar.
std::vector<juce::File> writeFiles (const juce::File& folder, Draw& draw)
{
    std::vector<juce::File> files;

    files.push_back (MidiFileFixtures::writeFile (folder.getChildFile ("A.mid"), {conductor (4, 4), randomTrack (draw, 4 * 4 * 480, 40, 48, 24), randomTrack (draw, 4 * 4 * 480, 25, 36, 48), randomTrack (draw, 4 * 4 * 480, 12, 60, 12)}, 480));

    auto sixEight = randomTrack (draw, 7 * 3 * 96, 30, 40, 40);
    sixEight.addEvent (juce::MidiMessage::timeSignatureMetaEvent (6, 8), 0);
    sixEight.sort();
    files.push_back (MidiFileFixtures::writeFile (folder.getChildFile ("B.mid"), {conductor (3, 4), randomTrack (draw, 7 * 3 * 96, 50, 50, 30), sixEight}, 96));

    files.push_back (MidiFileFixtures::writeFile (folder.getChildFile ("C.mid"), {randomTrack (draw, 4 * 960, 120, 60, 6)}, 960, 0));
    return files;
}

juce::MidiMessage randomInput (Draw& draw)
{
    const auto channel = 1 + draw.below (2);
    const auto key = draw.chance (900) ? 48 + draw.below (30) : draw.below (128);

    switch (draw.below (20))
    {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            return juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + draw.below (127)));
        case 5:
        case 6:
        case 7:
        case 8:
            return juce::MidiMessage::noteOff (channel, key, (juce::uint8) draw.below (128));
        case 9:
            return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 0);
        case 10:
        case 11:
            return juce::MidiMessage::controllerEvent (channel, 64, draw.chance (500) ? 127 : draw.below (64));
        case 12:
            return juce::MidiMessage::pitchWheel (channel, draw.below (16384));
        case 13:
            return juce::MidiMessage::controllerEvent (channel, draw.below (120), draw.below (128));
        case 14:
            return juce::MidiMessage::aftertouchChange (channel, key, draw.below (128));
        case 15:
            return juce::MidiMessage::channelPressureChange (channel, draw.below (128));
        case 16:
            return juce::MidiMessage::programChange (channel, draw.below (128));
        case 17:
            return draw.chance (500) ? juce::MidiMessage::allNotesOff (channel) : juce::MidiMessage::allSoundOff (channel);
        default:
            return juce::MidiMessage::noteOn (channel, 60 + draw.below (12), (juce::uint8) 100);
    }
}

// Every parameter but the two that step through the folder's files (those
// ask the message thread to load a file later).
void moveAParameter (VeroRid& player, Draw& draw)
{
    auto& parameters = player.getParameters();
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[draw.below (parameters.size())]);
    ASSERT_NE (parameter, nullptr);

    if (parameter->getParameterID() == "prevMidi" || parameter->getParameterID() == "nextMidi")
        return;

    const auto value = parameter->isBoolean() || parameter->getParameterID().endsWith ("Track") ? (draw.chance (500) ? 1.0f : 0.0f) : draw.fraction();
    parameter->setValueNotifyingHost (value);
}

void moveTheTransport (MidiEffectHarness& harness, Draw& draw)
{
    switch (draw.below (7))
    {
        case 0:
            harness.play();
            break;
        case 1:
            harness.stop();
            break;
        case 2:
            harness.locate (draw.below (64) / 4.0);
            break;
        case 3:
            harness.setTempo (40.0 + draw.below (200));
            break;
        case 4:
            harness.setTimeSignature (2 + draw.below (6), draw.chance (500) ? 4 : 8);
            break;
        case 5:
            harness.setLoopBars (draw.below (4));
            break;
        default:
            harness.play();
            harness.locate (draw.below (64) / 4.0);
            break;
    }
}

// Runs blocks and returns the digest of all they gave; counts the MIDI
// events that came out.
juce::uint64 runRandomBlocks (int numBlocks, unsigned seed, int& eventsOut)
{
    TemporaryFolder folder;
    Draw draw (seed);
    const auto files = writeFiles (folder.getFile(), draw);

    MidiEffectHarness harness{"VERORid"};
    auto& player = harness.as<VeroRid>();
    auto& plugin = harness.getPlugin();
    player.openFile (files[0].getFullPathName());
    harness.prepare (48000.0, 512);
    harness.setTempo (120.0);

    ByteDigest digest;
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    auto bypassedBlocks = 0;
    eventsOut = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (draw.chance (60))
            moveAParameter (player, draw);

        if (draw.chance (20))
            moveTheTransport (harness, draw);

        if (draw.chance (8))
            player.setAuditionRequest (draw.chance (500));

        if (draw.chance (4))
            player.phrasewellEnabled.store (draw.chance (600));

        if (draw.chance (4))
            player.phrasewellTracks[(size_t) draw.below (12)].store (draw.below (4));

        if (draw.chance (2))
            player.phrasewellMode.store (draw.chance (800) ? 0 : 1);

        if (draw.chance (3))
            (draw.chance (500) ? player.velocityCurve.setStartValue (draw.fraction()) : player.velocityCurve.setEndValue (draw.fraction()));

        if (draw.chance (2))
            player.openFile (files[(size_t) draw.below ((int) files.size())].getFullPathName());

        if (draw.chance (2))
            plugin.reset();

        if (draw.chance (1))
            harness.restart (draw.chance (500) ? 44100.0 : 96000.0, 512);

        if (bypassedBlocks == 0 && draw.chance (10))
            bypassedBlocks = 1 + draw.below (20);

        const auto length = draw.chance (300) ? 512 : 1 + draw.below (draw.chance (500) ? 64 : 512);
        audio.setSize (2, length, false, false, true);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                audio.setSample (channel, i, draw.fraction() - 0.5f);

        midi.clear();
        const auto numInputs = draw.chance (500) ? 0 : draw.below (5);
        std::vector<int> positions;

        for (int i = 0; i < numInputs; ++i)
            positions.push_back (draw.below (length));

        std::sort (positions.begin(), positions.end());

        for (const auto position : positions)
            midi.addEvent (randomInput (draw), position);

        const auto bypassed = bypassedBlocks > 0;

        if (bypassed)
        {
            --bypassedBlocks;
            plugin.processBlockBypassed (audio, midi);
        }
        else
        {
            plugin.processBlock (audio, midi);
        }

        harness.getPlayHead().advance (length);

        digest.add (block);
        digest.add (bypassed);

        for (const auto metadata : midi)
        {
            digest.add (metadata.samplePosition);
            digest.add (metadata.data, (size_t) metadata.numBytes);
            ++eventsOut;
        }

        for (int channel = 0; channel < 2; ++channel)
            digest.add (audio.getReadPointer (channel), sizeof (float) * (size_t) length);

        digest.add (player.playPosition.load());
        digest.add (player.getNumSoundingNotes());
        digest.add (player.currentTrackIndex.load());
        digest.add (player.auditionPlaying.load());
        digest.add (player.wasHostPlaying.load());
        digest.add (player.beatsPerBar.load());
    }

    return digest.value;
}
} // namespace

TEST (VeroRidRandomRun, EightyThousandRandomBlocksGiveTheRecordedBytes)
{
    // Recorded from the player before its block, input and playback became
    // classes of their own; it holds while they do what they did.
    int events = 0;
    const auto digest = runRandomBlocks (80000, 131u, events);

    EXPECT_GT (events, 100000) << "the run exercises the player";
    EXPECT_EQ (digest, 0x9e2e21b1845e53a5ull) << std::hex << digest << std::dec << ", " << events << " events";
}

TEST (VeroRidRandomRun, TheSameRunTwiceGivesTheSameBytes)
{
    int first = 0, second = 0;
    EXPECT_EQ (runRandomBlocks (3000, 7u, first), runRandomBlocks (3000, 7u, second));
    EXPECT_EQ (first, second);
}
