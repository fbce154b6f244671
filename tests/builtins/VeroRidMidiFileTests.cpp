// VERORid's MIDI files: Standard MIDI Files of format 0 and 1 (running
// status, tempo maps, named and unnamed tracks) load into its track list and
// are measured in bars; damaged and hostile files are refused with a message
// or load what they hold, and never crash or hang; the library reference,
// the folder stepping and the texts the editor shows.
#include "BuiltinTestSupport.h"
#include "MidiEffectHarness.h"
#include "MidiFileFixtures.h"

#include "builtins/midi/VeroRid.h"
#include "common/TestFolders.h"
#include "core/UserSettings.h"

#include <gtest/gtest.h>

using namespace MidiFileFixtures;

namespace
{
void setParameter (VeroRid& player, const char* id, float value)
{
    auto* parameter = player.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // (The framework deletes a file it is asked to fill with nothing.)
    file.create();

    if (! bytes.isEmpty())
        file.replaceWithData (bytes.getData(), bytes.getSize());

    return file;
}

// A file of bars bars of 4/4 with one note in each.
juce::File writeBars (const juce::File& file, int bars)
{
    juce::MidiMessageSequence track;

    for (int b = 0; b < bars; ++b)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), b * 1920);
        track.addEvent (juce::MidiMessage::noteOff (1, 60 + b % 12), b * 1920 + 960);
    }

    return writeFile (file, {track}, 480);
}

// Holds a key for half a second: the number of notes the player sends.
int notesPlayed (VeroRid& player)
{
    MidiEffectHarness harness ("VERORid");
    auto state = juce::MemoryBlock();
    player.getStateInformation (state);
    harness.getPlugin().setStateInformation (state.getData(), (int) state.getSize());
    harness.prepare (48000.0, 256);
    harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    int count = 0;

    for (auto& e : harness.run (24000))
        count += e.message.isNoteOn() ? 1 : 0;

    return count;
}
} // namespace

TEST (VeroRidMidiFile, ListsTheTracksThatPlayWithTheirNames)
{
    TemporaryFolder folder;
    VeroRid player (VeroRid::getDescription());

    // A conductor with a tempo map and a time signature, two unnamed note
    // tracks, a named one and one whose name begins with a zero byte.
    auto named = notes ({{0, 40, 100}});
    named.addEvent (juce::MidiMessage::textMetaEvent (3, "Bass"), 0);
    auto zeroNamed = notes ({{0, 41, 100}});
    const juce::uint8 zeroName[] = {0xff, 0x03, 0x02, 0x00, 'x'};
    zeroNamed.addEvent (juce::MidiMessage (zeroName, 5), 0);

    auto file = writeFile (folder / "Song.mid", {conductor (4, 4, {0, 480, 960}), notes ({{0, 60, 480}}), notes ({{0, 64, 480}}), named, zeroNamed}, 480);

    ASSERT_TRUE (player.loadMidiFile (file.getFullPathName(), true));
    EXPECT_EQ (player.getTrackNames(), juce::StringArray ({"Track 2", "Track 3", "Bass", ""}));
    EXPECT_EQ (player.numTracks.load(), 4);
    EXPECT_EQ (player.getNumTrackEvents (0), 3) << "the note, its note-off and the end of the track";
    EXPECT_EQ (player.getNumTrackEvents (4), 0);
    EXPECT_EQ (player.getErrorMessage(), "");
}

TEST (VeroRidMidiFile, ReadsFormatZeroWithRunningStatus)
{
    TemporaryFolder folder;
    VeroRid player (VeroRid::getDescription());

    // One track: C on, then D on, C off and D off under running status
    // (note-ons of velocity 0 as note-offs), 128 ticks a quarter, 96 ticks
    // apart.
    auto bytes = join ({header (0, 1, 128),
                        track ({0x00, 0x90, 0x3c, 0x64, 0x60, 0x3e, 0x64, 0x60, 0x3c, 0x00, 0x00, 0x3e, 0x00, 0x00, 0xff, 0x2f, 0x00})});
    auto file = writeBytes (folder / "Zero.mid", bytes);

    ASSERT_TRUE (player.loadMidiFile (file.getFullPathName(), true)) << player.getErrorMessage();
    EXPECT_EQ (player.getTrackNames(), juce::StringArray ({"Track 1"}));
    EXPECT_EQ (player.getNumTrackEvents (0), 5);
    EXPECT_EQ (player.numBars.load(), 1);

    // Holding C plays C and D, each ended by its own note-off.
    MidiEffectHarness harness ("VERORid");
    auto& played = harness.as<VeroRid>();
    played.openFile (file.getFullPathName());
    harness.prepare (48000.0, 64);
    harness.setTempo (87.890625); // a tick is 256 samples
    harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    harness.run (60000);

    juce::StringArray seen;

    for (auto& e : harness.getOutput())
        if (e.message.isNoteOnOrOff())
            seen.add (juce::String (e.time) + (e.message.isNoteOn() ? " on " : " off ") + juce::String (e.message.getNoteNumber()));

    EXPECT_EQ (seen.joinIntoString (", "), "0 on 60, 24576 on 62, 49152 off 60, 49152 off 62");
}

TEST (VeroRidMidiFile, MeasuresBarsInTheFilesTimeSignature)
{
    struct Case
    {
        int numerator, denominator, lastTick, expectedBars;
    };

    const Case cases[] = {
        {0, 0, 1920, 1}, // no time signature: 4/4
        {0, 0, 1921, 2},
        {3, 4, 2880, 2},
        {6, 8, 1441, 2},
        {4, 4, 0, 0}, // every event at tick 0
    };

    TemporaryFolder folder;

    for (auto& c : cases)
    {
        juce::MidiMessageSequence track;

        if (c.numerator > 0)
            track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (c.numerator, c.denominator), 0);

        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), c.lastTick);

        VeroRid player (VeroRid::getDescription());
        auto file = writeFile (folder / "Bars.mid", {track}, 480);
        ASSERT_TRUE (player.loadMidiFile (file.getFullPathName(), true));
        EXPECT_EQ (player.numBars.load(), c.expectedBars) << c.numerator << "/" << c.denominator << ", last event at " << c.lastTick;
    }
}

TEST (VeroRidMidiFile, TracksWithoutPlayableEventsAreNotListedAndPlayNothing)
{
    TemporaryFolder folder;
    VeroRid player (VeroRid::getDescription());

    auto file = writeFile (folder / "Meta.mid", {conductor (4, 4, {0, 960})}, 480);
    ASSERT_TRUE (player.loadMidiFile (file.getFullPathName(), true));
    EXPECT_EQ (player.numTracks.load(), 0);
    EXPECT_EQ (notesPlayed (player), 0);
}

TEST (VeroRidMidiFile, TheBarSelectionCarriesOverWhereTheNewFileHasThoseBars)
{
    TemporaryFolder folder;
    auto sixteen = writeBars (folder / "16.mid", 16);
    auto eight = writeBars (folder / "8.mid", 8);
    auto four = writeBars (folder / "4.mid", 4);

    auto selection = [] (VeroRid& p)
    {
        const auto bars = p.numBars.load();
        const auto first = (int) ((float) (bars - 1) * p.parameters.fromBar.load() + 0.5f);
        const auto count = (int) ((float) (bars - 1) * p.parameters.barCount.load() + 0.5f) + 1;
        return std::make_pair (first + 1, count);
    };

    {
        // Bars 10..12 of 16: the first bar is not in 8 bars, the count is.
        VeroRid player (VeroRid::getDescription());
        ASSERT_TRUE (player.loadMidiFile (sixteen.getFullPathName(), true));
        setParameter (player, "fromBar", 9.0f / 15.0f);
        setParameter (player, "barCount", 2.0f / 15.0f);
        ASSERT_EQ (selection (player), std::make_pair (10, 3));
        ASSERT_TRUE (player.loadMidiFile (eight.getFullPathName(), true));
        EXPECT_EQ (selection (player), std::make_pair (1, 3));
    }
    {
        // Bars 2..3 of 4 stay bars 2..3 of 8.
        VeroRid player (VeroRid::getDescription());
        ASSERT_TRUE (player.loadMidiFile (four.getFullPathName(), true));
        setParameter (player, "fromBar", 1.0f / 3.0f);
        setParameter (player, "barCount", 1.0f / 3.0f);
        ASSERT_EQ (selection (player), std::make_pair (2, 2));
        ASSERT_TRUE (player.loadMidiFile (eight.getFullPathName(), true));
        EXPECT_EQ (selection (player), std::make_pair (2, 2));
    }
    {
        // Nothing listed before: the first bar and all bars.
        VeroRid player (VeroRid::getDescription());
        setParameter (player, "fromBar", 0.5f);
        ASSERT_TRUE (player.loadMidiFile (eight.getFullPathName(), true));
        EXPECT_EQ (selection (player), std::make_pair (1, 8));
    }
}

TEST (VeroRidMidiFile, StepsThroughTheFilesOfItsFolder)
{
    TemporaryFolder folder;
    auto a = writeBars (folder / "A.mid", 1);
    writeBars (folder / "B.mid", 2);
    auto c = writeBars (folder / "C.mid", 3);
    writeBytes (folder / "notes.txt", juce::MemoryBlock ("x", 1));

    VeroRid player (VeroRid::getDescription());
    ASSERT_TRUE (player.loadMidiFile (c.getFullPathName(), true));
    ASSERT_EQ (player.getFolderFiles().size(), 3);
    EXPECT_EQ (player.getFolderIndex(), 2);

    player.nextMidiFile();
    EXPECT_EQ (player.getFullPath(), a.getFullPathName()) << "from the third to the first";
    EXPECT_EQ (player.getFolderIndex(), 0);

    player.previousMidiFile();
    EXPECT_EQ (player.getFullPath(), c.getFullPathName());

    // The button parameter does the same on its rising edge only.
    setParameter (player, "nextMidi", 1.0f);
    EXPECT_EQ (player.getFullPath(), a.getFullPathName());
    setParameter (player, "nextMidi", 1.0f);
    EXPECT_EQ (player.getFullPath(), a.getFullPathName());

    TemporaryFolder single;
    auto only = writeBars (single / "Only.mid", 1);
    VeroRid alone (VeroRid::getDescription());
    ASSERT_TRUE (alone.loadMidiFile (only.getFullPathName(), true));
    alone.nextMidiFile();
    EXPECT_EQ (alone.getFullPath(), only.getFullPathName());
}

TEST (VeroRidMidiFile, ALibraryReferenceIsStoredAndFoundAgain)
{
    juce::SharedResourcePointer<UserSettings> settings;
    const auto libraries = settings->getLibrariesFolder();
    auto file = writeBars (libraries.getChildFile ("Drums/MIDI Files/Funk/A.mid"), 2);

    {
        VeroRid player (VeroRid::getDescription());
        player.openFile (file.getFullPathName());
        EXPECT_EQ (player.getLibraryName(), "Drums");
        EXPECT_EQ (player.getMidiFilePath(), "Funk/A.mid");
        EXPECT_EQ (player.getMidiFileButtonText(), "A.mid (2 bars)");
        EXPECT_EQ (player.getBrowseFolder(), file.getParentDirectory());
    }
    {
        // Written from the data folder with an empty library name.
        juce::XmlElement state ("VERORid");
        state.setAttribute ("libraryName", "");
        state.setAttribute ("midiFilePath", "Libraries\\Drums\\MIDI Files\\Funk\\A.mid");
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (state, data);

        VeroRid player (VeroRid::getDescription());
        player.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (player.getLibraryName(), "Drums");
        EXPECT_EQ (player.getMidiFilePath(), "Funk/A.mid");
        EXPECT_EQ (player.getFullPath(), file.getFullPathName());
        EXPECT_EQ (player.numTracks.load(), 1);
        EXPECT_TRUE (player.takeStateLoadedFlag());
        EXPECT_FALSE (player.takeStateLoadedFlag());
    }

    libraries.deleteRecursively();
}

TEST (VeroRidMidiFile, MissingAndBadFilesSayWhy)
{
    TemporaryFolder folder;
    auto good = writeBars (folder / "Good.mid", 1);
    auto bad = writeBytes (folder / "Bad.mid", juce::MemoryBlock ("not a MIDI file", 15));

    VeroRid player (VeroRid::getDescription());
    ASSERT_TRUE (player.loadMidiFile (good.getFullPathName(), true));
    EXPECT_TRUE (player.takeFileChangedFlag());

    // Missing: the file before stays loaded.
    const auto missing = (folder / "Gone.mid").getFullPathName();
    EXPECT_FALSE (player.loadMidiFile (missing, true));
    EXPECT_EQ (player.getErrorMessage(), missing + " not found");
    EXPECT_EQ (player.getFileName(), "Gone.mid");
    EXPECT_EQ (player.numTracks.load(), 1);
    EXPECT_TRUE (player.takeFileChangedFlag());

    EXPECT_FALSE (player.loadMidiFile (folder.getFile().getFullPathName(), true)) << "a folder is not a file";
    EXPECT_EQ (player.getErrorMessage(), folder.getFile().getFullPathName() + " not found");

    // Not MIDI: nothing plays until another file loads.
    EXPECT_FALSE (player.loadMidiFile (bad.getFullPathName(), true));
    EXPECT_EQ (player.getErrorMessage(), bad.getFullPathName() + " exists, but is not valid MIDI");
    EXPECT_EQ (player.numTracks.load(), 0);
    EXPECT_EQ (notesPlayed (player), 0);

    player.clearErrorMessage();
    EXPECT_EQ (player.getErrorMessage(), "");
    EXPECT_EQ (player.getFileName(), "");

    // A reference written on Windows names nothing here.
    juce::XmlElement state ("VERORid");
    state.setAttribute ("midiFilePath", "C:\\Songs\\a.mid");
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (state, data);
    player.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (player.getErrorMessage(), "Bad MIDI file path \"C:/Songs/a.mid\"");
}

//==============================================================================
namespace
{
struct HostileFile
{
    const char* name;
    std::function<juce::MemoryBlock()> bytes;
    // The message after the path, or empty when the file loads...
    const char* refusal;
    // ... with this many listed tracks,
    int listedTracks = 0;
    // the first of them named so, when given.
    const char* firstTrackName = nullptr;
};

juce::MemoryBlock notesTrack (int numNotes, bool ended, int deltaTime = 0)
{
    juce::MemoryOutputStream out;

    auto writeDelta = [&out] (int v)
    {
        juce::uint8 bytes[4];
        int n = 0;
        bytes[n++] = (juce::uint8) (v & 0x7f);

        while ((v >>= 7) > 0)
            bytes[n++] = (juce::uint8) (0x80 | (v & 0x7f));

        while (n > 0)
            out.writeByte ((char) bytes[--n]);
    };

    for (int i = 0; i < numNotes; ++i)
    {
        writeDelta (deltaTime);
        out.writeByte ((char) 0x90);
        out.writeByte ((char) (i % 128));
        out.writeByte ((char) 100);

        if (ended)
        {
            writeDelta (deltaTime);
            out.writeByte ((char) 0x80);
            out.writeByte ((char) (i % 128));
            out.writeByte (0);
        }
    }

    return track (out.getMemoryBlock());
}

// A file of one header and tracks, its first track's length set to any 32
// bits (the fixture's writer takes a length below zero for "the bytes'").
juce::MemoryBlock withFirstTrackLength (juce::MemoryBlock file, juce::uint32 length)
{
    for (int i = 0; i < 4; ++i)
        file[18 + i] = (char) (length >> (24 - 8 * i));

    return file;
}

const HostileFile hostileFiles[] = {
    {"empty", []
     { return juce::MemoryBlock(); },
     " exists, but is not valid MIDI"},
    {"text", []
     { return juce::MemoryBlock ("MThd is not enough", 18); },
     " exists, but is not valid MIDI"},
    {"truncated header", []
     { return juce::MemoryBlock (header (1, 1, 480).getData(), 9); },
     " exists, but is not valid MIDI"},
    {"header longer than the file", []
     { return header (1, 1, 480, 1000); },
     " exists, but is not valid MIDI"},
    {"format 3", []
     { return join ({header (3, 1, 480), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"format 0 with two tracks", []
     { return join ({header (0, 2, 480), notesTrack (2, true), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"fewer tracks than the header counts", []
     { return join ({header (1, 3, 480), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"track longer than the file", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64}, 100000)}); },
     " exists, but is not valid MIDI"},
    // Counts and lengths are unsigned 16 and 32 bits: one read as signed
    // is below zero, and a count of 65535 once passed as -1 tracks, none
    // read and no word said.
    {"a header counting no tracks", []
     { return header (1, 0, 480); },
     " exists, but is not valid MIDI"},
    {"a header counting 65535 tracks and holding none", []
     { return header (1, -1, 480); },
     " exists, but is not valid MIDI"},
    {"a header counting 32768 tracks and holding one", []
     { return join ({header (1, -32768, 480), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"a track of length 0xffffffff", []
     { return withFirstTrackLength (join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64})}), 0xffffffff); },
     " exists, but is not valid MIDI"},
    {"a track of length 0x80000000", []
     { return withFirstTrackLength (join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64})}), 0x80000000); },
     " exists, but is not valid MIDI"},
    {"bytes after the last track", []
     { return join ({header (1, 1, 480), notesTrack (2, true), juce::MemoryBlock ("junk", 4)}); },
     " exists, but is not valid MIDI"},
    {"SMPTE time", []
     { return join ({header (1, 1, 0xe728), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"no ticks per quarter note", []
     { return join ({header (1, 1, 0), notesTrack (2, true)}); },
     " exists, but is not valid MIDI"},
    {"data before any status", []
     { return join ({header (1, 1, 480), track ({0x00, 0x3c, 0x64, 0x00, 0x90, 0x3c, 0x64})}); },
     ""},
    {"status bytes where data belongs", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x90, 0x40, 0x00, 0xb0, 0x07, 0xff})}); },
     ""},
    {"meta event longer than its track", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x03, 0x7f, 'a'})}); },
     "",
     1},
    // The name's event is 24 bytes: its copy fills the allocator's smallest
    // block, whose next header (never zero) follows at once, so a name read
    // past its event picks up that byte even where nothing checks the reads.
    {"track name longer than its track", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x03, 0x7f, 'B', 'a', 's', 's', ' ', 'G', 'u', 'i', 't', 'a', 'r', ',', ' ', 'F', 'r', 'e', 't', 'l', 'e', 's', 's'})}); },
     "",
     1,
     "Bass Guitar, Fretless"},
    {"meta event cut after its type", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64, 0x00, 0xff, 0x58})}); },
     "",
     1},
    {"delta time of five bytes", []
     { return join ({header (1, 1, 480), track ({0x00, 0x90, 0x3c, 0x64, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x80, 0x3c, 0x00})}); },
     "",
     1},
    {"time signatures of 0/4 and 4/2^200", []
     { return join ({header (1, 1, 480), track ({0x00, 0xff, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08, 0x00, 0xff, 0x58, 0x04, 0x04, 0xc8, 0x18, 0x08, 0x00, 0x90, 0x3c, 0x64, 0x83, 0x60, 0x80, 0x3c, 0x00})}); },
     "",
     1},
    {"unterminated system exclusive", []
     { return join ({header (1, 1, 480), track ({0x00, 0xf0, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x90, 0x3c, 0x64})}); },
     ""},
    {"longer than the bar limit", []
     { return join ({header (1, 1, 1), notesTrack (100, true, 0x0fffffff)}); },
     " is longer than 100000 bars"},
    {"larger than the size limit", []
     { return join ({header (1, 1, 480), notesTrack (700000, true)}); },
     " is larger than 4 MB, too large for a MIDI file"},
    // Pairing each note-on with its note-off by searching forward would take
    // time squared in the number of notes never ended.
    {"a quarter of a million notes never ended", []
     { return join ({header (1, 1, 480), notesTrack (250000, false, 1)}); },
     "",
     1},
};

class VeroRidHostileFiles : public testing::TestWithParam<HostileFile>
{
};

void PrintTo (const HostileFile& f, std::ostream* os)
{
    *os << f.name;
}
} // namespace

TEST_P (VeroRidHostileFiles, AreRefusedWithAMessageOrLoadWhatTheyHold)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    auto file = writeBytes (folder / "Hostile.mid", c.bytes());

    MidiEffectHarness harness ("VERORid");
    auto& player = harness.as<VeroRid>();
    const auto loaded = player.loadMidiFile (file.getFullPathName(), true);

    if (juce::String (c.refusal).isNotEmpty())
    {
        EXPECT_FALSE (loaded);
        EXPECT_EQ (player.getErrorMessage(), file.getFullPathName() + c.refusal);
        EXPECT_EQ (player.numTracks.load(), 0);
    }
    else
    {
        EXPECT_TRUE (loaded) << player.getErrorMessage();
        EXPECT_EQ (player.numTracks.load(), c.listedTracks);

        if (c.firstTrackName != nullptr)
            EXPECT_EQ (player.getTrackNames()[0], c.firstTrackName);
    }

    // Whatever loaded plays without harm.
    harness.prepare (48000.0, 512);
    harness.play();
    harness.addInput (0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    harness.addInput (20000, juce::MidiMessage::noteOff (1, 60));
    harness.run (48000);
    harness.run (512, true);
    EXPECT_EQ (MidiEffectHarness::countHangingNotes (harness.getOutput()), 0);
}

INSTANTIATE_TEST_SUITE_P (VeroRid, VeroRidHostileFiles, testing::ValuesIn (hostileFiles), BuiltinTestSupport::caseName<HostileFile>);
