// What VERORid does with the keys, switches and transport around it: note
// bookkeeping (releases, Poly Tpose copies, stops), the pass switches, the
// output range and velocity, the bypass flush, the Phrasewell choice, track
// stepping and a loop that reaches past the file's end. As in the timing
// table, a tick lasts exactly 64 samples (512 ticks a quarter).
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// Drives the player end to end: each test builds a Fixture, sets parameters by id, queues input at
// absolute sample times, then runs blocks and compares the events that come out with exact text or
// counts. At the chosen rate and tempo a quarter lasts 32768 samples, so an expected time is the
// file's tick times 64 and can be checked by hand. The parameters must be set and the input queued
// before the run they are meant to affect. Nothing is shared between fixtures; within one, time
// and sounding notes carry on from run to run.
constexpr double rate = 48000.0;
constexpr double tempo = 87.890625; // 64 samples a tick at 512 ticks a quarter

// A player in the harness, with the tracks given loaded (512 ticks a
// quarter), prepared at 48 kHz in blocks of 512.
struct Fixture
{
    // The default phrase plays note 60 at tick 0 and note 62 at tick 512, each 500 ticks long: on
    // at samples 0 and 32768, off at 32000 and 64768. An empty list opens no file, so the output
    // then holds only what the player makes of its input.
    explicit Fixture (std::vector<juce::MidiMessageSequence> tracks = {MidiFileFixtures::notes ({{0, 60, 500}, {512, 62, 500}})})
        : player (harness.as<VeroRid>())
    {
        if (! tracks.empty())
        {
            player.openFile (MidiFileFixtures::writeFile (folder / "Phrase.mid", tracks, 512).getFullPathName());
            // An EXPECT and not an ASSERT, because ASSERT returns from the function and cannot be
            // used in a constructor. A failed load is therefore reported, but the test goes on.
            EXPECT_EQ (player.getErrorMessage(), "");
        }

        harness.prepare (rate, 512);
        harness.setTempo (tempo);
    }

    // Takes the value in the parameter's own units, such as 62 for a note number, and converts it
    // to the 0 to 1 scale that hosts use. Going through the host notification lets button
    // parameters act during this call, with no block run.
    void set (const char* id, float value)
    {
        auto* parameter = player.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The order of the members matters: player is a reference taken out of harness, so harness has
    // to be built first. Destruction runs backwards, so the folder goes after the harness that
    // opened a file in it.
    TemporaryFolder folder;
    MidiEffectHarness harness{"VERORid"};
    VeroRid& player;
};

// Turns events into one line of text, so that a single comparison checks times, order, pitches,
// velocities and channels, and a failure shows the whole sequence. Note-offs are written without a
// velocity. Other messages are left out by default, so sustain resets need a check of their own.
juce::String describe (const std::vector<MidiEffectHarness::Event>& events, bool withControllers = false)
{
    juce::StringArray lines;

    for (auto& e : events)
    {
        const auto& m = e.message;

        if (m.isNoteOnOrOff())
            lines.add (juce::String (e.time) + (m.isNoteOn() ? " on " : " off ") + juce::String (m.getNoteNumber()) + (m.isNoteOn() ? "/" + juce::String (m.getVelocity()) : juce::String()) + " ch" + juce::String (m.getChannel()));
        else if (withControllers)
            lines.add (juce::String (e.time) + " " + m.getDescription());
    }

    return lines.joinIntoString (", ");
}

// Counts pedal-up messages at exactly the sample given, on whatever channel. The tests expect 16,
// as many as there are MIDI channels.
int countSustainResets (const std::vector<MidiEffectHarness::Event>& events, juce::int64 time)
{
    int n = 0;

    for (auto& e : events)
        if (e.time == time && e.message.isControllerOfType (64) && e.message.getControllerValue() == 0)
            ++n;

    return n;
}
} // namespace

// Key 62 lies 2 above the default key note, so file note 60 sounds as 62. The release at 16384
// cuts it well before its own note-off at 32000. With passNotes on, the key itself goes out as
// well on the same pitch, hence two note-ons that need two note-offs.
TEST (VeroRidPlayer, ReleasingTheKeyEndsItsNotesAndResetsTheSustainUnlessNotesPass)
{
    for (auto passNotes : {false, true})
    {
        Fixture f;
        f.set ("passNotes", passNotes ? 1.0f : 0.0f);
        f.harness.addInput (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
        f.harness.addInput (16384, juce::MidiMessage::noteOff (1, 62));
        auto out = f.harness.run (20000);

        if (passNotes)
            EXPECT_EQ (describe (out), "0 on 62/100 ch1, 0 on 62/100 ch1, 16384 off 62 ch1, 16384 off 62 ch1");
        else
            EXPECT_EQ (describe (out), "0 on 62/100 ch1, 16384 off 62 ch1");

        EXPECT_EQ (countSustainResets (out, 16384), passNotes ? 0 : 16);
        EXPECT_EQ (f.player.getNumSoundingNotes(), 0);
    }
}

// keyTranspose is left alone, so the expected text depends on Poly Tpose being the default. The
// second key adds 7 to the note already sounding, keeping the file's velocity 90 and not the key's
// 100. Both end at tick 500, sample 32000.
TEST (VeroRidPlayer, ASecondKeyInPolyTposeJoinsAtOnceAndTheFilesNoteOffEndsBoth)
{
    Fixture f ({MidiFileFixtures::notes ({{0, 60, 500, 90, 3}})});
    f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    f.harness.addInput (8192, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));

    // The copy goes to the channel of the note it copies, where the file's
    // note-off ends it.
    EXPECT_EQ (describe (f.harness.run (40000)), "0 on 60/90 ch3, 8192 on 67/90 ch3, 32000 off 60 ch3, 32000 off 67 ch3");
}

// The second key ends the sounding note but does not restart the phrase: the next note-on still
// comes at tick 512, sample 32768. In Key Tpose that note follows the newer key, 62 + 5 = 67,
// while the first followed the older one, 60 + 4 = 64. Play Only leaves the pitches as they are in
// the file.
TEST (VeroRidPlayer, InPlayOnlyAndKeyTposeEveryNoteOnEndsTheGeneratedNotes)
{
    for (auto mode : {VeroRidParameters::playOnly, VeroRidParameters::keyTpose})
    {
        Fixture f;
        f.set ("keyTranspose", (float) mode);
        f.harness.addInput (0, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
        f.harness.addInput (8192, juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100));
        const auto out = f.harness.run (40000);

        if (mode == VeroRidParameters::playOnly)
            EXPECT_EQ (describe (out), "0 on 60/100 ch1, 8192 off 60 ch1, 32768 on 62/100 ch1");
        else
            EXPECT_EQ (describe (out), "0 on 64/100 ch1, 8192 off 64 ch1, 32768 on 67/100 ch1");

        EXPECT_EQ (countSustainResets (out, 8192), 16);
    }
}

TEST (VeroRidPlayer, NoteToCoarseSendsTheKeysDistanceFromTheKeyNote)
{
    struct Case
    {
        int key, keyNote, channel, value;
    };

    // The value is 64 plus key minus key note, wrapped into 0..127 and not clamped. Key 0 with key
    // note 127 gives 64 - 127 = -63, plus 128 is 65; key 127 with key note 0 gives 191, minus 128
    // is 63.
    const Case cases[] = {{60, 60, 1, 64}, {72, 60, 5, 76}, {0, 127, 16, 65}, {127, 0, 2, 63}};

    for (auto& c : cases)
    {
        Fixture f (std::vector<juce::MidiMessageSequence>{});
        f.set ("cc127", 1.0f);
        f.set ("keyNote", (float) c.keyNote);
        f.harness.addInput (100, juce::MidiMessage::noteOn (c.channel, c.key, (juce::uint8) 100));
        const auto out = f.harness.run (512);

        // Exactly one event means that the key itself is not sent along with the controller.
        ASSERT_EQ (out.size(), 1u) << c.key;
        EXPECT_EQ (out[0].time, 100);
        EXPECT_TRUE (out[0].message.isControllerOfType (127));
        EXPECT_EQ (out[0].message.getChannel(), c.channel);
        EXPECT_EQ (out[0].message.getControllerValue(), c.value) << c.key << " with key note " << c.keyNote;
    }
}

TEST (VeroRidPlayer, ThePassSwitchesDecideWhatInputGoesOn)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<juce::MidiMessage>()> input;
        // The id of the parameter to switch. Both states are set explicitly, so the counts do not
        // depend on its default.
        const char* switchOn;
        // Passed with all switches off, and with the switch on.
        int passedOff, passedOn;
    };

    const Case cases[] = {
        // Nothing it sent is ended by it, so it is not sent.
        {"a note-off of a key not sounding", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::noteOff (1, 50)}; },
         "passNotes",
         0,
         0},
        {"a pedal release with the pedal up", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::controllerEvent (1, 64, 0)}; },
         "passNotes",
         1,
         1},
        {"a pedal press", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::controllerEvent (1, 64, 127)}; },
         "passNotes",
         0,
         1},
        {"pitch bend", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::pitchWheel (1, 100)}; },
         "passPB",
         0,
         1},
        {"a controller", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::controllerEvent (1, 7, 90)}; },
         "passCC",
         0,
         1},
        {"aftertouch", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::aftertouchChange (1, 60, 9), juce::MidiMessage::channelPressureChange (1, 9)}; },
         "passCC",
         0,
         0},
        {"a program change", []
         { return std::vector<juce::MidiMessage>{juce::MidiMessage::programChange (1, 9)}; },
         "passNotes",
         0,
         0},
    };

    for (auto& c : cases)
        for (auto on : {false, true})
        {
            // A new fixture for every combination, so that a pedal press or note from one case
            // cannot change what the next one passes. With no file loaded, each event counted
            // comes from the input and not from a phrase.
            Fixture f (std::vector<juce::MidiMessageSequence>{});
            f.set (c.switchOn, on ? 1.0f : 0.0f);

            for (auto& m : c.input())
                f.harness.addInput (10, m);

            EXPECT_EQ ((int) f.harness.run (512).size(), on ? c.passedOn : c.passedOff) << c.what << (on ? " with " : " without ") << c.switchOn;
        }
}

TEST (VeroRidPlayer, TheOutputRangeKeepsTheNotesInsideOrOutside)
{
    for (auto exclude : {false, true})
    {
        // Shifted by 2 the notes are 52, 62, 68, 74 and 82, and both limits count as inside. Notes
        // 50 and 60 would be judged differently from 62 if the range came before the shift: 60 is
        // outside the range, 62 is on its edge.
        Fixture f ({MidiFileFixtures::notes ({{0, 50, 100}, {0, 60, 100}, {0, 66, 100}, {0, 72, 100}, {0, 80, 100}})});
        f.set ("keyTranspose", VeroRidParameters::keyTpose);
        f.set ("minOutputNote", 62.0f);
        f.set ("maxOutputNote", 74.0f);
        f.set ("excludeRange", exclude ? 1.0f : 0.0f);
        f.harness.addInput (0, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100)); // +2 before the range applies

        juce::StringArray notes;

        for (auto& e : f.harness.run (512))
            if (e.message.isNoteOn())
                notes.add (juce::String (e.message.getNoteNumber()));

        EXPECT_EQ (notes.joinIntoString (" "), exclude ? "52 82" : "62 68 74");
    }
}

TEST (VeroRidPlayer, VelocitiesFollowCurveScaleAndOffsetButNeverReachZero)
{
    // Scale and offset are percentages. An offset of 100 % lifts even velocity 1 to the top, where
    // the result stops at 127. Results at or below zero are held at 1, since a note-on of velocity
    // 0 means a note-off in MIDI and the note would vanish.
    struct Case
    {
        float scale, offset;
        const char* velocities; // of file velocities 1, 64, 100 and 127
    };

    const Case cases[] = {
        {100.0f, 0.0f, "1 64 100 127"},
        {0.0f, 0.0f, "1 1 1 1"},
        {100.0f, 100.0f, "127 127 127 127"},
        // 64 gives 31.999..., 127 just under 63.5 (the curve's last table
        // entry is accumulated in single precision, a hair below 1).
        {50.0f, 0.0f, "1 32 50 63"},
        {100.0f, -100.0f, "1 1 1 1"},
        {-100.0f, 0.0f, "1 1 1 1"},
    };

    for (auto& c : cases)
    {
        Fixture f ({MidiFileFixtures::notes ({{0, 60, 50, 1}, {64, 61, 50, 64}, {128, 62, 50, 100}, {192, 63, 50, 127}})});
        f.set ("velocityScale", c.scale);
        f.set ("velocityOffset", c.offset);
        f.set ("keyTranspose", VeroRidParameters::playOnly);
        f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

        juce::StringArray velocities;

        // 16384 samples are 256 ticks, enough for the last note at tick 192 and too short for the
        // phrase to come round again.
        for (auto& e : f.harness.run (16384))
            if (e.message.isNoteOn())
                velocities.add (juce::String (e.message.getVelocity()));

        EXPECT_EQ (velocities.joinIntoString (" "), c.velocities) << "scale " << c.scale << " %, offset " << c.offset << " %";
    }
}

// With "Key velocity" on, the phrase plays as hard as the key that started
// it was struck: each generated velocity scaled by the key's over 127 (never
// below 1). One copy of the phrase follows the last key struck; in Poly
// Tpose each key's copy follows its own key.
TEST (VeroRidPlayer, WithKeyVelocityThePhrasePlaysAsHardAsItsKeyWasStruck)
{
    struct Case
    {
        int mode;
        bool follow;
        const char* played; // note/velocity of every generated note-on
    };

    // File notes at velocities 1, 64, 100 and 127; keys 60 at velocity 64,
    // then 67 at velocity 127 after the first file note.
    const Case cases[] = {
        {VeroRidParameters::playOnly, false, "60/1 61/64 62/100 63/127"},
        {VeroRidParameters::playOnly, true, "60/1 61/64 62/100 63/127"},
        {VeroRidParameters::keyTpose, true, "60/1 68/64 69/100 70/127"},
        {VeroRidParameters::polyTpose, false, "60/1 67/1 61/64 68/64 62/100 69/100 63/127 70/127"},
        {VeroRidParameters::polyTpose, true, "60/1 67/1 61/32 68/64 62/50 69/100 63/64 70/127"},
    };

    for (const auto& c : cases)
    {
        Fixture f ({MidiFileFixtures::notes ({{0, 60, 50, 1}, {64, 61, 50, 64}, {128, 62, 50, 100}, {192, 63, 50, 127}})});
        f.set ("keyTranspose", (float) c.mode);
        f.set ("keyVelocity", c.follow ? 1.0f : 0.0f);
        f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64));
        // Sample 2048 is tick 32, while the first file note (ticks 0 to 50) still sounds, so in
        // Poly Tpose the new key joins it at once as 67/1. When following, key 60 was struck at
        // 64: 64 * 64 / 127 = 32.3 gives 32, 100 gives 50 and 127 gives 64. Key 67 at 127 leaves
        // its copy unscaled. In Play Only the last key's 127 also scales by one, so both rows
        // agree.
        f.harness.addInput (2048, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 127));

        juce::StringArray played;
        for (auto& e : f.harness.run (16384))
            if (e.message.isNoteOn())
                played.add (juce::String (e.message.getNoteNumber()) + "/" + juce::String (e.message.getVelocity()));

        EXPECT_EQ (played.joinIntoString (" "), c.played) << "mode " << c.mode << (c.follow ? ", following the keys" : "");
    }
}

TEST (VeroRidPlayer, TheFirstBypassedBlockEndsEverythingOnceAndTheNextNothing)
{
    // The note lasts 3000 ticks, 192000 samples, so it still sounds when the bypass begins. The
    // controllers are at ticks 10 and 20, samples 640 and 1280, so both have been sent within the
    // 4096 samples run first. They are added as 74 then 1, but the resets are expected in
    // ascending order.
    auto track = MidiFileFixtures::notes ({{0, 60, 3000, 100, 2}});
    track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 50), 10);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 50), 20);
    Fixture f ({track});
    f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    f.harness.run (4096);

    f.harness.addInput (4096, juce::MidiMessage::controllerEvent (1, 7, 1));
    const auto first = f.harness.run (512, true);
    const auto second = f.harness.run (512, true);

    // The note-off ahead of the input, which stays; then on each channel the
    // bend centred and the file's controllers 1 and 74 at 0.
    ASSERT_EQ (first.size(), 1u + 1u + 16u * 3u);
    EXPECT_TRUE (first[0].message.isNoteOff());
    EXPECT_EQ (first[0].message.getChannel(), 2);
    EXPECT_TRUE (first[1].message.isControllerOfType (7));

    // After the note-off and the passed input, each channel takes three places: channel 1 starts
    // at index 2, channel 2 at 5, channel 16 at 47. All 16 are reset, though the file's
    // controllers are on channel 1 alone. 0x2000 is the middle of the 14-bit bend range.
    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto& bend = first[(size_t) (2 + (channel - 1) * 3)].message;
        EXPECT_TRUE (bend.isPitchWheel());
        EXPECT_EQ (bend.getPitchWheelValue(), 0x2000);
        EXPECT_EQ (bend.getChannel(), channel);
        EXPECT_TRUE (first[(size_t) (3 + (channel - 1) * 3)].message.isControllerOfType (1));
        EXPECT_TRUE (first[(size_t) (4 + (channel - 1) * 3)].message.isControllerOfType (74));
    }

    EXPECT_TRUE (second.empty());
}

TEST (VeroRidPlayer, PhrasewellPicksTheTrackOfEachKeyInItsZone)
{
    std::vector<juce::MidiMessageSequence> tracks;

    // Track t holds the single note 40 + t, so all six tracks have something to play and are
    // listed under the same index.
    for (int t = 0; t < 6; ++t)
        tracks.push_back (MidiFileFixtures::notes ({{0, 40 + t, 100}}));

    Fixture f (tracks);
    f.player.phrasewellEnabled = true;
    f.player.phrasewellTracks[0] = 2;
    f.player.phrasewellTracks[1] = 5;
    f.player.phrasewellTracks[11] = 4;

    struct Case
    {
        int key, track;
    };

    // The expected tracks follow the key's place in its octave, key modulo 12: keys 60 and 72
    // share entry 0, 61 uses entry 1 and 59 uses entry 11.
    for (auto c : {Case{60, 2}, Case{61, 5}, Case{72, 2}, Case{59, 4}})
    {
        // Input times are absolute, so getTime() places each key at the start of the block about
        // to run. Each key is released before the next is struck, so no two are held together.
        f.harness.addInput (f.harness.getTime(), juce::MidiMessage::noteOn (1, c.key, (juce::uint8) 100));
        f.harness.run (512);
        f.harness.addInput (f.harness.getTime(), juce::MidiMessage::noteOff (1, c.key));
        f.harness.run (512);
        EXPECT_EQ (f.player.currentTrackIndex.load(), c.track) << "key " << c.key;
    }
}

TEST (VeroRidPlayer, TracksAreSteppedWithWrapAndChosenSafely)
{
    Fixture f ({MidiFileFixtures::notes ({{0, 40, 100}}), MidiFileFixtures::notes ({{0, 41, 100}}), MidiFileFixtures::notes ({{0, 42, 100}})});

    f.player.selectNextTrack();
    EXPECT_EQ (f.player.currentTrackIndex.load(), 1);
    f.player.selectPreviousTrack();
    f.player.selectPreviousTrack();
    EXPECT_EQ (f.player.currentTrackIndex.load(), 2) << "from the first to the last";
    f.set ("nextTrack", 1.0f);
    EXPECT_EQ (f.player.currentTrackIndex.load(), 0) << "after the last, the first";

    // An index outside the three tracks leaves the choice where it was and is not clamped: 7 would
    // otherwise end at track 2.
    f.player.selectTrack (7);
    EXPECT_EQ (f.player.currentTrackIndex.load(), 0);
    f.player.selectTrack (-1);
    EXPECT_EQ (f.player.currentTrackIndex.load(), 0);

    // With a single track, neither asking for the far end of the range nor stepping back may leave
    // the parameter away from 0.
    Fixture one;
    one.set ("trackNumber", 1.0f);
    one.set ("prevTrack", 1.0f);
    EXPECT_EQ (one.player.parameters.trackNumber.load(), 0.0f);
}

TEST (VeroRidPlayer, ALoopPastTheFilesLastBarGoesOnFromItsFirstTick)
{
    // Two bars; the loop starts at bar 2 and runs two bars.
    Fixture f ({MidiFileFixtures::notes ({{0, 60, 100}, {512, 62, 100}, {2048, 67, 100}, {3072, 69, 100}})});
    // Both parameters are fractions of the bars after the first: with two bars, 1.0 means start at
    // bar 2, and a count of two bars.
    f.set ("fromBar", 1.0f);
    f.set ("barCount", 1.0f);
    f.set ("keyTranspose", VeroRidParameters::playOnly);
    f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    juce::StringArray ons;

    for (auto& e : f.harness.run (300000))
        if (e.message.isNoteOn())
            ons.add (juce::String (e.time) + " " + juce::String (e.message.getNoteNumber()));

    // A bar is 2048 ticks, 131072 samples. Bar 2 plays first, so ticks 2048 and 3072 come at 0 and
    // 65536. Then bar 1 follows, with ticks 0 and 512 at 131072 and 163840. After two bars, at
    // 262144, the loop begins again with 67.
    EXPECT_EQ (ons.joinIntoString (", "), "0 67, 65536 69, 131072 60, 163840 62, 262144 67");
}

TEST (VeroRidPlayer, IncomingNoteNumbersAreAnnouncedOnTheMessageThread)
{
    // Declared before the fixture, so it outlives the player that holds it as a listener. The
    // event id it collects is the note number.
    struct Listener : EventListener
    {
        void eventReceived (EventBroadcaster*, int id) override { ids.add (id); }
        juce::Array<int> ids;
    } listener;

    Fixture f (std::vector<juce::MidiMessageSequence>{});
    f.player.addListener (&listener);
    f.harness.addInput (0, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    f.harness.addInput (5, juce::MidiMessage::noteOn (4, 73, (juce::uint8) 100));
    f.harness.addInput (9, juce::MidiMessage::noteOff (4, 73));
    f.harness.run (512);

    EXPECT_TRUE (listener.ids.isEmpty()) << "nothing posted from the audio side itself";
    f.player.getAudioThreadEvents().deliverPending();
    pumpMessages();
    // The ids arrive in the order played, from any channel, and the note-off of 73 adds no third
    // entry.
    EXPECT_EQ (listener.ids, juce::Array<int> ({61, 73}));
    f.player.removeListener (&listener);
}

TEST (VeroRidPlayer, WithoutAPlayHeadItTakes120BeatsAMinute)
{
    Fixture f;
    // Takes away the tempo set by the fixture. At that tempo the second note would come at 32768,
    // after the end of this run, so finding two note-ons already shows that another tempo is in
    // use.
    f.harness.setPlayHead (nullptr);
    f.harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    juce::Array<juce::int64> times;

    for (auto& e : f.harness.run (30000))
        if (e.message.isNoteOn())
            times.add (e.time);

    // The second note is a quarter note in: 24000 samples at 120 bpm, late by
    // less than a tick (46.875 samples) as blocks start inside ticks.
    ASSERT_EQ (times.size(), 2);
    EXPECT_GE (times[1], 24000);
    EXPECT_LT (times[1], 24047);
}
