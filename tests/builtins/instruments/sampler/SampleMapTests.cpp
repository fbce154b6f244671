// Sample maps (the SFZ subset with its quirks), the sample-file formats, and
// the files a damaged or hostile set may hold.
#include "SamplerTestSupport.h"

#include "builtins/instruments/sampler/SampleMapParser.h"
#include "builtins/instruments/sampler/SampleSetLoader.h"
#include "core/PatchLimits.h"

#include "common/CommaLocale.h"

#include <gtest/gtest.h>

using namespace SamplerTestSupport;

namespace
{
// One sample map with its files in a folder of its own, loaded on the
// calling thread.
struct MapFolder
{
    TemporaryFolder root{"sampler-map"};
    juce::AudioFormatManager formats;

    // JUCE's basic formats do not include WavPack, so the .wv files in these tests cannot be read
    // through this registration alone.
    MapFolder() { formats.registerBasicFormats(); }

    // The bank lies one level below "Samples", the folder that load() passes as the sample folder.
    // A name may therefore climb out of the bank with one ".." and still be inside, while
    // "../../../outside.wav" ends up above the root.
    juce::File bank() const { return root / "Samples/Bank"; }

    // Writes the map and loads it at once, so the sample files have to be in place before the
    // call. The last argument is the cancel callback, and nullptr means that nothing can stop the
    // load.
    SampleSetLoader::Result load (const juce::String& text, const juce::String& fileName = "Set.sfz")
    {
        root.write ("Samples/Bank/" + fileName, text);
        return SampleSetLoader::load (bank(), fileName, root / "Samples", formats, nullptr);
    }

    // With the default 1001 frames the last frame has index 1000, so an end point of 1000 and a
    // loop fraction of 0.5 give round numbers. Each channel gets the same ramp.
    juce::File wav (const juce::String& name, int frames = 1001, int channels = 1)
    {
        Channels data ((size_t) channels, ramp (frames, 0.001f));
        return writeWav (bank().getChildFile (name), data);
    }
};

// The trailing line break has to go first, since fromLines would count the empty text after it as
// one more line. An empty string gives no lines, so a clean load counts as 0 errors.
juce::StringArray lines (const juce::String& errors)
{
    return juce::StringArray::fromLines (errors.trimEnd());
}
} // namespace

TEST (SampleMap, QuirksOfTheGrammar)
{
    struct Expected
    {
        // The root differs between two kinds of default. A map without any group header starts at
        // 64, while a region after a "<group>" that sets no root gets 60. The key range is 0 to
        // 127 in both cases.
        int minNote, maxNote, root;
        bool looping;
        float loopStart, loopEnd; // frames of a 1001-frame sample; -1: not looking
        // Start and end are frame indices, and the end is the last frame itself: 1000 for 1001
        // frames. Out-of-range opcodes come back to these limits, so offset=-3 gives 0 and end=1e9
        // gives 1000.
        float start = 0.0f, end = 1000.0f;
    };

    struct Case
    {
        const char* name;
        const char* map;
        // Holds the regions that load, in map order. A region whose file is not found adds to the
        // error count instead and has no entry here.
        std::vector<Expected> samples;
        int errors = 0;
    };

    // Opcodes act on values that stay in force from region to region. In the second case key=50
    // replaces the group's 36, 47 and 40 at once, and the next region still has 50 for all three.
    // In the third case the first region fails because its name is "a.wav lokey=60 hikey=62", yet
    // its keys 60 to 62 reach the second region. Loop fractions are taken from the end point: 0.5
    // x 1000 gives 500, and 1.0 counts as a fraction too, giving 1000 rather than frame 1.
    const Case cases[] = {
        {"keys carried over from a region to the next, up to a group",
         "<region> lokey=60 hikey=62 pitch_keycenter=61 sample=a.wav\n"
         "<region> sample=a.wav\n"
         "<group>\n"
         "<region> sample=a.wav\n",
         {{60, 62, 61, false, -1, -1}, {60, 62, 61, false, -1, -1}, {0, 127, 60, false, -1, -1}}},
        {"a group's keys, then key= (with its leading space) in a region",
         "<group> lokey=36 hikey=47 pitch_keycenter=40\n"
         "<region> key=50 sample=a.wav\n"
         "<region> sample=a.wav\n",
         {{50, 50, 50, false, -1, -1}, {50, 50, 50, false, -1, -1}}},
        {"opcodes after sample= belong to the name, and still count",
         "<region> sample=a.wav lokey=60 hikey=62\n"
         "<region> sample=a.wav\n",
         {{60, 62, 64, false, -1, -1}},
         1},
        {"loop_mode without one_shot loops the whole sample",
         "<region> loop_mode=no_loop sample=a.wav\n",
         {{0, 127, 64, true, 0, 1000}}},
        {"one_shot does not loop, unless loop_start follows",
         "<region> loop_mode=one_shot sample=a.wav\n"
         "<region> loop_mode=one_shot loop_start=100 sample=a.wav\n",
         {{0, 127, 64, false, -1, -1}, {0, 127, 64, true, 100, 1000}}},
        {"loop_end=0 ends looping after loop_start",
         "<region> loop_start=10 loop_end=0 sample=a.wav\n",
         {{0, 127, 64, false, -1, -1}}},
        {"loop points of at most 1 are fractions of the end point",
         "<region> loop_start=0.5 loop_end=1.0 sample=a.wav\n",
         {{0, 127, 64, true, 500, 1000}}},
        {"loop points beyond the sample are limited to it",
         "<region> loop_start=5000 loop_end=900000 offset=-3 end=1e9 sample=a.wav\n",
         {{0, 127, 64, true, 1000, 1000}}},
        {"offset and end",
         "<region> offset=100 end=800 sample=a.wav\n",
         {{0, 127, 64, false, -1, -1, 100, 800}}},
        {"a region whose lokey is above its hikey still loads",
         "<region> lokey=70 hikey=65 sample=a.wav\n",
         {{70, 65, 64, false, -1, -1}}},
        {"comments, other headers, lone opcodes and includes are ignored",
         "// a comment <region> sample=nothing.wav\n"
         "<control> default_octave=0\n"
         "lokey=10\n"
         "#include \"Set.sfz\"\n"
         "<region> sample=a.wav\n",
         {{0, 127, 64, false, -1, -1}}},
        {"default_path with backslashes and a trailing one; names ignore case; CRLF",
         "default_path=Sub\\Dir\\\r\n"
         "<region> sample=B.WAV\r\n"
         "<region> sample=..\\..\\a.wav\r\n",
         {{0, 127, 64, false, -1, -1}, {0, 127, 64, false, -1, -1}}},
        {"no region: nothing loads, nothing is reported",
         "<group> lokey=1\n",
         {}},
    };

    for (auto& c : cases)
    {
        // A new folder for each case, so that no map or sample of an earlier case can be found by
        // a later one.
        MapFolder folder;
        folder.wav ("a.wav");
        // The map asks for "Sub\Dir\" and "B.WAV", so on a file system that distinguishes case
        // this file is found only if the loader ignores case in folders as well as in file names.
        // The same case then climbs from this folder back to a.wav with "..\..\".
        folder.wav ("Sub/dir/b.wav");

        const auto result = folder.load (c.map);
        ASSERT_TRUE (result.opened) << c.name;
        ASSERT_NE (result.set, nullptr) << c.name;
        EXPECT_EQ (lines (result.errors).size(), c.errors) << c.name << ": " << result.errors;
        // An assertion rather than an expectation, because the loop below uses the loaded count to
        // index the expected list.
        ASSERT_EQ (result.set->getNumSamples(), (int) c.samples.size()) << c.name;

        for (int i = 0; i < result.set->getNumSamples(); ++i)
        {
            const auto& s = result.set->getSample (i);
            const auto& e = c.samples[(size_t) i];
            EXPECT_EQ (s.minNote, e.minNote) << c.name << ", sample " << i;
            EXPECT_EQ (s.maxNote, e.maxNote) << c.name << ", sample " << i;
            EXPECT_EQ (s.noteNumber, e.root) << c.name << ", sample " << i;
            EXPECT_EQ (s.isLooping, e.looping) << c.name << ", sample " << i;
            EXPECT_EQ (s.startPoint, e.start) << c.name << ", sample " << i;
            EXPECT_EQ (s.endPoint, e.end) << c.name << ", sample " << i;

            // For a sample that does not loop the loop points are left unchecked, as -1 marks them
            // as having no expected value.
            if (e.loopStart >= 0)
            {
                EXPECT_EQ (s.loopStartPoint, e.loopStart) << c.name << ", sample " << i;
                EXPECT_EQ (s.loopEndPoint, e.loopEnd) << c.name << ", sample " << i;
            }
        }
    }
}

TEST (SampleMap, TuneKeysAndTheKeyMap)
{
    MapFolder folder;
    folder.wav ("a.wav");

    // A tune of 100 cents divides the root's frequency by 2^(100/1200): 261.63 Hz for key 60
    // becomes 246.94 Hz. A lower root frequency makes each key play the sample faster, hence
    // higher. The ranges overlap on purpose: the first region covers keys 58 and 59, the second 59
    // alone.
    const auto result = folder.load ("<region> pitch_keycenter=60 tune=100 lokey=58 hikey=59 sample=a.wav\n"
                                     "<region> key=59 lovel=64 sample=a.wav\n");
    ASSERT_NE (result.set, nullptr);

    // A semitone higher on every key: the frequency of key 59.
    EXPECT_NEAR (result.set->getSample (0).noteFrequency, 246.94f, 0.01f);

    // Key map entries list their samples in load order; one file is
    // decoded once for both.
    EXPECT_EQ (result.set->getKeyMapEntry (58).size(), 1u);
    ASSERT_EQ (result.set->getKeyMapEntry (59).size(), 2u);
    EXPECT_EQ (result.set->getKeyMapEntry (59)[0], &result.set->getSample (0));
    // Key 60 is the first region's root but lies outside its range of 58 to 59. The root sets the
    // pitch and puts no sample on its key.
    EXPECT_EQ (result.set->getKeyMapEntry (60).size(), 0u);
    // Compares the pointers, not the audio: both samples have to share one decoded buffer.
    EXPECT_EQ (result.set->getSample (0).samples, result.set->getSample (1).samples);
    // One root per loaded sample, in load order: 60 from pitch_keycenter, 59 from key=.
    EXPECT_EQ (result.noteNumbers, (std::vector<int>{60, 59}));
}

TEST (SampleMap, LongLinesAreReadInPiecesOfAtMost999Bytes)
{
    // The sample name of this region lies in the line's second piece, which
    // is not a region line of its own: the region has no name.
    const auto map = "<region> lokey=5" + std::string (1200, ' ') + "sample=a.wav\n<region> sample=b.wav\n";
    // The text before the spaces is 16 bytes, so the first 999 bytes end among the 1200 spaces and
    // "sample=" starts at byte 1216. The parser works on memory alone, so neither sample file has
    // to exist.
    const auto result = SampleMapParser::parse (map.data(), map.size());

    ASSERT_EQ (result.regions.size(), 2u);
    EXPECT_EQ (result.regions[0].sampleName, "");
    EXPECT_EQ (result.regions[0].lineNumber, 1);
    EXPECT_EQ (result.regions[1].sampleName, "b.wav");
    EXPECT_EQ (result.regions[1].lineNumber, 2);
    // The lokey in the first piece took effect although its region has no name, and it carries
    // over to the next region.
    EXPECT_EQ (result.regions[1].descriptor.minNote, 5);
}

TEST (SampleMap, ValuesAreReadAsTheirLeadingNumber)
{
    // The integer reading stops at the point or the exponent, so "+3.75e2 rest" is 3 as an integer
    // and 375 as a number. An exponent without digits is dropped, and text without a number gives
    // 0. Values too large are limited, to the largest int and to 1.0e30, so that "1e999" does not
    // become infinite.
    const std::tuple<const char*, int, float> cases[] = {
        {"42", 42, 42.0f},
        {"  -7x", -7, -7.0f},
        {"+3.75e2 rest", 3, 375.0f},
        {"1e", 1, 1.0f},
        {"abc", 0, 0.0f},
        {".5", 0, 0.5f},
        {"99999999999999", std::numeric_limits<int>::max(), 1.0e14f},
        {"1e999", 1, 1.0e30f},
    };

    // The same whatever locale the host set: a comma one too.
    inCAndCommaLocales ([&]
                        {
                            // Under a comma locale the C library's own number functions stop at a
                            // point: "+3.75e2" would read as 3 and ".5" as 0. A parser that relied
                            // on them would pass in the C locale and fail here.
                            for (auto& [text, integer, number] : cases)
                            {
                                EXPECT_EQ (SampleMapParser::readInteger (text, 0), integer) << text;
                                EXPECT_FLOAT_EQ (SampleMapParser::readNumber (text, 0), number) << text;
                            } });
}

TEST (SampleMap, EveryFormatLoadsTheSameAudio)
{
    MapFolder folder;
    // The two channels differ in frequency and level, so swapped channels or a mix down to mono
    // would fail the comparison.
    const auto left = sine (441.0, 44100.0, 4410, 0.5f);
    const auto right = sine (882.0, 44100.0, 4410, 0.25f);

    writeWav (folder.bank().getChildFile ("float.wav"), {left, right}, {44100.0});
    writeWav (folder.bank().getChildFile ("pcm.wav"), {left, right}, {44100.0, false});
    writeFlac (folder.bank().getChildFile ("lossless.flac"), {left, right}, 44100.0);
    writeOgg (folder.bank().getChildFile ("lossy.ogg"), {left, right}, 44100.0);
    writeWavPack (folder.bank().getChildFile ("int.wv"), {left, right}, 44100.0, false);
    writeWavPack (folder.bank().getChildFile ("float.wv"), {left, right}, 44100.0, true);

    // The order of the regions has to match the tolerances below, which are looked up by sample
    // index.
    const auto result = folder.load ("<region> sample=float.wav\n"
                                     "<region> sample=pcm.wav\n"
                                     "<region> sample=lossless.flac\n"
                                     "<region> sample=lossy.ogg\n"
                                     "<region> sample=int.wv\n"
                                     "<region> sample=float.wv\n"
                                     // named as a WAV, found as its WavPack version
                                     "<region> sample=int.wav\n");
    ASSERT_NE (result.set, nullptr);
    EXPECT_TRUE (result.errors.isEmpty()) << result.errors;
    ASSERT_EQ (result.set->getNumSamples(), 7);

    // Zero for the two float files, which have to come back bit for bit. The integer files may be
    // off by their rounding, and Ogg Vorbis is lossy and needs far more room. The last entry
    // repeats that of int.wv, since it is the same file under another name.
    const float tolerance[] = {0.0f, 1.0e-4f, 1.0e-6f, 0.05f, 1.0e-4f, 0.0f, 1.0e-4f};

    for (int i = 0; i < 7; ++i)
    {
        const auto& s = result.set->getSample (i);
        EXPECT_EQ (s.sampleRate, 44100.0f) << i;
        EXPECT_EQ (s.channelCount, 2) << i;
        // At least, not exactly, 4410: a decoder may deliver some frames more. The right channel
        // is therefore found through frameCount and not through 4410.
        ASSERT_GE (s.frameCount, 4410) << i;

        for (int f = 0; f < 4410; ++f)
        {
            ASSERT_NEAR (s.samples[f], left[(size_t) f], tolerance[i]) << "sample " << i << " frame " << f;
            // The channels lie one after the other in a single buffer and are not interleaved, so
            // frame f of the second channel is at frameCount + f.
            ASSERT_NEAR (s.samples[s.frameCount + f], right[(size_t) f], tolerance[i]) << "sample " << i << " frame " << f;
        }
    }
}

TEST (SampleMap, AWavFilesOwnLoopPlaysOnlyWithTriggerAttackAndNoLoopOpcodes)
{
    MapFolder folder;
    writeWav (folder.bank().getChildFile ("looped.wav"), {ramp (2000, 0.0005f)}, {48000.0, true, 300, 1500});

    // The second region shows that trigger=attack does not carry over as the keys do: it follows a
    // region that has it and still must not loop. The third has both, and there the map's points
    // 10 and 20 win over the file's 300 and 1500.
    const auto result = folder.load ("<region> trigger=attack sample=looped.wav\n"
                                     "<region> sample=looped.wav\n"
                                     "<region> trigger=attack loop_start=10 loop_end=20 sample=looped.wav\n");
    ASSERT_NE (result.set, nullptr);
    const auto& own = result.set->getSample (0);
    EXPECT_TRUE (own.isLooping);
    EXPECT_EQ (own.loopStartPoint, 300.0f);
    EXPECT_EQ (own.loopEndPoint, 1500.0f);
    EXPECT_FALSE (result.set->getSample (1).isLooping);
    EXPECT_EQ (result.set->getSample (2).loopStartPoint, 10.0f);
    EXPECT_EQ (result.set->getSample (2).loopEndPoint, 20.0f);
}

TEST (SampleMap, HostileFilesNeverCrashHangOrAllocateBeyondWhatTheyHold)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& bank)> write;
        const char* map;
        const char* error; // the start of the error line; "" when it loads cleanly
        int samples;
        // An upper bound on the decoded frames, for the cases whose header promises more than the
        // file holds. The default sets no bound.
        int maxFrames = std::numeric_limits<int>::max();
    };

    const auto tone = ramp (1000, 0.001f);

    // Writes 5000 random bytes as fileName.
    auto noiseFile = [] (const char* fileName, int seed)
    {
        // Captured by value, because the returned function runs long after noiseFile has returned.
        // The fixed seed gives the same bytes on each run.
        return [fileName, seed] (const juce::File& bank)
        {
            juce::MemoryBlock noise (5000);
            juce::Random (seed).fillBitsRandomly (noise.getData(), noise.getSize());
            bank.getChildFile (fileName).replaceWithData (noise.getData(), noise.getSize());
        };
    };

    // The bounds follow from the 1000-frame tone written as 4-byte floats. Cutting 2000 bytes
    // takes 500 frames away and leaves 500, under the limit of 520. The data chunk that claims 4
    // GB would be about a billion frames, but its file holds 1000, under the limit of 1100.
    const Case cases[] = {
        {"a WAV cut short in its data plays what it has",
         [&] (const juce::File& bank)
         {
             auto wav = makeWav ({tone});
             bank.getChildFile ("cut.wav").replaceWithData (wav.getData(), wav.getSize() - 2000);
         },
         "<region> sample=cut.wav\n",
         "",
         1,
         520},
        {"a data chunk claiming 4 GB",
         [&] (const juce::File& bank)
         {
             WavOptions options;
             options.declaredDataBytes = 0xfffffff0LL;
             writeWav (bank.getChildFile ("huge.wav"), {tone}, options);
         },
         "<region> sample=huge.wav\n",
         "",
         1,
         1100},
        {"a chunk claiming more bytes than the file holds",
         [&] (const juce::File& bank)
         {
             WavOptions options;
             // The chunk really holds 64 bytes but declares almost 2 GB. Unlike an overlong data
             // chunk, which is limited to what is there, this one makes the load of the sample
             // fail with an error.
             options.extraChunks.push_back ({"smpl", juce::MemoryBlock (64, true), 0x7ffffff0LL});
             writeWav (bank.getChildFile ("chunk.wav"), {tone}, options);
         },
         "<region> sample=chunk.wav\n",
         "Error loading: ",
         0},
        {"random bytes named .wav", noiseFile ("noise.wav", 3), "<region> sample=noise.wav\n", "Error loading: ", 0},
        {"an empty file", [] (const juce::File& bank)
         { bank.getChildFile ("empty.wav").create(); },
         "<region> sample=empty.wav\n",
         "Error loading: ",
         0},
        {"random bytes named .wv", noiseFile ("noise.wv", 4), "<region> sample=noise.wav\n", "Error loading: ", 0},
        {"a missing sample", [] (const juce::File&) {}, "<region> sample=missing.wav\n", "No such file: ", 0},
        {"a path out of the sample folder", [] (const juce::File&) {}, "<region> sample=../../../../../../etc/passwd\n", "Not inside the sample folder: ", 0},
        {"a drive path of another system", [] (const juce::File&) {}, "<region> sample=C:\\Samples\\a.wav\n", "No such file: ", 0},
        {"a map that includes itself (includes are not part of the format)",
         [&] (const juce::File& bank)
         { writeWav (bank.getChildFile ("a.wav"), {tone}); },
         "#include \"Set.sfz\"\n<region> sample=a.wav\n#include \"Set.sfz\"\n",
         "",
         1},
        {"a sample with NaN and infinite values",
         [&] (const juce::File& bank)
         {
             // The file counts as a good one and loads without an error, but the loop at the end
             // of the test demands finite values, so the loader has to replace the NaN and the
             // infinity.
             std::vector<float> bad{0.5f, std::nanf (""), std::numeric_limits<float>::infinity(), -0.5f};
             writeWav (bank.getChildFile ("bad.wav"), {bad});
         },
         "<region> sample=bad.wav\n",
         "",
         1},
    };

    for (auto& c : cases)
    {
        MapFolder folder;
        // The case's function writes straight into the bank, before load() would create the folder
        // by writing the map there.
        folder.bank().createDirectory();
        c.write (folder.bank());

        const auto result = folder.load (c.map);
        // Even when its one sample fails, a map that could be opened gives a set, which is then
        // empty. A null set is kept for maps that cannot be opened and for cancelled loads.
        ASSERT_NE (result.set, nullptr) << c.name;
        EXPECT_EQ (result.set->getNumSamples(), c.samples) << c.name;

        if (juce::String (c.error).isEmpty())
        {
            EXPECT_TRUE (result.errors.isEmpty()) << c.name << ": " << result.errors;
        }
        else
        {
            ASSERT_EQ (lines (result.errors).size(), 1) << c.name << ": " << result.errors;
            EXPECT_TRUE (result.errors.startsWith (c.error)) << c.name << ": " << result.errors;
            EXPECT_TRUE (result.errors.contains ("(Set.sfz, line ")) << c.name << ": " << result.errors;
        }

        for (int i = 0; i < result.set->getNumSamples(); ++i)
        {
            const auto& s = result.set->getSample (i);
            EXPECT_LE (s.frameCount, c.maxFrames) << c.name;

            // Runs over the channels in one go, as they follow each other in the buffer.
            for (int f = 0; f < s.frameCount * s.channelCount; ++f)
                ASSERT_TRUE (std::isfinite (s.samples[f])) << c.name;
        }
    }
}

TEST (SampleMap, ErrorsNameTheFileAndLineAndTheRestLoads)
{
    MapFolder folder;
    folder.wav ("a.wav");

    const auto result = folder.load ("// two good regions around two bad ones\n"
                                     "<region> key=60 sample=a.wav\n"
                                     "<region> key=61 sample=gone.wav\n"
                                     "\n"
                                     "<region> key=62 sample=a.wav\n"
                                     "<region> key=63 sample=../../../outside.wav\n");
    ASSERT_NE (result.set, nullptr);
    EXPECT_EQ (result.set->getNumSamples(), 2);

    const auto errors = lines (result.errors);
    ASSERT_EQ (errors.size(), 2);
    EXPECT_EQ (errors[0], "No such file: " + folder.bank().getChildFile ("gone.wav").getFullPathName() + " (Set.sfz, line 3)");
    EXPECT_TRUE (errors[1].startsWith ("Not inside the sample folder: ")) << errors[1];
    EXPECT_TRUE (errors[1].endsWith (" (Set.sfz, line 6)")) << errors[1];
}

TEST (SampleMap, AMissingNameSaysWhatTheMapsLineRuleMadeOfIt)
{
    // "sample=" takes the rest of its line: what was written after it is part
    // of the name, and the error says so; a name with "=" in it that is no
    // opcode's, or a file that is there, says nothing of the kind.
    struct Case
    {
        const char* map;
        const char* error; // the whole line, with the bank's path as "<bank>"
    };

    const juce::String rule (": \"sample=\" takes the rest of its line, so it comes last on the region's line");

    // The hint depends on what stands before a "=" in the name. "lokey" and "pitch_keycenter" are
    // opcodes, after a space or a tab alike, and bring it up. The "x" in "x=y.wav" is none, and in
    // "a =b.wav" nothing stands directly before the sign.
    const Case cases[] = {
        {"<region> sample=a.wav lokey=60 hikey=62\n", "No such file: <bank>/a.wav lokey=60 hikey=62 (Set.sfz, line 1)<rule>"},
        {"<region> sample=piano/C4.wav\tpitch_keycenter=60\n", "No such file: <bank>/piano/C4.wav\tpitch_keycenter=60 (Set.sfz, line 1)<rule>"},
        {"<region> sample=missing.wav\n", "No such file: <bank>/missing.wav (Set.sfz, line 1)"},
        {"<region> sample=a =b.wav\n", "No such file: <bank>/a =b.wav (Set.sfz, line 1)"},
        {"<region> sample=x=y.wav\n", "No such file: <bank>/x=y.wav (Set.sfz, line 1)"},
        {"<region> sample=a.wav\n", ""},
        {"<region> sample=odd name=1.wav\n", ""},
        // Opcodes on lines of their own, as other SFZ players read them: the
        // region line names nothing.
        {"// a comment\n<region>\nsample=a.wav\n", "No sample named (Set.sfz, line 2): a region's opcodes, \"sample=\" last, stand on the line of its \"<region>\""},
    };

    for (const auto& c : cases)
    {
        MapFolder folder;
        folder.wav ("a.wav");
        folder.wav ("odd name=1.wav");

        const auto result = folder.load (c.map);
        ASSERT_NE (result.set, nullptr) << c.map;
        // The bank's path is new for each case, so the placeholders can be filled in only once the
        // folder exists.
        const auto expected = juce::String (c.error).replace ("<bank>", folder.bank().getFullPathName()).replace ("<rule>", rule);
        EXPECT_EQ (result.errors.trimEnd(), expected) << c.map;
        // Each map has one region, so it either loads one sample without a message or loads none
        // and reports one.
        EXPECT_EQ (result.set->getNumSamples(), expected.isEmpty() ? 1 : 0) << c.map;
    }
}

TEST (SampleMap, TooManyRegionsStopAtTheLimit)
{
    juce::MemoryOutputStream map;

    for (int i = 0; i < PatchLimits::maxSampleMapRegions + 10; ++i)
        map << "<region> sample=a.wav\n";

    // The size is passed along because the stream's data is handed over as plain bytes, without
    // relying on a closing zero.
    const auto result = SampleMapParser::parse (static_cast<const char*> (map.getData()), map.getDataSize());
    EXPECT_EQ ((int) result.regions.size(), PatchLimits::maxSampleMapRegions);
    // Ten regions are too many, yet there is one error: parsing ends at the first one beyond the
    // limit. With one region per line, that is line maxSampleMapRegions + 1.
    ASSERT_EQ (result.errors.size(), 1);
    EXPECT_TRUE (result.errors[0].contains ("line " + juce::String (PatchLimits::maxSampleMapRegions + 1))) << result.errors[0];
}

TEST (SampleMap, AMapThatCannotBeOpenedLoadsNothing)
{
    MapFolder folder;
    const auto result = SampleSetLoader::load (folder.bank(), "Missing.sfz", {}, folder.formats, nullptr);
    EXPECT_FALSE (result.opened);
    EXPECT_EQ (result.set, nullptr);
}

TEST (SampleMap, ACancelledLoadStopsAndLeavesNothing)
{
    MapFolder folder;
    writeWav (folder.bank().getChildFile ("long.wav"), {constant (0.1f, 200000)});

    // Written by hand instead of through MapFolder::load(), which passes no cancel callback.
    folder.root.write ("Samples/Bank/Set.sfz", "<region> sample=long.wav\n<region> sample=long.wav\n");
    int asked = 0;
    // Answers no three times and yes from the fourth question on, so the load is already under way
    // when it is stopped.
    const auto cancelled = SampleSetLoader::load (folder.bank(), "Set.sfz", {}, folder.formats, [&asked]
                                                  { return ++asked > 3; });
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_EQ (cancelled.set, nullptr);
    // The yes comes at question 4, which leaves room for a single further question while the load
    // unwinds. Reading on through the 200000 frames would ask more often.
    EXPECT_LE (asked, 5) << "stops at the next block of frames";
}
