/*
 * Turns a SoundFont 2 file into presets of playable regions and, in a separate pass, into one
 * buffer of float samples. read() copies the preset tables of the "pdta" list into an SF2Hydra,
 * then walks preset, zone, instrument and sample, layering generator values on Region copies and
 * converting them to playing units once the layers are summed. readSamples() walks the chunks
 * again from the start for the audio, so it does not depend on read() having run. Both share one
 * stream, which stays null when the file did not open, and put their failures in the SF2Sound as
 * error texts.
 */
#include "builtins/instruments/soundfont/SF2Reader.h"

#include "core/PatchLimits.h"

#include <cmath>
#include <cstring>

namespace sfont
{
namespace
{
// A damaged file can name one instrument with many zones from many preset
// zones; the work of layering them is bounded so that reading ends. A real
// file applies each of its generators a few times (presets sharing an
// instrument), so the bound grows with the file, keeping reading within a
// second per megabyte.
constexpr juce::int64 maxGeneratorsApplied = (juce::int64) 1 << 24;
constexpr juce::int64 minGeneratorsApplied = (juce::int64) 1 << 20;
// The product is clamped between the two limits above: files up to 64 KiB get 2^20 steps, and from
// 1 MiB on (1048576 * 16 = 2^24) the upper limit holds.
constexpr juce::int64 generatorsAppliedPerFileByte = 16;

// Indexed by the generator's operation number, so order and gaps matter: the unused and reserved
// entries keep the later names in place. There are 60 entries, the bound applyGenerator tests
// before it looks a name up.
const char* const generatorNames[] = {
    "startAddrsOffset",
    "endAddrsOffset",
    "startloopAddrsOffset",
    "endloopAddrsOffset",
    "startAddrsCoarseOffset",
    "modLfoToPitch",
    "vibLfoToPitch",
    "modEnvToPitch",
    "initialFilterFc",
    "initialFilterQ",
    "modLfoToFilterFc",
    "modEnvToFilterFc",
    "endAddrsCoarseOffset",
    "modLfoToVolume",
    "unused1",
    "chorusEffectsSend",
    "reverbEffectsSend",
    "pan",
    "unused2",
    "unused3",
    "unused4",
    "delayModLFO",
    "freqModLFO",
    "delayVibLFO",
    "freqVibLFO",
    "delayModEnv",
    "attackModEnv",
    "holdModEnv",
    "decayModEnv",
    "sustainModEnv",
    "releaseModEnv",
    "keynumToModEnvHold",
    "keynumToModEnvDecay",
    "delayVolEnv",
    "attackVolEnv",
    "holdVolEnv",
    "decayVolEnv",
    "sustainVolEnv",
    "releaseVolEnv",
    "keynumToVolEnvHold",
    "keynumToVolEnvDecay",
    "instrument",
    "reserved1",
    "keyRange",
    "velRange",
    "startloopAddrsCoarseOffset",
    "keynum",
    "velocity",
    "initialAttenuation",
    "reserved2",
    "endloopAddrsCoarseOffset",
    "coarseTune",
    "fineTune",
    "sampleID",
    "sampleModes",
    "reserved3",
    "scaleTuning",
    "exclusiveClass",
    "overridingRootKey",
    "unused5",
};

// The loop ends at a zero byte or after 20 bytes, so a name that fills its field without a
// terminator is read whole. The cast through unsigned char keeps bytes from 128 up as characters
// 128 to 255 instead of negative values.
juce::String nameFrom (const char (&bytes)[20])
{
    juce::String name;

    for (auto c : bytes)
    {
        if (c == 0)
            break;

        name += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    }

    return name;
}

// Clearing first leaves zeros where the stream ends early, so nameFrom gets a shorter or empty
// name rather than stale bytes.
void readName (juce::InputStream& in, char (&name)[20])
{
    std::memset (name, 0, sizeof (name));
    in.read (name, (int) sizeof (name));
}

// JUCE's readShort and readInt are little-endian, as RIFF is, and signed; the casts keep the bits,
// so FF FF reads as 65535 and not -1.
juce::uint16 u16 (juce::InputStream& in) { return (juce::uint16) in.readShort(); }
juce::uint32 u32 (juce::InputStream& in) { return (juce::uint32) in.readInt(); }

// The records are read from a copy of the chunk in memory: one read of the
// file instead of one per field.
template <typename Record, typename ReadOne>
void readRecords (juce::InputStream& in, const RiffChunk& chunk, int recordSize, std::vector<Record>& records, ReadOne readOne)
{
    // A partial record at the chunk's end is dropped by the division: 100 bytes of 38-byte records
    // give 2. The block starts zeroed, so a short read leaves zero fields. readOne has to consume
    // exactly recordSize bytes, or the records after it shift.
    const auto count = (size_t) (chunk.size / (juce::uint32) recordSize);
    juce::MemoryBlock bytes (count * (size_t) recordSize, true);
    in.read (bytes.getData(), (int) bytes.getSize());
    juce::MemoryInputStream recordStream (bytes, false);
    records.assign (count, Record{});

    for (auto& record : records)
        readOne (recordStream, record);
}

// The reference synthesiser plays every note of a SoundFont this much under
// the voice's own level (its default modulators at the General MIDI
// controller defaults: channel volume 100, expression 127).
constexpr float referenceLevelDb = -2.0f;

// A zone's attenuation and its velocity's together never amplify: the
// reference synthesiser limits their sum with the channel volume's (100 of
// 127 on its concave curve, 40 log10 (127 / 100) dB) to no attenuation at all,
// so a negative attenuation raises the level by at most this much.
constexpr float channelVolumeHeadroomDb = 4.1521f;

// Sums in the generators' own units, so it has to run before convertToPlayingUnits: adding 1200
// timecents doubles a time, which adding seconds could not express. Key and velocity ranges are
// left out because layerInstrument intersects them, and loop mode, group and root key stay the
// instrument zone's.
void addLayered (Region& zone, const Region& preset)
{
    zone.offset += preset.offset;
    zone.end += preset.end;
    zone.loop_start += preset.loop_start;
    zone.loop_end += preset.loop_end;
    zone.transpose += preset.transpose;
    zone.tune += preset.tune;
    zone.pitch_keytrack += preset.pitch_keytrack;
    zone.volume += preset.volume;
    zone.pan += preset.pan;
    zone.ampeg.delay += preset.ampeg.delay;
    zone.ampeg.attack += preset.ampeg.attack;
    zone.ampeg.hold += preset.ampeg.hold;
    zone.ampeg.decay += preset.ampeg.decay;
    zone.ampeg.sustain += preset.ampeg.sustain;
    zone.ampeg.release += preset.ampeg.release;
    zone.keyToHold += preset.keyToHold;
    zone.keyToDecay += preset.keyToDecay;
    zone.cutoff += preset.cutoff;
    zone.resonance += preset.resonance;
    zone.modEnvToCutoff += preset.modEnvToCutoff;
    zone.modEnvToPitch += preset.modEnvToPitch;
    zone.modeg.delay += preset.modeg.delay;
    zone.modeg.attack += preset.modeg.attack;
    zone.modeg.hold += preset.modeg.hold;
    zone.modeg.decay += preset.modeg.decay;
    zone.modeg.sustain += preset.modeg.sustain;
    zone.modeg.release += preset.modeg.release;
    zone.modLfoToPitch += preset.modLfoToPitch;
    zone.modLfoToCutoff += preset.modLfoToCutoff;
    zone.modLfoToVolume += preset.modLfoToVolume;
    zone.vibLfoToPitch += preset.vibLfoToPitch;
    zone.modLfoDelay += preset.modLfoDelay;
    zone.modLfoFrequency += preset.modLfoFrequency;
    zone.vibLfoDelay += preset.vibLfoDelay;
    zone.vibLfoFrequency += preset.vibLfoFrequency;
}

// 0 timecents is 1 second, 1200 is 2 seconds and -1200 half a second. Results under 10 ms, from
// about -7973 timecents down, become exactly 0, so the format's -12000 means no stage at all here.
float timecentsToSeconds (float timecents)
{
    const auto seconds = std::pow (2.0f, (float) (int) timecents / 1200.0f);
    return seconds < 0.01f ? 0.0f : seconds;
}

// Rewrites the region in place, so it may run only once per region and only on the layered sum.
// The cutoff stays in cents and the modulation depths keep their units; they are only limited,
// since a preset's offset can push a sum out of range.
void convertToPlayingUnits (Region& region)
{
    auto& eg = region.ampeg;

    for (auto* time : {&eg.hold, &eg.decay, &eg.release})
        *time = timecentsToSeconds (*time);

    // The envelope's whole range (1000 centibels, where it ends) is the
    // decibels its decay falls over the decay time; a sustain level is that
    // share of the range.
    const auto attenuation = juce::jmax (0.0f, eg.sustain);
    // With a sustain of 500 and a decayFallDb of 100 this is -50 dB, about 0.32 percent. Sustain 0
    // gives 100 percent, and from 1000 on the level is set to exactly 0 instead of the small
    // remainder the formula would leave.
    const auto decibels = -attenuation / 1000.0f * region.decayFallDb;
    eg.sustain = attenuation >= 1000.0f ? 0.0f : 100.0f * std::pow (10.0f, decibels / 20.0f);

    // The modulation envelope's stages and the amplitude envelope's delay
    // and attack are counted in whole blocks of the voice's modulation, so
    // their short times stay (-12000 timecents is about a millisecond, not
    // none).
    const auto exactSeconds = [] (float timecents, float longest)
    { return std::pow (2.0f, juce::jlimit (-12000.0f, longest, timecents) / 1200.0f); };
    eg.delay = exactSeconds (eg.delay, 5000.0f);
    eg.attack = exactSeconds (eg.attack, 8000.0f);

    auto& modeg = region.modeg;
    modeg.delay = exactSeconds (modeg.delay, 5000.0f);
    modeg.attack = exactSeconds (modeg.attack, 8000.0f);
    modeg.hold = exactSeconds (modeg.hold, 5000.0f);
    modeg.decay = exactSeconds (modeg.decay, 8000.0f);
    modeg.release = exactSeconds (modeg.release, 8000.0f);

    // Tenths of a percent under the peak.
    modeg.sustain = juce::jlimit (0.0f, 100.0f, 100.0f - modeg.sustain / 10.0f);

    // The limits come before the test for region.filtered below, which takes a cutoff of 13500 as
    // fully open: a sum of 14000 becomes 13500 and needs no filter by itself.
    region.cutoff = juce::jlimit (1500.0f, 13500.0f, region.cutoff);
    // Centibels, hence the division by 20 further down for half the peak in decibels: a resonance
    // of 120 is a 12 dB peak and takes 6 dB off the volume. The limit has to come first so that
    // the cut is bounded too.
    region.resonance = juce::jlimit (0.0f, 960.0f, region.resonance);
    region.modEnvToCutoff = juce::jlimit (-12000.0f, 12000.0f, region.modEnvToCutoff);
    region.modEnvToPitch = juce::jlimit (-12000.0f, 12000.0f, region.modEnvToPitch);
    region.modLfoToPitch = juce::jlimit (-12000.0f, 12000.0f, region.modLfoToPitch);
    region.vibLfoToPitch = juce::jlimit (-12000.0f, 12000.0f, region.vibLfoToPitch);
    region.modLfoToCutoff = juce::jlimit (-12000.0f, 12000.0f, region.modLfoToCutoff);
    region.modLfoToVolume = juce::jlimit (-960.0f, 960.0f, region.modLfoToVolume);

    // An LFO's delay counts from the note's start (its shortest, -12000
    // timecents, is under a millisecond, not none); its frequency is in
    // cents over 8.176 Hz.
    const auto lfoDelay = [] (float timecents)
    { return std::pow (2.0f, juce::jlimit (-12000.0f, 5000.0f, timecents) / 1200.0f); };
    // 0 cents gives 8.176 Hz, 1200 twice that, and the upper limit of 4500 about 110 Hz.
    const auto lfoFrequency = [] (float cents)
    { return 8.175799f * std::pow (2.0f, juce::jlimit (-16000.0f, 4500.0f, cents) / 1200.0f); };
    region.modLfoDelay = lfoDelay (region.modLfoDelay);
    region.vibLfoDelay = lfoDelay (region.vibLfoDelay);
    region.modLfoFrequency = lfoFrequency (region.modLfoFrequency);
    region.vibLfoFrequency = lfoFrequency (region.vibLfoFrequency);

    // An open cutoff is not enough to skip the filter: resonance or a modulation of either sign
    // can still make it heard, so one of these alone sets the flag.
    region.filtered = region.cutoff < 13500.0f || region.resonance > 0.0f || region.modEnvToCutoff != 0.0f || region.modLfoToCutoff != 0.0f;

    // A resonance peak of Q decibels takes half of them off the level, so a
    // resonant zone is no louder as a whole.
    region.volume -= region.resonance / 20.0f;

    // Zone and preset pans are each up to 100 to a side and were added, so two hard-right values
    // reach 200 before this.
    region.pan = juce::jlimit (-100.0f, 100.0f, region.pan);
}
} // namespace

//==============================================================================
bool RiffChunk::is (const char* name) const noexcept
{
    return std::memcmp (id, name, 4) == 0;
}

// Leaves the stream at the first byte of the content. For a container the id is replaced by the
// type that follows the size, so is ("pdta") matches a LIST of that type. False means the stream
// ended inside the header.
bool RiffChunk::read (juce::InputStream& stream, juce::int64 limit)
{
    if (stream.read (id, 4) != 4)
        return false;

    size = (juce::uint32) stream.readInt();
    start = stream.getPosition();

    if (is ("RIFF") || is ("LIST"))
    {
        kind = is ("RIFF") ? riff : list;

        if (stream.read (id, 4) != 4)
            return false;

        // The type counts as part of a container's size, so start and size move together and the
        // end stays put: size 100 becomes 96, starting 4 bytes later. A size under 4 becomes 0
        // instead of wrapping round to a huge unsigned value.
        start += 4;
        size = size >= 4 ? size - 4 : 0;
    }
    else
    {
        kind = plain;
    }

    // A chunk may not reach past its parent or the file. With start 1000, a claimed size of 5000
    // and a limit of 3000, the size becomes 2000, so the loops and allocations sized from it stay
    // within what exists.
    limit = juce::jmin (limit, stream.getTotalLength());

    if (end() > limit)
        size = (juce::uint32) juce::jmax ((juce::int64) 0, limit - start);

    return true;
}

void RiffChunk::seekToEnd (juce::InputStream& stream) const
{
    // RIFF pads chunks to an even length without counting the pad byte: a chunk ending at 1001 is
    // followed by one at 1002. The position is absolute, so it does not matter how much of the
    // content was read before.
    auto position = end();

    if ((position & 1) != 0)
        ++position;

    stream.setPosition (position);
}

//==============================================================================
SF2Reader::SF2Reader (SF2Sound& soundToFill, const juce::File& file)
    : sound (soundToFill)
{
    // A file that cannot be opened leaves stream null; nothing is reported here, but read() and
    // readSamples() test for it and add the error.
    auto fileStream = std::make_unique<juce::FileInputStream> (file);

    if (fileStream->openedOk())
        stream = std::move (fileStream);
}

void SF2Reader::read()
{
    if (stream == nullptr)
    {
        sound.addError ("Couldn't open file.");
        return;
    }

    SF2Hydra hydra;
    stream->setPosition (0);
    RiffChunk outer;

    if (outer.read (*stream, stream->getTotalLength()))
    {
        RiffChunk chunk;

        while (stream->getPosition() < outer.end() && chunk.read (*stream, outer.end()))
        {
            if (chunk.is ("pdta"))
            {
                // The result is not needed: the isComplete test after the loop covers both an
                // incomplete list and a file with no "pdta" at all.
                readHydra (hydra, chunk);
                break;
            }

            chunk.seekToEnd (*stream);
        }
    }

    if (! hydra.isComplete())
    {
        sound.addError ("Invalid SF2 file (missing or incomplete hydra).");
        return;
    }

    addPresetsFrom (hydra);
}

// Fills the nine tables in whatever order their chunks come, marking each with its own bit in
// found. A repeated chunk replaces the earlier table, since readRecords assigns the whole vector.
// The tables refer to each other by index, so nothing is interpreted until all are in.
bool SF2Reader::readHydra (SF2Hydra& hydra, const RiffChunk& pdta)
{
    auto& in = *stream;
    RiffChunk chunk;

    const auto readBag = [] (juce::InputStream& s, SF2Hydra::Bag& b)
    {
        b.genIndex = u16 (s);
        b.modIndex = u16 (s);
    };
    const auto readModulator = [] (juce::InputStream& s, SF2Hydra::Modulator& m)
    {
        m.source = u16 (s);
        m.destination = u16 (s);
        m.amount = u16 (s);
        m.amountSource = u16 (s);
        m.transform = u16 (s);
    };
    const auto readGenerator = [] (juce::InputStream& s, SF2Hydra::Generator& g)
    {
        g.operation = u16 (s);
        g.amount = u16 (s);
    };

    while (in.getPosition() < pdta.end() && chunk.read (in, pdta.end()))
    {
        if (chunk.is ("phdr"))
        {
            // The record size matches what the lambda reads: 20 name bytes, three 16-bit and three
            // 32-bit fields make 38. Fields that are not used later must still be read to reach
            // the next record.
            readRecords (in, chunk, 38, hydra.phdr, [] (juce::InputStream& s, SF2Hydra::PresetHeader& h)
                         {
                             readName (s, h.name);
                             h.preset = u16 (s);
                             h.bank = u16 (s);
                             h.presetBagIndex = u16 (s);
                             h.library = u32 (s);
                             h.genre = u32 (s);
                             h.morphology = u32 (s); });
            hydra.found |= 1 << 0;
        }
        else if (chunk.is ("pbag"))
        {
            readRecords (in, chunk, 4, hydra.pbag, readBag);
            hydra.found |= 1 << 1;
        }
        else if (chunk.is ("pmod"))
        {
            readRecords (in, chunk, 10, hydra.pmod, readModulator);
            hydra.found |= 1 << 2;
        }
        else if (chunk.is ("pgen"))
        {
            readRecords (in, chunk, 4, hydra.pgen, readGenerator);
            hydra.found |= 1 << 3;
        }
        else if (chunk.is ("inst"))
        {
            readRecords (in, chunk, 22, hydra.inst, [] (juce::InputStream& s, SF2Hydra::Instrument& i)
                         {
                             readName (s, i.name);
                             i.bagIndex = u16 (s); });
            hydra.found |= 1 << 4;
        }
        else if (chunk.is ("ibag"))
        {
            readRecords (in, chunk, 4, hydra.ibag, readBag);
            hydra.found |= 1 << 5;
        }
        else if (chunk.is ("imod"))
        {
            readRecords (in, chunk, 10, hydra.imod, readModulator);
            hydra.found |= 1 << 6;
        }
        else if (chunk.is ("igen"))
        {
            readRecords (in, chunk, 4, hydra.igen, readGenerator);
            hydra.found |= 1 << 7;
        }
        else if (chunk.is ("shdr"))
        {
            // 20 name bytes, five 32-bit fields, two single bytes and two 16-bit fields make 46.
            // The pitch correction is signed, so the byte FF means -1.
            readRecords (in, chunk, 46, hydra.shdr, [] (juce::InputStream& s, SF2Hydra::SampleHeader& h)
                         {
                             readName (s, h.name);
                             h.start = u32 (s);
                             h.end = u32 (s);
                             h.startLoop = u32 (s);
                             h.endLoop = u32 (s);
                             h.sampleRate = u32 (s);
                             h.originalPitch = (juce::uint8) s.readByte();
                             h.pitchCorrection = (juce::int8) s.readByte();
                             h.sampleLink = u16 (s);
                             h.sampleType = u16 (s); });
            hydra.found |= 1 << 8;
        }

        // Steps over chunks with other names, and over the rest of a table whose size is no
        // multiple of its record.
        chunk.seekToEnd (in);
    }

    return hydra.isComplete();
}

namespace
{
// The zones [first, last) of a header whose next header starts at next,
// kept inside the bag list (whose last record only closes it).
void zoneRange (int first, int next, size_t numBags, int& begin, int& end)
{
    // With 10 bags, first 7 and next 12, the end becomes 9 and zones 7 and 8 remain. Stopping
    // before the closing bag guarantees that zone + 1 is a valid index, which generatorRange and
    // the modulator checks rely on. A first at or past the end gives an empty loop.
    begin = first;
    end = juce::jmin (next, (int) numBags - 1);
}

// Needs zone + 1 to lie inside bags, as zoneRange ensures. A zone's generators end where the next
// zone's begin, and indices that run backwards simply give an empty range.
void generatorRange (const std::vector<SF2Hydra::Bag>& bags, int zone, size_t numGenerators, int& begin, int& end)
{
    begin = bags[(size_t) zone].genIndex;
    end = juce::jmin ((int) bags[(size_t) zone + 1].genIndex, (int) numGenerators);
}
} // namespace

void SF2Reader::addPresetsFrom (const SF2Hydra& hydra)
{
    // One count for the whole file, passed by reference into layerInstrument, so many presets
    // naming the same large instrument all draw on the same allowance.
    juce::int64 work = 0;
    workLimit = juce::jlimit (minGeneratorsApplied, maxGeneratorsApplied, stream->getTotalLength() * generatorsAppliedPerFileByte);

    // The last header only closes the list and makes no preset. Comparing i + 1 also keeps an
    // empty table out of the loop, where size() - 1 would wrap.
    for (size_t i = 0; i + 1 < hydra.phdr.size(); ++i)
    {
        const auto& header = hydra.phdr[i];
        auto* preset = new SF2Sound::Preset (nameFrom (header.name), header.bank, header.preset);
        // Handed over before its zones are read, so a return at the limit below keeps this preset
        // with the regions made so far.
        sound.addPreset (preset);

        int zoneBegin = 0, zoneEnd = 0;
        zoneRange (header.presetBagIndex, hydra.phdr[i + 1].presetBagIndex, hydra.pbag.size(), zoneBegin, zoneEnd);

        // A first zone without an instrument is the preset's global zone: its
        // generators are where every later zone of the preset starts (a
        // preset's level is often set there).
        Region presetGlobal;
        presetGlobal.clearForRelativeSF2();

        for (int zone = zoneBegin; zone < zoneEnd; ++zone)
        {
            auto presetRegion = presetGlobal;
            auto hadInstrument = false;

            int genBegin = 0, genEnd = 0;
            generatorRange (hydra.pbag, zone, hydra.pgen.size(), genBegin, genEnd);

            for (int g = genBegin; g < genEnd; ++g)
            {
                const auto& generator = hydra.pgen[(size_t) g];

                // Operation 41 names the instrument. It is layered at once with the values
                // gathered up to this point, so generators that follow it in the zone do not reach
                // its regions.
                if (generator.operation == 41)
                {
                    // Set even for an index out of range, so that a broken first zone is not
                    // mistaken for the preset's global zone.
                    hadInstrument = true;
                    if (generator.amount >= hydra.inst.size())
                        sound.addErrorOnce (SF2Sound::Problem::instrumentOutOfRange, "Instrument out of range.");
                    else
                        layerInstrument (hydra, generator.amount, presetRegion, *preset, work);
                }
                else
                {
                    applyGenerator (sound, presetRegion, generator);
                }

                // Comes after the layering because layerInstrument returns without a word when it
                // meets either limit. The test then still holds here, which reports the error once
                // and ends the reading of all presets.
                if (++work > workLimit || sound.getTotalRegions() >= PatchLimits::maxSampleMapRegions)
                {
                    sound.addError ("Invalid SF2 file (too many zones).");
                    return;
                }
            }

            if (zone == zoneBegin && ! hadInstrument)
                presetGlobal = presetRegion;

            // The bag holds modulators when the next bag's index is higher. They are noted as
            // unsupported and not applied.
            if (hydra.pbag[(size_t) zone].modIndex < hydra.pbag[(size_t) zone + 1].modIndex)
                sound.addUnsupportedOpcode ("any modulator");
        }
    }
}

void SF2Reader::layerInstrument (const SF2Hydra& hydra, int instrumentIndex, const Region& presetRegion, SF2Sound::Preset& preset, juce::int64& work)
{
    // Instrument values are absolute and start from the format's own base, while the preset's
    // started from clearForRelativeSF2 because they are added on top.
    Region instrumentRegion;
    instrumentRegion.clearForSF2();

    // The closing record has no zones.
    const auto nextIndex = (size_t) instrumentIndex + 1 < hydra.inst.size() ? hydra.inst[(size_t) instrumentIndex + 1].bagIndex
                                                                            : hydra.inst[(size_t) instrumentIndex].bagIndex;
    int zoneBegin = 0, zoneEnd = 0;
    zoneRange (hydra.inst[(size_t) instrumentIndex].bagIndex, nextIndex, hydra.ibag.size(), zoneBegin, zoneEnd);

    for (int zone = zoneBegin; zone < zoneEnd; ++zone)
    {
        auto zoneRegion = instrumentRegion;
        auto hadSample = false;

        int genBegin = 0, genEnd = 0;
        generatorRange (hydra.ibag, zone, hydra.igen.size(), genBegin, genEnd);

        for (int g = genBegin; g < genEnd; ++g)
        {
            const auto& generator = hydra.igen[(size_t) g];

            if (++work > workLimit)
                return;

            // Every operation except 53, the sample, changes the zone's own copy. A region is made
            // at the moment 53 is met, from the values set before it.
            if (generator.operation != 53)
            {
                applyGenerator (sound, zoneRegion, generator);
                continue;
            }

            // Set before the index is checked, for the same reason as hadInstrument: a first zone
            // with a bad sample index must not become the defaults of the later zones.
            hadSample = true;

            if (generator.amount >= hydra.shdr.size())
            {
                sound.addErrorOnce (SF2Sound::Problem::sampleOutOfRange, "Sample out of range.");
                continue;
            }

            if (sound.getTotalRegions() >= PatchLimits::maxSampleMapRegions)
                return;

            // A note plays the zone only where both the preset zone's and
            // the instrument zone's ranges hold it: a pair that does not
            // meet makes no region (each velocity-split preset zone would
            // otherwise play every instrument zone again).
            const auto lokey = juce::jmax (zoneRegion.lokey, presetRegion.lokey);
            const auto hikey = juce::jmin (zoneRegion.hikey, presetRegion.hikey);
            const auto lovel = juce::jmax (zoneRegion.lovel, presetRegion.lovel);
            const auto hivel = juce::jmin (zoneRegion.hivel, presetRegion.hivel);

            // For example, a preset zone for velocities 0 to 63 and an instrument zone for 64 to
            // 127 give lovel 64 and hivel 63, so no region is made.
            if (lokey > hikey || lovel > hivel)
                continue;

            const auto& header = hydra.shdr[generator.amount];

            // Works on a copy because zoneRegion must stay in generator units: it may still take
            // further generators or become the instrument's global zone.
            auto playedRegion = zoneRegion;
            playedRegion.lokey = lokey;
            playedRegion.hikey = hikey;
            playedRegion.lovel = lovel;
            playedRegion.hivel = hivel;
            addLayered (playedRegion, presetRegion);
            convertToPlayingUnits (playedRegion);
            // The header's positions are frames in the file's one sample pool, while the
            // generators only shift them, so the sum is an absolute frame.
            playedRegion.offset += header.start;
            playedRegion.end += header.end;
            playedRegion.loop_start += header.startLoop;

            // The header's loop end is the first frame after the loop and loop_end the last one in
            // it, so 2000 becomes 1999. Without a loop end, the 1 is not taken off.
            if (header.endLoop != 0)
                playedRegion.loop_end += (juce::int64) header.endLoop - 1;

            // -1 stands for no root key set by generator 58, which otherwise wins over the
            // sample's own pitch.
            if (playedRegion.pitch_keycenter == -1)
                playedRegion.pitch_keycenter = header.originalPitch;

            playedRegion.pitchCorrection = header.pitchCorrection;

            // Outside the ceiling, like the reference level: the resonance's
            // level cut, which the filter makes. A zone louder than the
            // ceiling is held there by the voice, with its velocity.
            playedRegion.volumeCeiling = channelVolumeHeadroomDb + referenceLevelDb - playedRegion.resonance / 20.0f;
            // Added after the ceiling is worked out with the same -2 dB, so volume and ceiling sit
            // on the same scale. Without resonance the ceiling is 4.1521 - 2 = 2.1521 dB; a
            // resonance of 120 lowers it by 6, to -3.8479.
            playedRegion.volume += referenceLevelDb;

            // A heap copy that goes into the preset's list. The region has to be counted as well,
            // since the limits here and in addPresetsFrom go by the sound's total.
            auto* region = new Region (playedRegion);
            region->sample = sound.sampleFor (header.sampleRate);
            preset.regions.add (region);
            sound.countRegion();
        }

        // A first zone without a sample is the instrument's global zone, whose values the later
        // zones start from. A later zone without one makes no region and changes nothing for the
        // others.
        if (zone == zoneBegin && ! hadSample)
            instrumentRegion = zoneRegion;

        if (hydra.ibag[(size_t) zone].modIndex < hydra.ibag[(size_t) zone + 1].modIndex)
            sound.addUnsupportedOpcode ("any modulator");
    }
}

// Serves preset and instrument zones alike and stores raw amounts; units are converted after
// layering. Most cases replace the value, so a zone overrides what it copied from its global zone,
// but sample positions are added to, because a fine and a coarse generator share one field.
void SF2Reader::applyGenerator (SF2Sound& sound, Region& region, const SF2Hydra::Generator& generator)
{
    // The signed reading of the amount. Indices, the exclusive class and the loop mode use the
    // unsigned amount instead, and the ranges its two bytes.
    const auto s16 = generator.s16();

    switch (generator.operation)
    {
        case 0:
            region.offset += s16;
            break;
        case 1:
            region.end += s16;
            break;
        case 2:
            region.loop_start += s16;
            break;
        case 3:
            region.loop_end += s16;
            break;
        case 4:
            // Coarse steps are 32768 frames: a coarse amount of 2 with a fine amount of 100 moves
            // the start by 65636 frames, in whichever order the two come.
            region.offset += (juce::int64) s16 * 32768;
            break;
        case 12:
            region.end += (juce::int64) s16 * 32768;
            break;
        case 5:
            region.modLfoToPitch = s16;
            break;
        case 6:
            region.vibLfoToPitch = s16;
            break;
        case 7:
            region.modEnvToPitch = s16;
            break;
        case 8:
            region.cutoff = s16;
            break;
        case 9:
            region.resonance = s16;
            break;
        case 10:
            region.modLfoToCutoff = s16;
            break;
        case 11:
            region.modEnvToCutoff = s16;
            break;
        case 13:
            region.modLfoToVolume = s16;
            break;
        case 17:
            // The amount is in tenths of a percent with 500 as hard right, and the region's pan
            // runs to 100, so -250 becomes -50.
            region.pan = s16 * 0.2f;
            break;
        case 21:
            region.modLfoDelay = s16;
            break;
        case 22:
            region.modLfoFrequency = s16;
            break;
        case 23:
            region.vibLfoDelay = s16;
            break;
        case 24:
            region.vibLfoFrequency = s16;
            break;
        case 25:
            region.modeg.delay = s16;
            break;
        case 26:
            region.modeg.attack = s16;
            break;
        case 27:
            region.modeg.hold = s16;
            break;
        case 28:
            region.modeg.decay = s16;
            break;
        case 29:
            region.modeg.sustain = s16;
            break;
        case 30:
            region.modeg.release = s16;
            break;
        case 33:
            region.ampeg.delay = s16;
            break;
        case 34:
            region.ampeg.attack = s16;
            break;
        case 35:
            region.ampeg.hold = s16;
            break;
        case 36:
            region.ampeg.decay = s16;
            break;
        case 37:
            region.ampeg.sustain = s16;
            break;
        case 38:
            region.ampeg.release = s16;
            break;
        case 39:
            region.keyToHold = s16;
            break;
        case 40:
            region.keyToDecay = s16;
            break;
        case 43:
            // The low byte is the lowest key and the high byte the highest. The pair replaces the
            // global zone's range; narrowing happens only between preset and instrument, in
            // layerInstrument.
            region.lokey = generator.lo();
            region.hikey = generator.hi();
            break;
        case 44:
            region.lovel = generator.lo();
            region.hivel = generator.hi();
            break;
        case 45:
            region.loop_start += (juce::int64) s16 * 32768;
            break;
        // An amount of 100 gives -4 dB. The value is already in decibels here, so a preset's
        // attenuation adds to the instrument's directly.
        case 48:
            // Centibels, of which the reference synthesiser (FluidSynth, as
            // the hardware the format was made for) applies 0.4: the level
            // SoundFonts are voiced for. A zone's own value replaces its
            // global zone's, as every generator's does.
            region.volume = -s16 * (0.4f / 10.0f);
            break;
        case 50:
            region.loop_end += (juce::int64) s16 * 32768;
            break;
        case 51:
            region.transpose = s16;
            break;
        case 52:
            region.tune = s16;
            break;
        case 54:
        {
            // The mask keeps the index inside the four entries whatever the upper bits hold: 7 & 3
            // is 3, loop_sustain. Value 2 plays without a loop, like 0.
            static constexpr Region::LoopMode modes[] = {Region::no_loop, Region::loop_continuous, Region::no_loop, Region::loop_sustain};
            region.loop_mode = modes[generator.amount & 3];
            break;
        }
        case 56:
            region.pitch_keytrack = s16;
            break;
        case 57:
            // Putting the same number in both fields makes the regions of a class members of one
            // group that is also cut off by that group.
            region.group = generator.amount;
            region.off_by = generator.amount;
            break;
        case 58:
            region.pitch_keycenter = s16;
            break;
        default:
            // Numbers from 60 up have no name in the table and are ignored silently. The linking
            // generators land here only in the wrong kind of zone, such as a sample generator in a
            // preset zone.
            if (generator.operation < 60)
                sound.addUnsupportedGenerator (generator.operation, generatorNames[generator.operation]);
            break;
    }
}

// The caller owns the returned buffer. Null comes with an error in the sound, except when thread
// asked to stop: that ends quietly and discards what was read. Both progress and thread may be
// null.
juce::AudioBuffer<float>* SF2Reader::readSamples (double* progress, juce::Thread* thread)
{
    if (stream == nullptr)
    {
        sound.addError ("Couldn't open file.");
        return nullptr;
    }

    auto& in = *stream;
    in.setPosition (0);
    RiffChunk outer, chunk, smpl;
    auto found = false;

    if (outer.read (in, in.getTotalLength()))
    {
        while (in.getPosition() < outer.end() && chunk.read (in, outer.end()))
        {
            if (chunk.is ("sdta"))
            {
                while (in.getPosition() < chunk.end() && smpl.read (in, chunk.end()))
                {
                    if (smpl.is ("smpl"))
                    {
                        found = true;
                        break;
                    }

                    smpl.seekToEnd (in);
                }

                // Only the first "sdta" list is searched; when it holds no "smpl" chunk, the
                // missing-chunk error follows.
                break;
            }

            chunk.seekToEnd (in);
        }
    }

    if (! found)
    {
        sound.addError ("SF2 is missing its \"smpl\" chunk.");
        return nullptr;
    }

    // Two bytes make one mono 16-bit frame, and an odd last byte is dropped. The length is checked
    // before the cast to int and the allocation that depend on it.
    const auto numFrames = (juce::int64) (smpl.size / 2);

    if (numFrames > PatchLimits::maxSampleFrames)
    {
        sound.addError ("SF2 sample data is longer than " + juce::String (PatchLimits::maxSampleFrames) + " frames.");
        return nullptr;
    }

    std::unique_ptr<juce::AudioBuffer<float>> buffer;

    // A failed allocation is turned into an error text and a null result instead of an exception
    // that leaves the method.
    try
    {
        buffer = std::make_unique<juce::AudioBuffer<float>> (1, (int) numFrames);
    }
    catch (const std::bad_alloc&)
    {
        sound.addError ("Not enough memory for the SF2 sample data.");
        return nullptr;
    }

    // Reading in blocks bounds the temporary memory to 64 KiB and gives regular points for
    // progress and for stopping. 100000 frames take three full blocks and one of 1696.
    constexpr int blockFrames = 32768;
    juce::HeapBlock<juce::int16> block (blockFrames, true);
    auto* out = buffer->getWritePointer (0);
    in.setPosition (smpl.start);

    for (juce::int64 done = 0; done < numFrames;)
    {
        const auto count = (int) juce::jmin ((juce::int64) blockFrames, numFrames - done);
        // A negative result, JUCE's sign of a failed read, counts as nothing read, so the whole
        // block turns silent; half a frame at the end is dropped by the division.
        const auto bytesRead = juce::jmax (0, in.read (block.get(), count * 2));
        const auto framesRead = bytesRead / 2;

        for (int i = 0; i < framesRead; ++i)
            out[done + i] = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) block[i]) / 32767.0f;

        // A file cut short reads as silence from where it ends.
        for (int i = framesRead; i < count; ++i)
            out[done + i] = 0.0f;

        // Advances by the frames asked for, not those read, so the loop ends even when the file
        // gives no more data.
        done += count;

        if (progress != nullptr)
            *progress = (double) done / (double) numFrames;

        if (thread != nullptr && thread->threadShouldExit())
            return nullptr;
    }

    // Needed for an empty chunk, where the loop never runs and so never divides by the zero length
    // either.
    if (progress != nullptr)
        *progress = 1.0;

    return buffer.release();
}
} // namespace sfont
