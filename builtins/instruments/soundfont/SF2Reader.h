#pragma once

#include "builtins/instruments/soundfont/SF2Sound.h"

#include <vector>

namespace sfont
{
// One chunk header of a RIFF file. For "RIFF" and "LIST" chunks the id is
// the form or list type that follows the header.
struct RiffChunk
{
    enum Kind
    {
        riff,
        list,
        plain
    };

    char id[4]{};
    juce::uint32 size = 0;
    juce::int64 start = 0;
    Kind kind = plain;

    juce::int64 end() const noexcept { return start + (juce::int64) size; }
    bool is (const char* name) const noexcept;

    // False when the stream ends inside the header. The size is cut to what
    // the enclosing chunk (or the file) holds, so a damaged size never leads
    // a reader past the data that is really there.
    bool read (juce::InputStream& stream, juce::int64 limit);
    void seekToEnd (juce::InputStream& stream) const;
};

// The preset, instrument and sample headers of an SF2 file.
struct SF2Hydra
{
    struct PresetHeader
    {
        char name[20];
        juce::uint16 preset, bank, presetBagIndex;
        juce::uint32 library, genre, morphology;
    };

    struct Bag
    {
        juce::uint16 genIndex, modIndex;
    };

    struct Modulator
    {
        juce::uint16 source, destination, amount, amountSource, transform;
    };

    struct Generator
    {
        juce::uint16 operation;
        juce::uint16 amount; // the two bytes as one little-endian word

        short s16() const noexcept { return (short) amount; }
        int lo() const noexcept { return amount & 0xff; }
        int hi() const noexcept { return amount >> 8; }
    };

    struct Instrument
    {
        char name[20];
        juce::uint16 bagIndex;
    };

    struct SampleHeader
    {
        char name[20];
        juce::uint32 start, end, startLoop, endLoop, sampleRate;
        juce::uint8 originalPitch;
        juce::int8 pitchCorrection;
        juce::uint16 sampleLink, sampleType;
    };

    std::vector<PresetHeader> phdr;
    std::vector<Bag> pbag, ibag;
    std::vector<Modulator> pmod, imod;
    std::vector<Generator> pgen, igen;
    std::vector<Instrument> inst;
    std::vector<SampleHeader> shdr;
    int found = 0; // one bit per record kind

    bool isComplete() const noexcept { return found == 0x1ff; }
};

class SF2Reader
{
public:
    SF2Reader (SF2Sound& soundToFill, const juce::File& file);
    virtual ~SF2Reader() = default;

    // Reads the presets and their regions into the sound.
    void read();

    // The sample data as one mono buffer, or null (with an error on the
    // sound, or after a cancel).
    juce::AudioBuffer<float>* readSamples (double* progress = nullptr, juce::Thread* thread = nullptr);

    // Applies one generator that the layering steps do not take.
    static void applyGenerator (SF2Sound& sound, Region& region, const SF2Hydra::Generator& generator);

private:
    SF2Sound& sound;
    std::unique_ptr<juce::FileInputStream> stream;
    juce::int64 workLimit = 0; // generator applications, for this file's size

    bool readHydra (SF2Hydra& hydra, const RiffChunk& pdta);
    void addPresetsFrom (const SF2Hydra& hydra);
    // Adds work for every generator of the instrument's zones it applies and
    // stops once work is over the limit: one preset zone may name an
    // instrument of thousands of zones of thousands of generators, and every
    // zone of every preset may name it.
    void layerInstrument (const SF2Hydra& hydra, int instrumentIndex, const Region& presetRegion, SF2Sound::Preset& preset, juce::int64& work);

    JUCE_DECLARE_NON_COPYABLE (SF2Reader)
};
} // namespace sfont
