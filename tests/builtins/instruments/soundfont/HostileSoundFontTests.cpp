// Damaged and hostile sound-font files: whatever their bytes, reading ends,
// nothing is read outside the file's data, the sound stays silent or plays
// what is sound, and the failure is reported.
#include "SoundFontTestSupport.h"

#include "builtins/instruments/soundfont/SoundFontPlayer.h"

#include "SamplerTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace SoundFontTestSupport;

namespace
{
// Reads the file as the player does and plays a few notes through it;
// returns the sound for its errors.
juce::ReferenceCountedObjectPtr<sfont::Sound> loadAndPlay (const juce::File& file, bool sf2 = true)
{
    juce::ReferenceCountedObjectPtr<sfont::Sound> sound;

    // The raw pointer goes into the base-class pointer within the same statement, so the sound
    // gains its second owner before the temporary returned by loadSound lets go.
    if (sf2)
        sound = loadSound<sfont::SF2Sound> (file).get();
    else
        sound = loadSound<sfont::Sound> (file).get();

    sfont::Synth synth;
    synth.setCurrentPlaybackSampleRate (48000.0);
    synth.setSound (sound.get());

    juce::MidiBuffer midi;

    // A note starts every 100 samples with keys and velocities spread over their ranges. For i =
    // 12 the key is 132 % 128 = 4 and the velocity 1 + 444 % 127 = 64; the added 1 avoids velocity
    // 0, which would be a note-off. Releases use other steps, so i = 1 starts key 11 but releases
    // key 7, and many notes stay held and pile up.
    for (int i = 0; i < 24; ++i)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, (i * 11) % 128, (juce::uint8) (1 + (i * 37) % 127)), i * 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, (i * 7) % 128), i * 100 + 50);
    }

    // The wheel goes to its maximum while notes sound, which pushes the playing pitch, and with it
    // the read position, further than the keys alone do. The last note event is at 2350, leaving
    // over 7000 samples for the voices to run on.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 500);
    auto out = render (synth, midi, 9600);
    EXPECT_TRUE (TestAudio::allFinite (out)) << file.getFileName();
    return sound;
}

// The damage below finds records by their position in this file, so a preset or generator added or
// moved here shifts what those cases hit. There are two presets, and the first instrument zone
// starts with the attack and release generators given here.
juce::MemoryBlock validSf2()
{
    auto layout = sineSf2 (441.0, 44100, 60, 0, {gen (34, -2000), gen (38, -3000)});
    layout.presets.push_back ({"Drums", 0, 128, {Zone{{range (43, 30, 50), gen (41, 0)}}}});
    return makeSf2 (layout);
}

// The byte offset of a chunk id in the file.
size_t find (const juce::MemoryBlock& data, const char* id)
{
    // Plain byte search for the first match, so the chunk's size is at the result + 4 and its
    // contents at + 8. When nothing matches, the test is marked failed but goes on with offset 0.
    // Writing the bound as i + 4 <= size keeps data shorter than four bytes from wrapping the
    // unsigned length.
    const auto* bytes = static_cast<const char*> (data.getData());

    for (size_t i = 0; i + 4 <= data.getSize(); ++i)
        if (std::memcmp (bytes + i, id, 4) == 0)
            return i;

    ADD_FAILURE() << "no chunk " << id;
    return 0;
}

// Overwrites four bytes in place, in the machine's byte order, which matches the file's on
// little-endian machines. The length stays the same, so offsets found earlier remain valid.
void putU32 (juce::MemoryBlock& data, size_t offset, juce::uint32 value)
{
    data.copyFrom (&value, (int) offset, 4);
}

void putU16 (juce::MemoryBlock& data, size_t offset, juce::uint16 value)
{
    data.copyFrom (&value, (int) offset, 2);
}

// One way to break a file: damage edits a fresh valid copy, so cases do not build on each other.
struct HostileCase
{
    const char* what;
    std::function<void (juce::MemoryBlock&)> damage;
    // The errors the sound reports; null for "some, or none".
    const char* error = nullptr;
};
} // namespace

// Offsets in the table count from a chunk's id: 8 bytes of header, then fixed records of 38 bytes
// in phdr, 46 in shdr and 4 in pgen and igen (operator, then amount). So phdr + 8 + 38 * 2 + 24 is
// the bag index of the record that closes the two presets, and igen + 8 + 4 * 3 + 2 the amount of
// the fourth generator. A list's size stands just before its type, hence pdta - 4.
TEST (HostileSoundFonts, DamagedSF2FilesNeverCrashOrHang)
{
    // clang-format off
    const HostileCase cases[] = {
        { "empty file", [] (juce::MemoryBlock& d) { d.setSize (0); }, "Couldn't open file." },
        { "text", [] (juce::MemoryBlock& d) { d.fillWith (0x41); }, "Invalid SF2 file (missing or incomplete hydra)." },
        { "huge RIFF size", [] (juce::MemoryBlock& d) { putU32 (d, 4, 0xfffffff0u); } },
        { "huge phdr size", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "phdr") + 4, 0xfffffff0u); } },
        { "huge smpl size", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "smpl") + 4, 0xfffffff0u); } },
        { "huge pdta list size", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "pdta") - 4, 0xfffffff0u); } },
        { "zero chunk sizes", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "igen") + 4, 0); putU32 (d, find (d, "shdr") + 4, 0); } },
        { "missing smpl", [] (juce::MemoryBlock& d) { d.copyFrom ("smpX", (int) find (d, "smpl"), 4); }, "SF2 is missing its \"smpl\" chunk." },
        { "missing shdr", [] (juce::MemoryBlock& d) { d.copyFrom ("shdX", (int) find (d, "shdr"), 4); }, "Invalid SF2 file (missing or incomplete hydra)." },
        { "preset bag index far out", [] (juce::MemoryBlock& d) { putU16 (d, find (d, "phdr") + 8 + 24, 60000); } },
        { "closing bag index before the first", [] (juce::MemoryBlock& d) { putU16 (d, find (d, "phdr") + 8 + 38 * 2 + 24, 0); } },
        { "generator index far out", [] (juce::MemoryBlock& d) { putU16 (d, find (d, "pbag") + 8, 50000); putU16 (d, find (d, "ibag") + 8, 50000); } },
        { "instrument index far out", [] (juce::MemoryBlock& d) { putU16 (d, find (d, "pgen") + 8 + 2, 999); }, "Instrument out of range." },
        { "sample index far out", [] (juce::MemoryBlock& d) { putU16 (d, find (d, "igen") + 8 + 4 * 3 + 2, 999); }, "Sample out of range." },
        { "sample index one past the last header", [] (juce::MemoryBlock& d)
            {
                // The chunk's size divided by the 46 bytes of a record is the number of records,
                // which taken as an index is the first one past them. The size is copied out
                // because its offset need not be aligned.
                const auto shdr = find (d, "shdr");
                juce::uint32 size;
                std::memcpy (&size, static_cast<const char*> (d.getData()) + shdr + 4, 4);
                putU16 (d, find (d, "igen") + 8 + 4 * 3 + 2, (juce::uint16) (size / 46));
            }, "Sample out of range." },
        { "sample points far outside the data", [] (juce::MemoryBlock& d)
            {
                // Start, end, loop start and loop end, in that order. The values sit at the limits
                // of signed and unsigned 32-bit numbers, where adding an offset or converting to
                // int would overflow.
                const auto shdr = find (d, "shdr") + 8;
                putU32 (d, shdr + 20, 0x7fffffffu);
                putU32 (d, shdr + 24, 0xffffffffu);
                putU32 (d, shdr + 28, 0xfffffff0u);
                putU32 (d, shdr + 32, 0xffffffffu);
            } },
        { "sample rate 0", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "shdr") + 8 + 36, 0); } },
        { "sample rate huge", [] (juce::MemoryBlock& d) { putU32 (d, find (d, "shdr") + 8 + 36, 0xffffffffu); } },
        { "extreme generators", [] (juce::MemoryBlock& d)
            {
                // The first two records are overwritten rather than new ones added, so the bag
                // indexes still fit. 32767 is far beyond a playable tuning, and as timecents it
                // means an attack of about 2^27 seconds.
                const auto igen = find (d, "igen") + 8;
                putU16 (d, igen, 51);     // coarse tune
                putU16 (d, igen + 2, 0x7fff);
                putU16 (d, igen + 4, 34); // attack
                putU16 (d, igen + 6, 0x7fff);
            } },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder folder ("hostile-sf2");
        auto data = validSf2();
        c.damage (data);
        const auto file = folder / "damaged.sf2";
        file.replaceWithData (data.getData(), data.getSize());

        auto sound = loadAndPlay (file);

        // The expected text need only be among the errors. Cases without one still require that
        // reading ends and that the output is finite, which loadAndPlay checks.
        if (c.error != nullptr)
            EXPECT_TRUE (sound->getErrors().contains (c.error)) << sound->getErrors().joinIntoString ("\n");
    }
}

TEST (HostileSoundFonts, TruncatedAndBitFlippedFilesNeverCrashOrHang)
{
    TemporaryFolder folder ("hostile-sf2-bytes");
    const auto original = validSf2();
    const auto file = folder / "damaged.sf2";

    // Cut at every length in steps, through the headers and the data.
    for (size_t length = 0; length < original.getSize(); length += 97)
    {
        // 97 shares no factor with the record sizes 38, 46 and 4, so the cuts fall at changing
        // places inside records. In the first round the length is 0, for which JUCE's
        // replaceWithData deletes the file, so that round reads a path with no file.
        file.replaceWithData (original.getData(), length);
        loadAndPlay (file);
    }

    // Random bit flips, many at a time.
    juce::Random random (44);

    // The fixed seed makes a failing round repeat in the next run. Each round starts from the
    // undamaged file and flips 1 to 20 bits.
    for (int round = 0; round < 150; ++round)
    {
        auto data = original;
        auto* bytes = static_cast<juce::uint8*> (data.getData());

        for (int flip = 0; flip < 1 + round % 20; ++flip)
        {
            // Mostly in the headers, where a flip changes the structure.
            const auto hydraStart = find (original, "pdta");
            // Half the flips on average are confined to the part from "pdta" to the end; the
            // others may land anywhere, that part included. The start is looked up in the original
            // because an earlier flip may have changed the id in the copy.
            const auto at = random.nextBool() ? hydraStart + (size_t) random.nextInt ((int) (original.getSize() - hydraStart))
                                              : (size_t) random.nextInt ((int) original.getSize());
            bytes[at] ^= (juce::uint8) (1 << random.nextInt (8));
        }

        file.replaceWithData (data.getData(), data.getSize());
        loadAndPlay (file);
    }
}

// The generator limit counts what the presets' zones apply through the
// instruments they name too: here each of 300 preset zones names one
// instrument of 250 zones of 250 generators (nearly nineteen million
// applications in all; the format's indices allow thousands of times more).
TEST (HostileSoundFonts, GeneratorsAppliedThroughInstrumentsAreBounded)
{
    TemporaryFolder folder ("hostile-sf2");
    auto layout = sineSf2 (441.0, 44100, 60);
    auto& instrument = layout.instruments[0];
    // Copied before the list is cleared. It goes back in last, so the instrument still ends in a
    // zone that names a sample.
    const auto sampleZone = instrument.zones.back();
    instrument.zones.clear();

    for (int z = 0; z < 250; ++z)
        instrument.zones.push_back (Zone{std::vector<Generator> (250, gen (34, -2000))});

    instrument.zones.push_back (sampleZone);

    // The instrument's 62500 added generators are stored once; it is the 300 preset zones naming
    // it that multiply the work. A limit on the records in the file alone would not catch this
    // layout.
    auto& preset = layout.presets[0];
    preset.zones.clear();

    for (int z = 0; z < 300; ++z)
        preset.zones.push_back (Zone{{gen (41, 0)}});

    auto sound = loadSound<sfont::SF2Sound> (writeSf2 (folder / "wide.sf2", layout));
    ASSERT_NE (sound, nullptr);
    EXPECT_TRUE (sound->getErrors().contains ("Invalid SF2 file (too many zones).")) << sound->getErrors().joinIntoString ("\n");
}

TEST (HostileSoundFonts, HostileSfzTextIsReadToItsEnd)
{
    TemporaryFolder folder ("hostile-sfz");

    // The texts mix numbers beyond 32 and 64 bits, nan and inf, negative positions, broken headers
    // and stray equals signs. None has an expected error: each has to be read to its end and play
    // finite audio.
    const char* texts[] = {
        "<region> sample=../../../../etc/passwd lokey=-5 hikey=99999 pitch_keycenter=999999 volume=1e30 pan=1e9\n",
        "<region> sample=x.wav offset=99999999999999999999 end=-99999999999999999999 loop_start=-5 loop_end=999999999\n",
        "<region> sample=x.wav ampeg_attack=1e38 ampeg_release=nan ampeg_decay=inf transpose=2147483647 tune=-2147483648 amp_veltrack=1e30\n",
        "<region> sample=x.wav pitch_keytrack=2147483647 bend_up=2147483647 key=c2147483647\n",
        "<<<<>>>>\n<region\n",
        "=\n==\n= = =\n<region> sample==== lokey\n",
        // Invalid UTF-8 in a sample's name read past its buffer; followed
        // by "//" it made the framework's path code loop.
        "<region> sample=\xff\n",
        "<control> default_path=\xfe// <region> sample=\xfe//x.wav key=60\n",
    };

    // Gives x.wav a loop of its own, so the regions naming it load real audio, with loop points
    // that the extreme opcodes then meet.
    SamplerTestSupport::WavOptions looped;
    looped.loopStart = 10;
    looped.loopEnd = 20;
    SamplerTestSupport::writeWav (folder / "x.wav", {SamplerTestSupport::sine (440.0, 48000.0, 4800)}, looped);

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto file = folder / "hostile.sfz";
        // Written as raw bytes, since going through a juce::String could alter the invalid UTF-8
        // before the reader sees it.
        file.replaceWithData (text, std::strlen (text));
        loadAndPlay (file, false);
    }

    // Random bytes.
    juce::Random random (7);

    for (int round = 0; round < 50; ++round)
    {
        // Between 0 and 3999 bytes, again from a fixed seed.
        juce::MemoryBlock bytes ((size_t) random.nextInt (4000));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto file = folder / "random.sfz";
        file.replaceWithData (bytes.getData(), bytes.getSize());
        loadAndPlay (file, false);
    }
}

TEST (HostileSoundFonts, ThePlayerOfADamagedFileIsSilentAndKeepsTheError)
{
    ScopedTestFolders folders;
    SoundFontPlayer player (SoundFontPlayer::getDescription());
    player.setRateAndBufferSizeDetails (48000.0, 256);
    player.prepareToPlay (48000.0, 256);

    auto data = validSf2();
    // Renaming the id leaves the sizes intact, so the chunks after it are still found; that is why
    // both presets are listed below although there is no sample data.
    data.copyFrom ("smpX", (int) find (data, "smpl"), 4);
    const auto file = folders.getDataFolder().getChildFile ("broken.sf2");
    file.replaceWithData (data.getData(), data.getSize());

    player.openFile (file.getFullPathName());
    // The sound and its errors are looked at only once loading has ended; the test stops here if
    // that takes more than 10 seconds.
    ASSERT_TRUE (player.waitForLoad (10000));
    ASSERT_NE (player.getSound(), nullptr);
    EXPECT_EQ (player.getSound()->getErrors(), juce::StringArray ("SF2 is missing its \"smpl\" chunk."));
    EXPECT_EQ (player.getSound()->numSubsounds(), 2);

    // The buffer is not cleared before the call, so the exact zero at the end requires the player
    // to write the silence itself.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    player.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}
