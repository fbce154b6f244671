/*
 * Follows notes through key presses, releases and the sustain pedal, and checks what the tracker
 * then reports. The table-driven test plays short sequences through run and looks at note 60
 * afterwards; the others call the tracker directly. A note can sound because its key is down or
 * because the pedal holds it after release, and the queries tell the two apart. Note numbers
 * outside the accepted range must be refused without touching the state. The last test asks the
 * same questions across a set of trackers, one per channel.
 */
#include "core/NoteTracker.h"

#include <gtest/gtest.h>

namespace
{
// A step of the owner's sequence: note-on, note-off, pedal down, pedal up
// (which releases the sustained notes).
enum class Step
{
    on,
    off,
    pedalDown,
    pedalUp
};

// Pedal steps name only the step; the remaining members are then zero and false, and run does not
// look at them.
struct Action
{
    Step step;
    int note;
    bool expectedResult; // of noteOn / noteOff
};

// Plays the steps in order and checks the results as it goes. noteOn returns true when the note
// was already sounding, as in the re-struck case, and noteOff returns true when the note ends, so
// it is false while the pedal holds it.
void run (NoteTracker& t, const std::vector<Action>& actions)
{
    for (auto& a : actions)
    {
        switch (a.step)
        {
            case Step::on:
                EXPECT_EQ (t.noteOn (a.note), a.expectedResult) << "note-on " << a.note;
                break;
            case Step::off:
                EXPECT_EQ (t.noteOff (a.note), a.expectedResult) << "note-off " << a.note;
                break;
            case Step::pedalDown:
                t.setPedalDown (true);
                break;
            case Step::pedalUp:
                // Raising the pedal takes two calls: first the pedal state is cleared, then the
                // notes that only the pedal was holding are released. Keys still down keep
                // sounding.
                t.setPedalDown (false);
                t.releaseSustainedNotes();
                break;
        }
    }
}
} // namespace

TEST (NoteTracker, PedalCases)
{
    struct Case
    {
        const char* name;
        std::vector<Action> actions;
        // The state of note 60 after the last step. In these rows sustainedOnly60 is true just
        // when the note sounds with its key up.
        bool sounding60, keyDown60, sustainedOnly60;
    };

    const std::vector<Case> cases = {
        {"pedal holds a released key",
         {{Step::pedalDown}, {Step::on, 60, false}, {Step::off, 60, false}},
         true,
         false,
         true},
        {"pedal release ends the held note",
         {{Step::pedalDown}, {Step::on, 60, false}, {Step::off, 60, false}, {Step::pedalUp}},
         false,
         false,
         false},
        {"pedal release keeps a key that is still down",
         {{Step::pedalDown}, {Step::on, 60, false}, {Step::pedalUp}},
         true,
         true,
         false},
        {"re-struck under the pedal",
         {{Step::pedalDown}, {Step::on, 60, false}, {Step::off, 60, false}, {Step::on, 60, true}},
         true,
         true,
         false},
        {"without the pedal a note-off ends the note",
         {{Step::on, 60, false}, {Step::off, 60, true}},
         false,
         false,
         false},
        {"out-of-range notes change nothing",
         {{Step::on, 60, false}, {Step::on, 128, false}, {Step::off, -1, false}, {Step::off, 200, false}},
         true,
         true,
         false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoteTracker t;
        run (t, c.actions);
        EXPECT_EQ (t.isSounding (60), c.sounding60);
        EXPECT_EQ (t.isKeyDown (60), c.keyDown60);
        EXPECT_EQ (t.isSustainedOnly (60), c.sustainedOnly60);
        // No other note is accepted in these sequences, so the tracker as a whole sounds exactly
        // when 60 does.
        EXPECT_EQ (t.anySounding(), c.sounding60);
    }
}

TEST (NoteTracker, RejectedNoteLeavesTheTrackerUnchanged)
{
    NoteTracker t;
    t.noteOn (64);
    t.setPedalDown (true);

    EXPECT_FALSE (t.noteOn (128));
    EXPECT_FALSE (t.noteOff (1000));
    EXPECT_FALSE (t.isSustainedOnly (-5));
    // The range lies wholly below note 0, so there is nothing to find and nothing may be read out
    // of bounds.
    EXPECT_FALSE (t.anySustainedInRange (-20, -1));

    juce::Array<int> notes;
    t.getSoundingNotes (notes);
    EXPECT_EQ (notes, juce::Array<int> ({64}));
    EXPECT_TRUE (t.isKeyDown (64));
}

TEST (NoteTracker, SoundingNotesAscendAndRangesScan)
{
    NoteTracker t;
    t.noteOn (72);
    t.noteOn (60);
    t.noteOn (64);

    // Filled beforehand to show that the query replaces the old contents and does not append to
    // them.
    juce::Array<int> notes{1, 2, 3, 4, 5};
    EXPECT_TRUE (t.getSoundingNotes (notes));
    EXPECT_EQ (notes, juce::Array<int> ({60, 64, 72}));

    // Both ends belong to the range: 64 is found as the upper end of 61..64, while 65..71 falls
    // between the held notes 64 and 72.
    EXPECT_TRUE (t.anyKeyDownInRange (61, 64));
    EXPECT_FALSE (t.anyKeyDownInRange (65, 71));

    t.setPedalDown (true);
    // With the pedal down, 72 moves from held to sustained; 60 and 64 are still keys, so a
    // sustained scan of 0..69 finds nothing.
    t.noteOff (72);
    EXPECT_TRUE (t.anySustainedInRange (70, 127));
    EXPECT_FALSE (t.anySustainedInRange (0, 69));

    // Clears the held keys, the sustained note and the pedal together.
    t.reset();
    EXPECT_FALSE (t.getSoundingNotes (notes));
    EXPECT_TRUE (notes.isEmpty());
    EXPECT_FALSE (t.isPedalDown());
}

TEST (NoteTracker, SixteenChannelQueries)
{
    ChannelNoteTrackers channels;
    EXPECT_FALSE (anyPedalDown (channels));

    // Index 9 holds a key without the pedal, and index 3 sustains a released note. So 36 counts
    // only as a key down and 50 only as sustained, and each query must miss the other's note:
    // 41..60 has no key down although 50 sounds there.
    channels[9].noteOn (36);
    channels[3].setPedalDown (true);
    channels[3].noteOn (50);
    channels[3].noteOff (50);

    EXPECT_TRUE (anyPedalDown (channels));
    EXPECT_TRUE (anyKeyDownInRangeOnAnyChannel (channels, 30, 40));
    EXPECT_FALSE (anyKeyDownInRangeOnAnyChannel (channels, 41, 60));
    EXPECT_TRUE (anySustainedInRangeOnAnyChannel (channels, 50, 50));
    EXPECT_FALSE (anySustainedInRangeOnAnyChannel (channels, 30, 40));
}
