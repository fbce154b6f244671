// The SFZ reader: the opcode grammar (opcodes in any order and on any line,
// leading parts of names, key names, paths with spaces), group and region
// scoping, errors with their line numbers and warnings given once.
#include "SoundFontTestSupport.h"

#include "builtins/instruments/soundfont/SfzReader.h"

#include "SamplerTestSupport.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

using namespace sfont;

namespace
{
// Feeds SFZ text to the reader and checks the regions, errors and warnings it leaves in the sound.
// Most tests go through ReadSfz, which parses a string in memory, so no sample has to exist on
// disk and only the parsed fields are compared. The last two tests load through loadSound instead,
// from real paths in a temporary folder, because they check sample data and failed reads. Tests
// that index regions mostly assert the count first, since an ASSERT leaves the test before a
// missing region is touched.
struct ReadSfz
{
    explicit ReadSfz (const juce::String& text)
        : sound (new Sound (folder / "set.sfz"))
    {
        // The sound's path names set.sfz in the temporary folder, but the text is not written
        // there: the path only gives relative sample names a folder to start from.
        SfzReader reader (*sound);
        // Kept in a local because read gets a bare pointer into it. The length passed is in bytes,
        // not characters.
        const auto utf8 = text.toStdString();
        reader.read (utf8.data(), (int) utf8.size());
    }

    // Dereferences without a check, so index must name a region that was read.
    Region& region (int index) const { return *sound->getRegion (index); }

    // Must stay declared before sound: members are initialised in declaration order, and the
    // sound's path is built from this folder.
    TemporaryFolder folder{"sfz"};
    juce::ReferenceCountedObjectPtr<Sound> sound;
};

struct KeyCase
{
    const char* value;
    int key;
};
} // namespace

TEST (SfzReader, KeyValuesAreNumbersOrNoteNames)
{
    // c4 is 60 and each octave is 12 keys, so bb2 is b2 (47) less one for the flat, 46. The
    // entries that are no note names pin what they yield: the results fit 9 plus 12 per octave, so
    // the empty value gives 9, "-1" gives 9 + 12 = 21 with its minus not taken as a sign, and "x4"
    // gives 9 + 48 = 57.
    const KeyCase cases[] = {
        {"60", 60},
        {"c4", 60},
        {"C4", 60},
        {"a3", 57},
        {"c#4", 61},
        {"bb2", 46},
        {"-1", 21},
        {"", 9},
        {"g9", 127},
        {"x4", 57},
    };

    for (auto& c : cases)
    {
        // Starting from a juce::String makes each + a concatenation. For the empty value the text
        // reads "key= sample=a.wav", so the value ends at the space.
        ReadSfz sfz (juce::String ("<region> key=") + c.value + " sample=a.wav\n");
        ASSERT_EQ (sfz.sound->getNumRegions(), 1) << c.value;
        EXPECT_EQ (sfz.region (0).lokey, c.key) << c.value;
        EXPECT_EQ (sfz.region (0).hikey, c.key) << c.value;
        // One key opcode sets all three fields: the range shrinks to a single key, which is also
        // the sample's root.
        EXPECT_EQ (sfz.region (0).pitch_keycenter, c.key) << c.value;
    }
}

TEST (SfzReader, OpcodesAndTheirFields)
{
    ReadSfz sfz ("<region> lokey=10 hikey=d5 lovel=5 hivel=99 trigger=release group=3 off_by=4 offset=100 end=1000\n"
                 "loop_mode=one_shot loop_start=10 loop_end=20 transpose=-2 tune=15 pitch_keytrack=50 bend_up=300 bend_down=-100\n"
                 "volume=-6.5 pan=-30 amp_veltrack=50 ampeg_delay=0.1 ampeg_start=20 ampeg_attack=0.2 ampeg_hold=0.3 ampeg_decay=0.4\n"
                 "ampeg_sustain=60 ampeg_release=0.5 ampeg_vel2attack=0.25 ampeg_vel2sustain=-10 sample=a.wav\n");

    ASSERT_EQ (sfz.sound->getNumRegions(), 1);
    const auto& r = sfz.region (0);
    EXPECT_EQ (r.lokey, 10);
    // Key ranges take note names as well as numbers: d5 is 60 + 2 + 12 = 74.
    EXPECT_EQ (r.hikey, 74);
    EXPECT_EQ (r.lovel, 5);
    EXPECT_EQ (r.hivel, 99);
    EXPECT_EQ (r.trigger, Region::release);
    EXPECT_EQ (r.group, 3);
    EXPECT_EQ (r.off_by, 4);
    EXPECT_EQ (r.offset, 100);
    EXPECT_EQ (r.end, 1000);
    EXPECT_EQ (r.loop_mode, Region::one_shot);
    EXPECT_EQ (r.loop_start, 10);
    EXPECT_EQ (r.loop_end, 20);
    EXPECT_EQ (r.transpose, -2);
    EXPECT_EQ (r.tune, 15);
    EXPECT_EQ (r.pitch_keytrack, 50);
    EXPECT_EQ (r.bend_up, 300);
    EXPECT_EQ (r.bend_down, -100);
    EXPECT_FLOAT_EQ (r.volume, -6.5f);
    EXPECT_FLOAT_EQ (r.pan, -30.0f);
    EXPECT_FLOAT_EQ (r.amp_veltrack, 50.0f);
    EXPECT_FLOAT_EQ (r.ampeg.delay, 0.1f);
    EXPECT_FLOAT_EQ (r.ampeg.start, 20.0f);
    EXPECT_FLOAT_EQ (r.ampeg.attack, 0.2f);
    EXPECT_FLOAT_EQ (r.ampeg.hold, 0.3f);
    EXPECT_FLOAT_EQ (r.ampeg.decay, 0.4f);
    EXPECT_FLOAT_EQ (r.ampeg.sustain, 60.0f);
    EXPECT_FLOAT_EQ (r.ampeg.release, 0.5f);
    // The velocity amounts live in an envelope struct of their own, so ampeg_vel2attack must not
    // overwrite the 0.2 of ampeg_attack.
    EXPECT_FLOAT_EQ (r.ampeg_vel2.attack, 0.25f);
    EXPECT_FLOAT_EQ (r.ampeg_vel2.sustain, -10.0f);
    EXPECT_TRUE (sfz.sound->getErrors().isEmpty()) << sfz.sound->getErrors().joinIntoString ("\n");
    EXPECT_TRUE (sfz.sound->getWarnings().isEmpty());
}

TEST (SfzReader, GroupsReachTheirRegionsAndRegionsKeepTheirOwnSettings)
{
    // Region 0 comes before any group and keeps the defaults. Regions 1 and 2 both start from the
    // group's volume and lokey, and the second, empty group clears them again for region 3.
    ReadSfz sfz ("<region> sample=first.wav\n"
                 "<group> volume=-3 lokey=40\n"
                 "<region> sample=a.wav hikey=50\n"
                 "<region> sample=b.wav\n"
                 "<group> <group>\n"
                 "<region> sample=c.wav\n"
                 "<control> default_path=sub/dir\n"
                 "<region> sample=d.wav");

    ASSERT_EQ (sfz.sound->getNumRegions(), 5);
    EXPECT_FLOAT_EQ (sfz.region (0).volume, 0.0f);
    EXPECT_EQ (sfz.region (1).lokey, 40);
    EXPECT_EQ (sfz.region (1).hikey, 50);
    EXPECT_FLOAT_EQ (sfz.region (2).volume, -3.0f);
    // The hikey=50 of the region before must not leak into this one or back into the group.
    EXPECT_EQ (sfz.region (2).hikey, 127);
    EXPECT_EQ (sfz.region (3).lokey, 0);
    EXPECT_FLOAT_EQ (sfz.region (3).volume, 0.0f);

    // The text ends inside the last region, which counts; the default path
    // leads its sample into the folder below the file's.
    EXPECT_EQ (sfz.region (4).sample->file, sfz.folder.getFile().getChildFile ("sub/dir/d.wav"));
    EXPECT_TRUE (sfz.sound->getErrors().isEmpty()) << sfz.sound->getErrors().joinIntoString ("\n");
}

TEST (SfzReader, OpcodesAreTakenInAnyOrderOnAnyLineOfTheirHeader)
{
    // One region written several ways: the same fields each time.
    const char* const texts[] = {
        "<region> lokey=60 hikey=62 pitch_keycenter=61 lovel=10 hivel=90 tune=20 volume=-3 sample=a.wav\n",
        "<region> sample=a.wav lokey=60 hikey=62 pitch_keycenter=61 lovel=10 hivel=90 tune=20 volume=-3\n",
        "<region> volume=-3 tune=20 sample=a.wav hivel=90 lovel=10 pitch_keycenter=61 hikey=62 lokey=60\n",
        "<region>\nsample=a.wav\nhivel=90 lovel=10\n  pitch_keycenter=61\nhikey=62\nlokey=60\ntune=20\nvolume=-3\n",
        "<group> volume=-3 hikey=62 lokey=60\n<region> tune=20 sample=a.wav hivel=90 lovel=10 pitch_keycenter=61\n",
        "<group>\nhikey=62\nvolume=-3\n<region>\nsample=a.wav\ntune=20\nlokey=60 hivel=90 pitch_keycenter=61 lovel=10\n",
    };

    // The last two texts split the settings between a group and its region, so inheritance must
    // give the same result as one flat region.
    for (auto* text : texts)
    {
        ReadSfz sfz (text);
        ASSERT_EQ (sfz.sound->getNumRegions(), 1) << text;
        const auto& r = sfz.region (0);
        EXPECT_EQ (r.lokey, 60) << text;
        EXPECT_EQ (r.hikey, 62) << text;
        EXPECT_EQ (r.pitch_keycenter, 61) << text;
        EXPECT_EQ (r.lovel, 10) << text;
        EXPECT_EQ (r.hivel, 90) << text;
        EXPECT_EQ (r.tune, 20) << text;
        EXPECT_FLOAT_EQ (r.volume, -3.0f) << text;
        ASSERT_NE (r.sample, nullptr) << text;
        EXPECT_EQ (r.sample->file, sfz.folder.getFile().getChildFile ("a.wav")) << text;
        EXPECT_TRUE (sfz.sound->getErrors().isEmpty()) << text << sfz.sound->getErrors().joinIntoString ("\n");
    }
}

TEST (SfzReader, LeadingPartsOfNamesStandForTheWholeName)
{
    // An ambiguous start has a fixed winner: "lo" is lokey although lovel and loop_mode begin
    // alike, and "p" is pitch_keycenter rather than pan. An empty name stands for sample, and
    // given in a group it reaches the region that follows.
    ReadSfz sfz ("<r> lo=12 p=a4 s=x.wav\n"
                 "<g> =y.wav\n"
                 "<r>\n"
                 "<c> <global>\n");

    ASSERT_EQ (sfz.sound->getNumRegions(), 2);
    EXPECT_EQ (sfz.region (0).lokey, 12);
    EXPECT_EQ (sfz.region (0).pitch_keycenter, 69);
    EXPECT_EQ (sfz.region (0).sample->getShortName(), "x.wav");
    EXPECT_EQ (sfz.region (1).sample->getShortName(), "y.wav");
    // A name longer than the tag is no leading part of it, so global does not pass for group.
    EXPECT_EQ (sfz.sound->getErrors(), juce::StringArray ("Illegal tag (line 4)."));
}

TEST (SfzReader, SamplePathsKeepTheirSpaces)
{
    // A path runs on over spaces until the next opcode: "My Piano/C4 soft.wav" ends before
    // lokey=60, which is still read as an opcode.
    ReadSfz sfz ("<region> sample=My Piano/C4 soft.wav lokey=60\n"
                 "<region> sample=trailing.wav   \n"
                 "<region> sample=dir\\back.wav\n"
                 "<region> sample=a.wav\n");

    ASSERT_EQ (sfz.sound->getNumRegions(), 4);
    EXPECT_EQ (sfz.region (0).sample->file, sfz.folder.getFile().getChildFile ("My Piano/C4 soft.wav"));
    EXPECT_EQ (sfz.region (0).lokey, 60);
    // Spaces before the line's end belong to the path; they are not trimmed.
    EXPECT_EQ (sfz.region (1).sample->getShortName(), "trailing.wav   ");
    EXPECT_EQ (sfz.region (2).sample->file, sfz.folder.getFile().getChildFile ("dir/back.wav"));
}

TEST (SfzReader, ErrorsCarryTheirLineNumbersAndOnlyAnUnterminatedTagStopsReading)
{
    struct Case
    {
        const char* text;
        juce::StringArray errors;
        // Regions expected after the errors: a bad parameter or an empty sample path does not
        // discard its region.
        int regions;
    };

    const Case cases[] = {
        {"<region> sample=a.wav\nabc\n<region> sample=b.wav\n", {"Malformed parameter (line 2)."}, 2},
        {"\r\n\r\n<foo>\n", {"Illegal tag (line 3)."}, 0},
        {"<region> sample=a.wav\n<regi\n<region> sample=b.wav\n", {"Unterminated tag (line 2)."}, 1},
        {"<region> sample=a.wav\n<group>", {}, 1},
        {"lokey=3\nsample=a.wav\n", {"Setting a parameter outside a region or group (line 1).", "Adding sample outside a group or region (line 2)."}, 0},
        {"<region> sample=\n", {"Empty sample path (line 1)."}, 1},
        {"<region> default_path=x\n", {"\"default_path\" outside of <control> tag (line 1)."}, 1},
        {"<region> lokey=", {"Malformed parameter (line 1)."}, 1},
        {"\n\r\r\n<region>\nnot really=1", {"Malformed parameter (line 5)."}, 1},
    };

    for (auto& c : cases)
    {
        ReadSfz sfz (c.text);
        // Compares the whole list, so an extra, missing or reordered error fails too.
        EXPECT_EQ (sfz.sound->getErrors(), c.errors) << c.text;
        EXPECT_EQ (sfz.sound->getNumRegions(), c.regions) << c.text;
    }
}

TEST (SfzReader, UnsupportedOpcodesAreWarnedOncePerText)
{
    ReadSfz sfz ("<control> set_cc1=10 octave_offset=1\n"
                 "<region> set_cc1=10 cutoff=200 cutoff=300 loop_mode=loop_sustain loop_mode=loop_sustain sample=a.wav\n");

    // Repeats are judged by the warning's text: cutoff with two values warns once, while set_cc1
    // warns again outside control because the text differs. For loop_mode the value is part of the
    // text, as only that value is unsupported.
    EXPECT_EQ (sfz.sound->getWarnings(), juce::StringArray ({"unsupported opcode: set_cc1 (in <control>)", "unsupported opcode: octave_offset (in <control>)", "unsupported opcode: set_cc1", "unsupported opcode: cutoff", "unsupported opcode: loop_mode=loop_sustain"}));
    EXPECT_EQ (sfz.region (0).loop_mode, Region::use_sample_loop);
}

TEST (SfzReader, RegionsNamingOneFileShareItsSampleAndFailedSamplesAreReported)
{
    TemporaryFolder folder ("sfz-samples");
    SamplerTestSupport::WavOptions noLoops;
    noLoops.floatSamples = false;
    noLoops.sampleRate = 44100.0;
    SamplerTestSupport::writeWav (folder / "tone.wav", {SamplerTestSupport::sine (441.0, 44100.0, 4410)}, noLoops);
    SamplerTestSupport::WavOptions looped;
    looped.loopStart = 100;
    looped.loopEnd = 299;
    SamplerTestSupport::writeWav (folder / "looped.wav", {SamplerTestSupport::constant (0.5f, 1000)}, looped);
    folder.write ("set.sfz", "<region> sample=tone.wav\n<region> sample=tone.wav key=70\n<region> sample=looped.wav\n<region> sample=missing.wav\n");

    auto sound = SoundFontTestSupport::loadSound<Sound> (folder / "set.sfz");

    ASSERT_EQ (sound->getNumRegions(), 4);
    // Compares pointers: both regions must hold the very same sample object, although one has its
    // own key.
    EXPECT_EQ (sound->getRegion (0)->sample, sound->getRegion (1)->sample);
    auto* tone = sound->getRegion (0)->sample;
    ASSERT_NE (tone->buffer, nullptr);
    EXPECT_EQ (tone->sampleLength, 4410u);
    // The buffer is four samples longer than sampleLength, so the two lengths are not
    // interchangeable.
    EXPECT_EQ (tone->buffer->getNumSamples(), 4414);
    EXPECT_DOUBLE_EQ (tone->sampleRate, 44100.0);
    // Start and end both at 0 stand for a file without a loop.
    EXPECT_EQ (tone->loopStart, 0u);
    EXPECT_EQ (tone->loopEnd, 0u);

    auto* loopedSample = sound->getRegion (2)->sample;
    EXPECT_EQ (loopedSample->loopStart, 100u);
    EXPECT_EQ (loopedSample->loopEnd, 299u);

    // A region whose sample failed to load still counts and keeps its sample object, so code using
    // it must check the buffer for null.
    EXPECT_EQ (sound->getRegion (3)->sample->buffer, nullptr);
    EXPECT_EQ (sound->getErrors(), juce::StringArray ("Couldn't load sample \"missing.wav\""));
}

TEST (SfzReader, AnUnreadableFileIsReported)
{
    TemporaryFolder folder ("sfz-missing");
    auto sound = SoundFontTestSupport::loadSound<Sound> (folder / "nothing.sfz");
    // A failed read still returns a sound, with no regions and the full path in its error, whereas
    // a failed sample is reported by the name written in the text.
    EXPECT_EQ (sound->getErrors(), juce::StringArray ("Couldn't read \"" + (folder / "nothing.sfz").getFullPathName() + "\""));
    EXPECT_EQ (sound->getNumRegions(), 0);
}
