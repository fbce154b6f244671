/*
 * Builds small SF2 files from a layout of presets, instruments, sample headers and samples, and
 * renders a synth block by block for measuring. makeSf2 first flattens the zones into index
 * tables, then writes the headers that point into them, and last wraps everything in nested RIFF
 * chunks. Records refer to each other by position, so the order of the layout's vectors is part of
 * the data. sineSf2 supplies a ready layout that tests can change before writeSf2 puts it on disk.
 */
#include "SoundFontTestSupport.h"

#include <cmath>

namespace SoundFontTestSupport
{
namespace
{
// The field is a fixed 20 bytes, filled up with zeros. copyToUTF8 counts the terminator, so at
// most 19 bytes of text survive, and "Sine" is followed by 16 zeros.
void writeName (juce::MemoryOutputStream& out, const juce::String& name)
{
    char bytes[20]{};
    name.copyToUTF8 (bytes, sizeof (bytes));
    out.write (bytes, sizeof (bytes));
}

void writeChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& data)
{
    out.write (id, 4);
    out.writeInt ((int) data.getSize());
    out.write (data.getData(), data.getSize());

    // RIFF chunks start at even offsets. The pad byte is not counted in the size, so 5 bytes of
    // data store the size 5 but take 14 bytes with id, size and pad.
    if (data.getSize() & 1)
        out.writeByte (0);
}

// Returns only the type and the body. The caller passes it to writeChunk as "LIST", so the chunk
// size includes the four type bytes.
juce::MemoryBlock list (const char* type, const std::function<void (juce::MemoryOutputStream&)>& writeBody)
{
    juce::MemoryOutputStream body;
    body.write (type, 4);
    writeBody (body);
    return body.getMemoryBlock();
}

// The bags, generators and modulators of a list of records with zones.
template <typename Record>
void writeZones (const std::vector<Record>& records, juce::MemoryOutputStream& bags, juce::MemoryOutputStream& gens, juce::MemoryOutputStream& mods, std::vector<int>& firstBags)
{
    int numBags = 0, numGens = 0, numMods = 0;

    for (auto& record : records)
    {
        // Records store only where their bags begin, and the next record's start marks the end.
        // Records with one and two zones give 0, 1 and, from the closing entry, 3.
        firstBags.push_back (numBags);

        for (auto& zone : record.zones)
        {
            // Both counters are written before this zone adds to them, so the bag points at the
            // zone's own first generator and modulator.
            bags.writeShort ((short) numGens);
            bags.writeShort ((short) numMods);
            ++numBags;

            for (auto& g : zone.generators)
            {
                gens.writeShort ((short) g.operation);
                gens.writeShort ((short) g.amount);
                ++numGens;
            }

            // Each modulator is ten zero bytes, as only the number of them comes from the layout.
            for (int m = 0; m < zone.modulators; ++m, ++numMods)
                for (int field = 0; field < 5; ++field)
                    mods.writeShort (0);
        }
    }

    // The closing bag, generator and modulator give the last real zone an end. firstBags thus has
    // one entry more than there are records, which the closing headers in makeSf2 read.
    firstBags.push_back (numBags);
    bags.writeShort ((short) numGens);
    bags.writeShort ((short) numMods);
    gens.writeInt (0);

    for (int field = 0; field < 5; ++field)
        mods.writeShort (0);
}
} // namespace

Generator gen (int operation, int amount)
{
    // The cast through int16 keeps negative amounts as two's complement, so -1 is stored as 65535.
    return {(juce::uint16) operation, (juce::uint16) (juce::int16) amount};
}

Generator range (int operation, int lo, int hi)
{
    // The low key or velocity sits in the low byte, so 36 to 47 becomes 36 + 47 * 256 = 12068.
    // Both ends must fit in a byte.
    return {(juce::uint16) operation, (juce::uint16) (lo | (hi << 8))};
}

juce::MemoryBlock makeSf2 (const Sf2Layout& layout)
{
    juce::MemoryOutputStream pbag, pgen, pmod, ibag, igen, imod;
    std::vector<int> presetBags, instrumentBags;
    writeZones (layout.presets, pbag, pgen, pmod, presetBags);
    writeZones (layout.instruments, ibag, igen, imod, instrumentBags);

    juce::MemoryOutputStream phdr, inst, shdr;

    for (size_t i = 0; i <= layout.presets.size(); ++i)
    {
        // The loop runs one step past the presets for the closing record. Each layout access below
        // is guarded by this flag, since presets[i] would be out of range there.
        const auto closing = i == layout.presets.size();
        writeName (phdr, closing ? "EOP" : layout.presets[i].name);
        phdr.writeShort ((short) (closing ? 0 : layout.presets[i].number));
        phdr.writeShort ((short) (closing ? 0 : layout.presets[i].bank));
        phdr.writeShort ((short) presetBags[i]);
        phdr.writeInt (0);
        phdr.writeInt (0);
        phdr.writeInt (0);
    }

    for (size_t i = 0; i <= layout.instruments.size(); ++i)
    {
        writeName (inst, i == layout.instruments.size() ? "EOI" : layout.instruments[i].name);
        inst.writeShort ((short) instrumentBags[i]);
    }

    // A copy, because the layout is const and the closing header is added to the list.
    auto headers = layout.headers;
    headers.push_back ({"EOS"});

    for (auto& h : headers)
    {
        writeName (shdr, h.name);
        shdr.writeInt ((int) h.start);
        shdr.writeInt ((int) h.end);
        shdr.writeInt ((int) h.loopStart);
        shdr.writeInt ((int) h.loopEnd);
        shdr.writeInt ((int) h.sampleRate);
        shdr.writeByte ((char) h.rootKey);
        shdr.writeByte ((char) h.correction);
        shdr.writeShort (0);
        shdr.writeShort (1);
    }

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt (0); // patched below

    file.write ("sfbk", 4);

    writeChunk (file, "LIST", list ("INFO", [] (juce::MemoryOutputStream& out)
                                    {
                                        juce::MemoryOutputStream version;
                                        version.writeShort (2);
                                        version.writeShort (1);
                                        writeChunk (out, "ifil", version.getMemoryBlock());
                                        writeChunk (out, "isng", juce::MemoryBlock ("EMU8000", 8));
                                        writeChunk (out, "INAM", juce::MemoryBlock ("Test\0", 6)); }));

    writeChunk (file, "LIST", list ("sdta", [&layout] (juce::MemoryOutputStream& out)
                                    {
                                        // Without the smpl chunk the sdta list still appears,
                                        // holding just its type, which gives a file with no sample
                                        // data.
                                        if (! layout.withSmpl)
                                            return;

                                        juce::MemoryOutputStream data;

                                        for (auto s : layout.samples)
                                            data.writeShort (s);

                                        writeChunk (out, "smpl", data.getMemoryBlock()); }));

    writeChunk (file, "LIST", list ("pdta", [&] (juce::MemoryOutputStream& out)
                                    {
                                        // The format fixes the order of these nine chunks, so they
                                        // must not be rearranged.
                                        writeChunk (out, "phdr", phdr.getMemoryBlock());
                                        writeChunk (out, "pbag", pbag.getMemoryBlock());
                                        writeChunk (out, "pmod", pmod.getMemoryBlock());
                                        writeChunk (out, "pgen", pgen.getMemoryBlock());
                                        writeChunk (out, "inst", inst.getMemoryBlock());
                                        writeChunk (out, "ibag", ibag.getMemoryBlock());
                                        writeChunk (out, "imod", imod.getMemoryBlock());
                                        writeChunk (out, "igen", igen.getMemoryBlock());
                                        writeChunk (out, "shdr", shdr.getMemoryBlock()); }));

    auto block = file.getMemoryBlock();
    // The RIFF size leaves out the four id bytes and the size field itself, and is known only now
    // that all chunks are written.
    const auto riffSize = (juce::uint32) block.getSize() - 8;
    block.copyFrom (&riffSize, 4, 4);
    return block;
}

juce::File writeSf2 (const juce::File& file, const Sf2Layout& layout)
{
    file.getParentDirectory().createDirectory();
    const auto data = makeSf2 (layout);
    file.replaceWithData (data.getData(), data.getSize());
    return file;
}

Sf2Layout sineSf2 (double frequency, juce::uint32 sampleRate, int rootKey, int correction, std::vector<Generator> instrumentGenerators)
{
    Sf2Layout layout;
    // For 441 Hz at 44100 Hz the period is 100, which gives 20000 frames and a loop from 1000 to
    // 19000. The loop spans 180 whole cycles, so its ends join without a jump beyond rounding.
    const auto period = (double) sampleRate / frequency;
    const auto periods = 200;
    const auto frames = (int) std::lround (period * periods);

    for (int i = 0; i < frames; ++i)
        layout.samples.push_back ((juce::int16) std::lround (16000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * i / period)));

    // The 46 zero points the format asks for after each sample.
    layout.samples.resize ((size_t) frames + 46, 0);

    SampleHeader header;
    header.name = "sine";
    header.end = (juce::uint32) frames;
    header.loopStart = (juce::uint32) std::lround (period * 10);
    header.loopEnd = (juce::uint32) std::lround (period * 190);
    header.sampleRate = sampleRate;
    header.rootKey = (juce::uint8) rootKey;
    header.correction = (juce::int8) correction;
    layout.headers.push_back (header);

    Zone zone;
    zone.generators = std::move (instrumentGenerators);
    // The caller's generators come first because the format wants the sample generator (53) at the
    // end of an instrument zone. It names sample 0, the only header here.
    zone.generators.push_back (gen (54, 1));
    zone.generators.push_back (gen (53, 0));
    layout.instruments.push_back ({"SineInst", {zone}});
    layout.presets.push_back ({"Sine", 0, 0, {Zone{{gen (41, 0)}}}});
    return layout;
}

juce::AudioBuffer<float> render (sfont::Synth& synth, const juce::MidiBuffer& midi, int numSamples, int blockSize)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    juce::AudioBuffer<float> block (2, blockSize);

    // blockSize must be above zero or the loop does not advance. 1000 samples in blocks of 256 end
    // with a shorter block of 232.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, numSamples - start);
        juce::MidiBuffer blockMidi;
        // Event times are moved to count from the block's start, so with blocks of 256 an event at
        // 300 arrives at 44 in the second block.
        blockMidi.addEvents (midi, start, n, -start);
        block.setSize (2, n, false, false, true);
        // The buffer is reused, so without clearing it the previous block's audio would still be
        // there when the synth renders.
        block.clear();
        synth.render (block, blockMidi, 0, n);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, n);
    }

    return out;
}
} // namespace SoundFontTestSupport
