// VST 2 program and bank data: what the reader takes out of records made
// here byte by byte and by the writers, and the damaged or hostile records it
// refuses with a message.
#include "hosting/FxpFile.h"

#include "common/ThreadTimes.h"
#include "common/Vst2Banks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
using Bytes = juce::MemoryBlock;

const FxpFile::Identity who{0x5a616d45, 3};

void putInt (Bytes& data, size_t offset, int32_t value)
{
    auto* p = static_cast<juce::uint8*> (data.getData()) + offset;
    const auto bits = (juce::uint32) value;
    p[0] = (juce::uint8) (bits >> 24);
    p[1] = (juce::uint8) (bits >> 16);
    p[2] = (juce::uint8) (bits >> 8);
    p[3] = (juce::uint8) bits;
}

void putCode (Bytes& data, size_t offset, const char* code)
{
    std::memcpy (static_cast<char*> (data.getData()) + offset, code, 4);
}

Bytes truncated (Bytes data, size_t size)
{
    data.setSize (size);
    return data;
}

FxpFile::Program program (const juce::String& name, std::initializer_list<float> values)
{
    return {name, juce::Array<float> (values)};
}

Bytes threeProgramBank()
{
    return FxpFile::writeBank (who, 0, {program ("First", {0.1f, 0.2f, 0.3f, 0.4f}), program ("Second", {0.5f, 0.6f, 0.7f, 0.8f}), program ("Third", {0.9f, 1.0f, 0.0f, 0.25f})});
}
} // namespace

TEST (FxpFile, ReadsWhatTheWritersWriteInAllFourForms)
{
    const auto single = FxpFile::writeProgram (who, program ("Warm Pad", {0.0f, 0.25f, 1.0f}));
    ASSERT_EQ (single.getSize(), 56u + 12u);
    EXPECT_EQ (std::memcmp (single.getData(), "CcnK", 4), 0);
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (static_cast<const char*> (single.getData()) + 4), 56u + 12u - 8u) << "byte size of the rest, big-endian";
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (static_cast<const char*> (single.getData()) + 16), (juce::uint32) who.uniqueId);

    FxpFile a;
    ASSERT_TRUE (a.parse (single.getData(), single.getSize())) << a.error;
    EXPECT_EQ (a.programName, "Warm Pad");
    EXPECT_EQ (a.parameters, juce::Array<float> ({0.0f, 0.25f, 1.0f}));
    EXPECT_TRUE (a.chunk.isEmpty());

    const Bytes state ("opaque state", 12);
    const auto chunkProgram = FxpFile::writeChunkProgram (who, 4, "Chunky", state);
    FxpFile b;
    ASSERT_TRUE (b.parse (chunkProgram.getData(), chunkProgram.getSize())) << b.error;
    EXPECT_EQ (b.chunk, state);
    EXPECT_EQ (b.programName, "Chunky");
    EXPECT_TRUE (b.parameters.isEmpty());

    const auto chunkBank = FxpFile::writeChunkBank (who, 4, 2, state);
    ASSERT_EQ (chunkBank.getSize(), 160u + 12u);
    FxpFile c;
    c.programName = "untouched";
    ASSERT_TRUE (c.parse (chunkBank.getData(), chunkBank.getSize())) << c.error;
    EXPECT_EQ (c.chunk, state);
    EXPECT_EQ (c.programName, "untouched") << "a chunk bank has no program name";

    // Three programs of four values: the record ends with the first one.
    const auto bank = threeProgramBank();
    ASSERT_EQ (bank.getSize(), 156u + 3u * (56u + 16u));
    FxpFile d;
    ASSERT_TRUE (d.parse (bank.getData(), bank.getSize())) << d.error;
    EXPECT_EQ (d.programName, "First");
    EXPECT_EQ (d.parameters, juce::Array<float> ({0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST (FxpFile, EdgeCasesOfTheLayout)
{
    // A program of no values: 56 bytes give its name and nothing else.
    const auto empty = FxpFile::writeProgram (who, program ("Nothing", {}));
    ASSERT_EQ (empty.getSize(), 56u);
    FxpFile a;
    ASSERT_TRUE (a.parse (empty.getData(), empty.getSize())) << a.error;
    EXPECT_EQ (a.programName, "Nothing");
    EXPECT_TRUE (a.parameters.isEmpty());

    // Codes stored in reversed byte order read the same.
    auto reversed = FxpFile::writeProgram (who, program ("Swapped", {0.5f}));
    putCode (reversed, 0, "KncC");
    putCode (reversed, 8, "kCxF");
    FxpFile b;
    ASSERT_TRUE (b.parse (reversed.getData(), reversed.getSize())) << b.error;
    EXPECT_EQ (b.programName, "Swapped");
    EXPECT_EQ (b.parameters, juce::Array<float> ({0.5f}));

    // A name filling its whole field, and one that is not UTF-8.
    auto longName = FxpFile::writeProgram (who, program ("", {}));
    std::memset (static_cast<char*> (longName.getData()) + 28, 'x', 28);
    FxpFile d;
    ASSERT_TRUE (d.parse (longName.getData(), longName.getSize()));
    EXPECT_EQ (d.programName, juce::String::repeatedString ("x", 28));

    auto latin = FxpFile::writeProgram (who, program ("Caf", {}));
    static_cast<juce::uint8*> (latin.getData())[31] = 0xe9;
    FxpFile e;
    ASSERT_TRUE (e.parse (latin.getData(), latin.getSize()));
    EXPECT_EQ (e.programName, juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9")));

    // A value that is no number reaches no plug-in.
    auto nan = FxpFile::writeProgram (who, program ("NaN", {0.5f, std::numeric_limits<float>::quiet_NaN()}));
    FxpFile f;
    ASSERT_TRUE (f.parse (nan.getData(), nan.getSize()));
    EXPECT_EQ (f.parameters, juce::Array<float> ({0.5f, 0.0f}));

    // Names longer than the field are cut, keeping its NUL.
    const auto cut = FxpFile::writeProgram (who, program (juce::String::repeatedString ("y", 40), {}));
    FxpFile g;
    ASSERT_TRUE (g.parse (cut.getData(), cut.getSize()));
    EXPECT_EQ (g.programName, juce::String::repeatedString ("y", 27));
}

TEST (FxpFile, RefusesDamagedAndHostileDataWithAMessage)
{
    const auto single = FxpFile::writeProgram (who, program ("P", {0.1f, 0.2f, 0.3f, 0.4f}));
    const auto chunkProgram = FxpFile::writeChunkProgram (who, 1, "C", Bytes ("0123456789", 10));
    const auto chunkBank = FxpFile::writeChunkBank (who, 1, 0, Bytes ("0123456789", 10));
    const auto bank = threeProgramBank();

    const auto with = [] (Bytes data, std::function<void (Bytes&)> change)
    {
        change (data);
        return data;
    };

    const struct
    {
        const char* what;
        Bytes data;
        const char* message;
    } cases[] = {
        {"nothing", Bytes(), "too short"},
        {"27 bytes", truncated (single, 27), "too short"},
        {"wrong magic", with (single, [] (Bytes& d)
                              { putCode (d, 0, "RIFF"); }),
         "CcnK"},
        {"unknown kind", with (single, [] (Bytes& d)
                               { putCode (d, 8, "FxZz"); }),
         "Unknown"},
        {"format version 2", with (bank, [] (Bytes& d)
                                   { putInt (d, 12, 2); }),
         "version 2"},
        {"program header cut", truncated (single, 55), "shorter than its header"},
        {"last value cut", truncated (single, single.getSize() - 1), "parameter count 4"},
        {"huge parameter count", with (single, [] (Bytes& d)
                                       { putInt (d, 24, std::numeric_limits<int32_t>::max()); }),
         "parameter count 2147483647"},
        {"negative parameter count", with (single, [] (Bytes& d)
                                           { putInt (d, 24, -5); }),
         "parameter count -5"},
        {"chunk program before its size", truncated (chunkProgram, 58), "before its chunk size"},
        {"chunk larger than the file", truncated (chunkProgram, chunkProgram.getSize() - 1), "chunk size 10"},
        {"huge chunk size", with (chunkProgram, [] (Bytes& d)
                                  { putInt (d, 56, std::numeric_limits<int32_t>::max()); }),
         "chunk size 2147483647"},
        {"negative chunk size", with (chunkBank, [] (Bytes& d)
                                      { putInt (d, 156, -1); }),
         "chunk size -1"},
        {"chunk bank cut", truncated (chunkBank, 157), "before its chunk size"},
        {"bank without programs", truncated (bank, 156), "before its first program"},
        {"bank's last program cut", truncated (bank, bank.getSize() - 4), "Program 3 of 3"},
        {"huge program count", with (bank, [] (Bytes& d)
                                     { putInt (d, 24, std::numeric_limits<int32_t>::max()); }),
         "Program 4 of 2147483647"},
        // A bank of no programs, or of fewer than none, gives a plug-in
        // nothing: it was taken, and the plug-in left as it was unsaid.
        {"program count -1", with (bank, [] (Bytes& d)
                                   { putInt (d, 24, -1); }),
         "The bank's program count -1 is negative"},
        {"program count INT_MIN", with (bank, [] (Bytes& d)
                                        { putInt (d, 24, std::numeric_limits<int32_t>::min()); }),
         "The bank's program count -2147483648 is negative"},
        {"program count 0", with (bank, [] (Bytes& d)
                                  { putInt (d, 24, 0); }),
         "The bank holds no programs"},
        {"negative count in the first program", with (bank, [] (Bytes& d)
                                                      { putInt (d, 156 + 24, -14); }),
         "negative parameter count"},
        {"a later program of another kind", with (bank, [] (Bytes& d)
                                                  { putCode (d, 156 + 72 + 8, "FPCh"); }),
         "Program 2 of 3"},
        {"first program's magic broken", with (bank, [] (Bytes& d)
                                               { putCode (d, 156, "xxxx"); }),
         "first program"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FxpFile file;
        EXPECT_FALSE (file.parse (c.data.getData(), c.data.getSize()));
        EXPECT_TRUE (file.error.contains (c.message)) << file.error;

        // The copy for the framework's hosting is refused for the same reason.
        juce::String error;
        EXPECT_TRUE (FxpFile::makeSafeForHost (c.data, error).isEmpty());
        EXPECT_EQ (error, file.error);
    }
}

// The framework finds the program the plug-in is on by its index and reads
// it whenever it starts inside the data: the copy ends right after the last
// program, whatever the plug-in is on, so one beyond the bank is never read
// (and no room is made for it: zeros up to it cost the stride, which comes
// from outside, times the program number).
TEST (FxpFile, TheHostCopyEndsEveryNameAndEndsAfterTheLastProgram)
{
    auto bank = threeProgramBank();

    for (int i = 0; i < 3; ++i)
        std::memset (static_cast<char*> (bank.getData()) + 156 + (size_t) i * 72 + 28, 'n', 28);

    // Bytes after the last program, as a program 4 would begin.
    bank.append (FxpFile::writeProgram (who, program ("Beyond", {0.5f, 0.5f, 0.5f, 0.5f})).getData(), 72);

    juce::String error;
    const auto copy = FxpFile::makeSafeForHost (bank, error);
    ASSERT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (copy.getSize(), 156u + 3u * 72u);

    const auto* bytes = static_cast<const juce::uint8*> (copy.getData());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (bytes[156 + (size_t) i * 72 + 55], 0) << i;

    FxpFile file;
    ASSERT_TRUE (file.parse (copy.getData(), copy.getSize()));
    EXPECT_EQ (file.programName, juce::String::repeatedString ("n", 27));
}

// The programs of a bank lie at the first one's size, where the framework's
// loader finds them too. Programs that overlap (the first declaring none,
// each later one as many as the rest of the data holds) fit the data, so
// they were accepted and each was read over all the later ones: the square
// of the bank's size (a megabyte took 3.6 s here and as long again in the
// framework). Any program whose count differs from the first one's is
// refused, by number, before its values are read; the time against a plain
// bank of the same size stays flat from 64 KB to 1 MB.
TEST (FxpFile, ProgramsThatOverlapOrDisagreeOnTheirCountAreRefusedByNumber)
{
    for (size_t size = 64 * 1024; size <= 1024 * 1024; size *= 2)
    {
        SCOPED_TRACE (juce::String ((juce::int64) size / 1024) + " KB");
        const auto overlapping = Vst2Banks::overlapping (size);
        const auto plain = Vst2Banks::plain (size);
        const auto numPrograms = (juce::int64) ((size - 156) / 56);

        FxpFile file;
        ASSERT_TRUE (file.parse (plain.getData(), plain.getSize())) << file.error;
        EXPECT_FALSE (file.parse (overlapping.getData(), overlapping.getSize()));
        EXPECT_EQ (file.error, "Program 2 of " + juce::String (numPrograms) + " declares " + juce::String ((juce::int64) (size - 156 - 112) / 4) + " parameters where the bank's first program has 0");

        juce::String error;
        EXPECT_TRUE (FxpFile::makeSafeForHost (overlapping, error).isEmpty());
        EXPECT_EQ (error, file.error);

        const auto plainSeconds = ThreadTimes::quickest (3, [&]
                                                         { FxpFile().parse (plain.getData(), plain.getSize()); });
        const auto overlappingSeconds = ThreadTimes::quickest (3, [&]
                                                               { FxpFile().parse (overlapping.getData(), overlapping.getSize()); });
        EXPECT_LT (overlappingSeconds, 4.0 * plainSeconds + 1.0e-3) << overlappingSeconds << " s against " << plainSeconds << " s";
    }

    // A later program that declares fewer, or a first one that declares more
    // than the later ones: every program is read at the first one's size.
    const auto fewer = Vst2Banks::bank (156 + 3 * 72, 3, 72, [] (int i)
                                        { return i == 2 ? 3 : 4; });
    const auto more = Vst2Banks::bank (156 + 3 * 72, 3, 72, [] (int i)
                                       { return i == 0 ? 4 : 0; });

    for (const auto& [bank, message] : {std::pair{fewer, "Program 3 of 3 declares 3 parameters where the bank's first program has 4"},
                                        std::pair{more, "Program 2 of 3 declares 0 parameters where the bank's first program has 4"}})
    {
        FxpFile file;
        EXPECT_FALSE (file.parse (bank.getData(), bank.getSize()));
        EXPECT_EQ (file.error, message);
    }
}

TEST (FxpFile, ReadXmlChunkUnwrapsBinaryXmlAndNothingElse)
{
    juce::XmlElement state ("PlexaState");
    state.setAttribute ("layers", 3);
    Bytes binary;
    juce::AudioProcessor::copyXmlToBinary (state, binary);

    FxpFile a;
    auto xml = a.readXmlChunk (FxpFile::writeChunkProgram (who, 1, "Patch", binary));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->isEquivalentTo (&state, false));

    FxpFile b;
    EXPECT_EQ (b.readXmlChunk (FxpFile::writeChunkProgram (who, 1, "Patch", Bytes ("not xml", 7))), nullptr);
    FxpFile c;
    EXPECT_EQ (c.readXmlChunk (FxpFile::writeProgram (who, program ("Values", {0.5f}))), nullptr) << "parameter values are no chunk";
    FxpFile d;
    EXPECT_EQ (d.readXmlChunk (truncated (FxpFile::writeChunkProgram (who, 1, "Patch", binary), 70)), nullptr);
}
