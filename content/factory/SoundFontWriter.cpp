/*
 * Builds a SoundFont in memory and puts it on disk in one step. write first joins all samples into
 * one run of 16-bit frames and notes where each begins, then fills nine record tables that refer
 * to one another by index. Last it wraps the bodies from the inside out with list and appendChunk,
 * because a chunk's size stands before its body. The indices are counted by hand beside the
 * records, so a generator added to a zone needs the matching change in the running count.
 */
#include "SoundFontWriter.h"

#include <cmath>
#include <cstring>

namespace SoundFontWriter
{
namespace
{
// The generators the file uses, by their numbers in the format.
enum Generator : std::uint16_t
{
    attackVolEnv = 34,
    releaseVolEnv = 38,
    instrumentId = 41,
    keyRange = 43,
    sampleId = 53,
    sampleModes = 54,
    overridingRootKey = 58
};

// The format asks for 46 zero frames after each sample.
constexpr int paddingFrames = 46;

// Collects one chunk's body, little-endian as juce::OutputStream writes it. Each value is cut to
// its field's width, so a negative amount goes out as two's complement: -3986 is stored as 61550.
class Chunks
{
public:
    void u8 (int value) { out.writeByte ((char) (std::uint8_t) value); }
    void u16 (int value) { out.writeShort ((short) (std::uint16_t) value); }
    void u32 (std::uint32_t value) { out.writeInt ((int) value); }

    // A name in a fixed field of length bytes, zero-filled.
    void name (const juce::String& text, int length)
    {
        const auto bytes = text.substring (0, length - 1).toRawUTF8();
        const auto size = (int) std::strlen (bytes);
        out.write (bytes, (size_t) size);
        for (int i = size; i < length; ++i)
            u8 (0);
    }

    juce::MemoryOutputStream out;
};

// The size field holds the body's own length; the byte that pads an odd body is not counted. A
// 5-byte body gives size 5 and takes 14 bytes in all.
void appendChunk (juce::MemoryOutputStream& into, const char* id, const juce::MemoryBlock& body)
{
    into.write (id, 4);
    into.writeInt ((int) body.getSize());
    into.write (body.getData(), body.getSize());
    if (body.getSize() % 2 != 0)
        into.writeByte (0);
}

juce::MemoryBlock list (const char* type, const juce::MemoryBlock& chunks)
{
    juce::MemoryOutputStream body;
    body.write (type, 4);
    body.write (chunks.getData(), chunks.getSize());
    return body.getMemoryBlock();
}

// Seconds as the format's timecents.
int timecents (double seconds)
{
    // 1200 times the base-2 logarithm of the seconds: 0.1 s gives -3986. The floor of 0.001 s
    // keeps zero and negative input away from log2, so the lowest result is -11959.
    return (int) std::lround (1200.0 * std::log2 (juce::jmax (0.001, seconds)));
}

void generator (Chunks& gen, int operation, int amount)
{
    gen.u16 (operation);
    gen.u16 (amount);
}

void rangeGenerator (Chunks& gen, int operation, int lo, int hi)
{
    gen.u16 (operation);
    gen.u8 (lo);
    gen.u8 (hi);
}
} // namespace

bool write (const juce::File& file, const Instrument& instrument, juce::String& error)
{
    // The samples one after the other, each followed by its zero frames.
    Chunks smpl;
    std::vector<std::uint32_t> starts;
    for (const auto& sample : instrument.samples)
    {
        // In frames of two bytes, padding included: after a first sample of 100 frames the next
        // starts at 146. The shdr loop reads these by sample index.
        starts.push_back ((std::uint32_t) (smpl.out.getDataSize() / 2));
        // Without the limit, 1.5 would become 49151 and wrap to a negative frame.
        for (auto x : sample.data)
            smpl.u16 ((int) std::lround (juce::jlimit (-1.0f, 1.0f, x) * 32767.0f));
        for (int i = 0; i < paddingFrames; ++i)
            smpl.u16 (0);
    }

    Chunks phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;

    // One preset (0 of bank 0) with one zone naming the instrument.
    phdr.name (instrument.name, 20);
    phdr.u16 (0);
    phdr.u16 (0);
    phdr.u16 (0);
    phdr.u32 (0);
    phdr.u32 (0);
    phdr.u32 (0);
    phdr.name ("EOP", 20);
    phdr.u16 (0);
    phdr.u16 (0);
    // The terminal record's bag index closes the preset's zones: the preset owns pbag entries from
    // 0 up to, not including, 1.
    phdr.u16 (1);
    phdr.u32 (0);
    phdr.u32 (0);
    phdr.u32 (0);

    pbag.u16 (0);
    pbag.u16 (0);
    pbag.u16 (1);
    pbag.u16 (0);
    generator (pgen, instrumentId, 0);
    generator (pgen, 0, 0);
    // No modulators are used: the list is just its terminal record of 10 zero bytes, so the
    // modulator index in each bag record is 0.
    for (int i = 0; i < 10; ++i)
        pmod.u8 (0);

    // The instrument: a global zone with the envelope, then a zone per
    // sample (key range first, the sample last, as the format orders them).
    inst.name (instrument.name, 20);
    inst.u16 (0);
    inst.name ("EOI", 20);
    // One global zone plus one per sample, which is also the position of ibag's terminal record.
    inst.u16 ((int) instrument.samples.size() + 1);

    // Position in igen where the next zone's generators begin. With three samples ibag gets 0, 2,
    // 6, 10 and the closing 14.
    int generators = 0;
    ibag.u16 (generators);
    ibag.u16 (0);
    generator (igen, attackVolEnv, timecents (instrument.attackSeconds));
    generator (igen, releaseVolEnv, timecents (instrument.releaseSeconds));
    generators += 2;

    for (size_t i = 0; i < instrument.samples.size(); ++i)
    {
        const auto& sample = instrument.samples[i];
        ibag.u16 (generators);
        ibag.u16 (0);
        rangeGenerator (igen, keyRange, sample.lowKey, sample.highKey);
        generator (igen, overridingRootKey, sample.rootKey);
        // An empty loop, such as the default 0 and 0, turns looping off.
        generator (igen, sampleModes, sample.loopEnd > sample.loopStart ? 1 : 0);
        generator (igen, sampleId, (int) i);
        generators += 4;
    }

    ibag.u16 (generators);
    ibag.u16 (0);
    generator (igen, 0, 0);
    for (int i = 0; i < 10; ++i)
        imod.u8 (0);

    for (size_t i = 0; i < instrument.samples.size(); ++i)
    {
        const auto& sample = instrument.samples[i];
        shdr.name (sample.name, 20);
        shdr.u32 (starts[i]);
        // The end is the frame after the last one of data, so the zero frames lie outside it. The
        // loop points move from the sample's own frames to the joined run.
        shdr.u32 (starts[i] + (std::uint32_t) sample.data.size());
        shdr.u32 (starts[i] + (std::uint32_t) sample.loopStart);
        shdr.u32 (starts[i] + (std::uint32_t) sample.loopEnd);
        shdr.u32 ((std::uint32_t) std::lround (instrument.sampleRate));
        shdr.u8 (sample.rootKey);
        shdr.u8 ((int) (std::int8_t) sample.pitchCorrection);
        shdr.u16 (0);
        shdr.u16 (1); // mono
    }

    shdr.name ("EOS", 20);
    // With the 20-byte name this makes the 46 bytes of a sample record.
    for (int i = 0; i < 26; ++i)
        shdr.u8 (0);

    juce::MemoryOutputStream infoChunks;
    {
        Chunks version;
        version.u16 (2);
        version.u16 (1);
        appendChunk (infoChunks, "ifil", version.out.getMemoryBlock());
        juce::MemoryBlock engine ("EMU8000", 8);
        appendChunk (infoChunks, "isng", engine);
        // Zero-terminated, in an even number of bytes, as the format asks.
        auto title = instrument.name.toStdString();
        // Adds one zero or two, never none: 5 bytes become 6, and 4 bytes also become 6.
        title.resize ((title.size() + 2) & ~(size_t) 1, '\0');
        appendChunk (infoChunks, "INAM", juce::MemoryBlock (title.data(), title.size()));
    }

    juce::MemoryOutputStream sampleChunks;
    appendChunk (sampleChunks, "smpl", smpl.out.getMemoryBlock());

    juce::MemoryOutputStream presetChunks;
    for (auto [id, chunk] : {std::pair{"phdr", &phdr}, {"pbag", &pbag}, {"pmod", &pmod}, {"pgen", &pgen}, {"inst", &inst}, {"ibag", &ibag}, {"imod", &imod}, {"igen", &igen}, {"shdr", &shdr}})
        appendChunk (presetChunks, id, chunk->out.getMemoryBlock());

    juce::MemoryOutputStream body;
    body.write ("sfbk", 4);
    appendChunk (body, "LIST", list ("INFO", infoChunks.getMemoryBlock()));
    appendChunk (body, "LIST", list ("sdta", sampleChunks.getMemoryBlock()));
    appendChunk (body, "LIST", list ("pdta", presetChunks.getMemoryBlock()));

    juce::MemoryOutputStream riff;
    appendChunk (riff, "RIFF", body.getMemoryBlock());

    // When the folder cannot be made the file is not attempted; error is set only on failure.
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (riff.getData(), riff.getDataSize()))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}
} // namespace SoundFontWriter
