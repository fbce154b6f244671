/*
 * Renders the library's instruments and writes them to disk: WavPack samples with sfz maps for the
 * sampler, and one SoundFont for the organ. writeAll takes the pitched instruments first, then the
 * drums, then the organ, and stops at the first failure, whose text comes back through the error
 * argument. Each writer walks its keys, renders the samples and gathers their zones, and writes
 * the map or font that ties them together last. The noise seeds of the pitched and organ samples
 * are made from key and layer numbers, so they are the same in every run.
 */
#include "FactoryInstruments.h"

#include "SampleSynthesis.h"
#include "SoundFontWriter.h"

#include <wavpack/wavpack.h>

#include <cmath>
#include <functional>

namespace FactoryInstruments
{
namespace
{
using SampleSynthesis::Partial;

// Equal temperament around key 69 at 440 Hz; twelve keys down, key 57, gives 220 Hz.
double keyFrequency (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

// The recipe for one sampled instrument, read by writePitched. It is filled as an aggregate in
// writeAll, so the order of the fields matters, and a trailing field left out keeps its default.
struct PitchedInstrument
{
    SampleSet set;
    juce::String sampleFolder; // below the bank, beside the map
    // Keys that get a sample of their own: from lowestRoot, every rootStep keys, up to and
    // including highestRoot. The keys between are played from a neighbouring root.
    int lowestRoot, highestRoot, rootStep;
    // Must be 1, 2 or 3: velocityRanges has no split for more, and writePitched indexes its result
    // by layer.
    int layers;
    // Called with the root's frequency, the layer (0 is the softest) and the number of layers.
    std::function<std::vector<Partial> (double, int, int)> partials;
    // Seconds from the attack to the loop, for a fundamental.
    std::function<double (double)> attackSeconds;
    // The length asked for; loopLengthFor turns it into the loop length for each root's frequency.
    double loopSeconds;
    double rampMs;
    // The level is that of the hardest layer, and the seed is replaced for every sample.
    SampleSynthesis::NoiseBurst noise;
    // The hardest layer's peak.
    double peak = 0.42;
};

// Velocity ranges of the layers, soft first, each from its start up to (not
// including) its end.
std::vector<juce::Range<int>> velocityRanges (int layers)
{
    using R = juce::Range<int>;
    // As written to the map, these become velocities 0-63, 64-100 and 101-127.
    if (layers == 3)
        return {R (0, 64), R (64, 101), R (101, 128)};
    if (layers == 2)
        return {R (0, 85), R (85, 128)};
    return {R (0, 128)};
}

// The peak a layer's samples are scaled to: the hardest layer's leaves a
// default sampler layer room for a loud chord of four notes under full
// scale. Softer layers are a little quieter in the files too (4.5 dB from
// the hardest to the softest), so that a velocity between layers does not
// jump; the rest of the dynamics is the sampler's velocity response.
double layerPeak (double hardest, int layer, int layers)
{
    // With three layers the steps are -4.5, -2.25 and 0 dB, so a hardest peak of 0.42 gives the
    // softest about 0.25. A single layer takes the peak as it is, which also avoids dividing by
    // zero.
    return layers > 1 ? hardest * std::pow (10.0, -4.5 * (layers - 1 - layer) / (layers - 1) / 20.0) : hardest;
}

// Key 60, layer 0 gives "k060-v1.wv". The padding keeps the files in key order when sorted by
// name.
juce::String sampleFileName (int key, int layer)
{
    return "k" + juce::String (key).paddedLeft ('0', 3) + "-v" + juce::String (layer + 1) + ".wv";
}

juce::String mapHeader (const juce::String& what)
{
    return "// " + what + "\n// Made by Plexa's factory content generator from its own synthesis; no recording.\n";
}

// Writes one sample per root and layer, adding a region to the map text as it goes. The map is
// saved only after the last sample, so a failed run leaves no new map naming samples that were
// never written.
bool writePitched (const PitchedInstrument& instrument, const juce::File& samplesFolder, juce::String& error)
{
    const auto bankFolder = samplesFolder.getChildFile (instrument.set.bank);
    const auto folder = bankFolder.getChildFile (instrument.sampleFolder);
    // Makes the bank folder on the way, where the map goes.
    folder.createDirectory();

    auto map = mapHeader (instrument.set.name);
    const auto ranges = velocityRanges (instrument.layers);

    // The zones must meet without gaps or overlaps. With a step of 4, root 28 covers keys 27-30
    // and root 32 covers 31-34; with a step of 6, root 42 covers 40-45.
    for (int root = instrument.lowestRoot; root <= instrument.highestRoot; root += instrument.rootStep)
    {
        // The outermost roots stretch to the ends of the keyboard, so every key sounds.
        const auto lokey = root == instrument.lowestRoot ? 0 : root - (instrument.rootStep - 1) / 2;
        const auto hikey = root + instrument.rootStep > instrument.highestRoot ? 127 : root + instrument.rootStep / 2;
        const auto f = keyFrequency (root);
        const auto loopLength = SampleSynthesis::loopLengthFor (f, instrument.loopSeconds);

        for (int layer = 0; layer < instrument.layers; ++layer)
        {
            auto noise = instrument.noise;
            // Differs for every root and layer while there are at most eight layers, and is never
            // zero: root 24, layer 0 gives 193.
            noise.seed = (std::uint32_t) (root * 8 + layer + 1);
            // A softer touch has less attack noise: three layers get 0.5, 0.75 and 1 times the
            // level. The jmax keeps a single layer from dividing by zero.
            noise.level *= 0.5 + 0.5 * layer / juce::jmax (1, instrument.layers - 1);

            auto sample = SampleSynthesis::renderPitched (f, instrument.partials (f, layer, instrument.layers), instrument.attackSeconds (f), loopLength, instrument.rampMs, noise);
            // The set's patchGainDb is taken off the peak here: a set with +6 dB gets files about
            // half as high.
            SampleSynthesis::normalise (sample.data, layerPeak (instrument.peak * std::pow (10.0, -instrument.set.patchGainDb / 20.0), layer, instrument.layers));

            const auto name = sampleFileName (root, layer);
            if (! writeWavPack (folder.getChildFile (name), sample.data, SampleSynthesis::sampleRate))
            {
                error = "cannot write " + folder.getChildFile (name).getFullPathName();
                return false;
            }

            // The sampler takes the rest of the line as the sample's name, so
            // it comes last; the loop's end is its last sample.
            const auto tune = (int) std::lround (1200.0 * std::log2 (sample.frequency / f));
            // The range's end is exclusive but hivel is inclusive, hence the - 1.
            map << "<region> lokey=" << lokey << " hikey=" << hikey << " pitch_keycenter=" << root
                << " lovel=" << ranges[(size_t) layer].getStart() << " hivel=" << ranges[(size_t) layer].getEnd() - 1;
            // The rendered pitch can be slightly off the key's. tune holds the error in cents, and
            // the region gets its opposite: a sample 3 cents sharp is written with tune=-3.
            if (tune != 0)
                map << " tune=" << -tune;
            map << " loop_mode=loop_continuous loop_start=" << sample.loopStart
                << " loop_end=" << sample.loopStart + sample.loopLength - 1
                << " sample=" << instrument.sampleFolder << "/" << name << "\n";
        }
    }

    const auto mapFile = bankFolder.getChildFile (instrument.set.name + ".sfz");
    // A fixed line ending keeps the file's bytes the same on every platform.
    if (! mapFile.replaceWithText (map, false, false, "\n"))
    {
        error = "cannot write " + mapFile.getFullPathName();
        return false;
    }

    return true;
}

// Writes the kit as one region per piece and layer, each on its single key, 30 in all. The samples
// come from renderDrum with their level as it is; no peak scaling happens here.
bool writeDrums (const juce::File& samplesFolder, juce::String& error)
{
    using SampleSynthesis::Drum;
    const auto bankFolder = samplesFolder.getChildFile (studioKit.bank);
    const auto folder = bankFolder.getChildFile ("Studio Kit Samples");
    folder.createDirectory();

    // Paired with drumKeys() by index, so both lists must keep the same order and length; a piece
    // moved in one alone would land on another's key and name.
    const Drum pieces[] = {Drum::kick, Drum::snare, Drum::clap, Drum::closedHat, Drum::openHat, Drum::lowTom, Drum::midTom, Drum::highTom, Drum::crash, Drum::ride};
    constexpr int layers = 3;
    const auto ranges = velocityRanges (layers);
    auto map = mapHeader (studioKit.name + ": one key per piece, three velocity layers");
    juce::StringArray names;

    for (int i = 0; i < (int) std::size (pieces); ++i)
    {
        const auto& key = drumKeys()[(size_t) i];

        for (int layer = 0; layer < layers; ++layer)
        {
            const auto name = sampleFileName (key.key, layer);
            if (! writeWavPack (folder.getChildFile (name), SampleSynthesis::renderDrum (pieces[i], layer, layers), SampleSynthesis::sampleRate))
            {
                error = "cannot write " + folder.getChildFile (name).getFullPathName();
                return false;
            }

            // one_shot plays the sample to its end even when the key is released early.
            map << "<region> key=" << key.key << " lovel=" << ranges[(size_t) layer].getStart() << " hivel=" << ranges[(size_t) layer].getEnd() - 1
                << " loop_mode=one_shot sample=Studio Kit Samples/" << name << "\n";
            // Added in step with the regions, which keeps the names in the map's order: "Kick 1",
            // "Kick 2", "Kick 3", "Snare 1".
            names.add (juce::String (key.name) + " " + juce::String (layer + 1));
        }
    }

    // The sample selector's names, one per sample in the map's order.
    const auto mapFile = bankFolder.getChildFile (studioKit.name + ".sfz");
    if (! mapFile.replaceWithText (map, false, false, "\n")
        || ! bankFolder.getChildFile (studioKit.name + ".txt").replaceWithText (names.joinIntoString ("\n") + "\n", false, false, "\n"))
    {
        error = "cannot write the drum kit's map in " + bankFolder.getFullPathName();
        return false;
    }

    return true;
}

// The drawbar organ as a SoundFont: a sample every half octave, each a loop
// of whole cycles of its lowest drawbar (an octave under the note).
bool writeOrgan (const juce::File& libraryFolder, juce::String& error)
{
    SoundFontWriter::Instrument organ;
    organ.name = "Drawbar Organ";
    organ.sampleRate = SampleSynthesis::sampleRate;
    organ.attackSeconds = 0.004;
    organ.releaseSeconds = 0.08;

    constexpr int lowest = 24, highest = 96, step = 6;

    // Thirteen roots, 24 to 96. The zones are split as in writePitched, here with a step of 6.
    for (int root = lowest; root <= highest; root += step)
    {
        const auto f = keyFrequency (root);
        // 16', 8', 5 1/3', 4', 2 2/3', 2' and 1', as the player pulls them.
        const std::pair<double, double> drawbars[] = {{0.5, 0.55}, {1.0, 1.0}, {1.5, 0.45}, {2.0, 0.5}, {3.0, 0.28}, {4.0, 0.22}, {8.0, 0.1}};
        std::vector<Partial> partials;
        for (const auto& [ratio, level] : drawbars)
            partials.push_back ({ratio * f, level, 0.0, 1.0, 0.9 * ratio});

        SampleSynthesis::NoiseBurst click{0.03, 400.0, 0.2, (std::uint32_t) root};
        // The loop is sized for half the note's frequency. Every drawbar ratio is a multiple of
        // 0.5, so a loop holding whole cycles of the lowest holds whole cycles of the others too;
        // sizing it for f could cut the 0.5 and 1.5 drawbars mid-cycle and click.
        auto rendered = SampleSynthesis::renderPitched (f, partials, 0.02, SampleSynthesis::loopLengthFor (0.5 * f, 0.5), 2.0, click);
        SampleSynthesis::normalise (rendered.data, SampleSynthesis::organPeak);

        SoundFontWriter::Sample sample;
        sample.name = "Organ " + juce::String (root);
        // Only the data is moved out; the loop and frequency read from rendered below are still
        // valid.
        sample.data = std::move (rendered.data);
        sample.loopStart = rendered.loopStart;
        // One past the loop's last sample, unlike loop_end in the sfz maps.
        sample.loopEnd = rendered.loopStart + rendered.loopLength;
        sample.rootKey = root;
        // Cents, with the sign turned as for tune in writePitched.
        sample.pitchCorrection = -(int) std::lround (1200.0 * std::log2 (rendered.frequency / f));
        sample.lowKey = root == lowest ? 0 : root - (step - 1) / 2;
        sample.highKey = root + step > highest ? 127 : root + step / 2;
        organ.samples.push_back (std::move (sample));
    }

    return SoundFontWriter::write (libraryFolder.getChildFile (drawbarOrganFile), organ, error);
}
} // namespace

// The keys follow the General MIDI percussion layout. The list is made on the first call and lives
// until the program ends, so references to it stay valid.
const std::vector<DrumKey>& drumKeys()
{
    static const std::vector<DrumKey> keys{
        {36, "Kick"}, {38, "Snare"}, {39, "Clap"}, {42, "Closed Hat"}, {46, "Open Hat"}, {45, "Low Tom"}, {47, "Mid Tom"}, {50, "High Tom"}, {49, "Crash"}, {51, "Ride"}};
    return keys;
}

namespace
{
// Writes channels of equal length (one or two) as a 16-bit WavPack file.
bool writeWavPackChannels (const juce::File& file, std::initializer_list<const std::vector<float>*> channels, double sampleRate)
{
    // The packed stream is collected in memory and reaches the file only if every step succeeded,
    // so a failed encode leaves the file untouched.
    juce::MemoryOutputStream bytes;
    auto writeBlock = [] (void* id, void* data, int32_t count) -> int
    { return static_cast<juce::MemoryOutputStream*> (id)->write (data, (size_t) count) ? 1 : 0; };

    // No second stream is given, as there is no correction file to write.
    auto* context = WavpackOpenFileOutput (writeBlock, &bytes, nullptr);
    if (context == nullptr)
        return false;

    const auto numChannels = (int) channels.size();
    // The first channel sets the length; the others are read up to the same index and must be no
    // shorter.
    const auto frames = (*channels.begin())->size();

    WavpackConfig config{};
    config.bytes_per_sample = 2;
    config.bits_per_sample = 16;
    config.num_channels = numChannels;
    config.channel_mask = numChannels == 2 ? 3 : 4; // front left and right, or front centre
    config.sample_rate = (int32_t) sampleRate;
    config.flags = CONFIG_HIGH_FLAG;

    // Interleaved, as the packer takes them.
    std::vector<int32_t> values (frames * (size_t) numChannels);
    size_t c = 0;
    for (const auto* channel : channels)
    {
        // Frame 3 of the second of two channels goes to index 7. Clamping first keeps a peak over
        // full scale from leaving the 16-bit range: 1.0 becomes 32767 and 1.2 does too.
        for (size_t i = 0; i < frames; ++i)
            values[i * (size_t) numChannels + c] = (int32_t) std::lround (juce::jlimit (-1.0f, 1.0f, (*channel)[i]) * 32767.0f);
        ++c;
    }

    // The calls must run in this order, and the first failure skips the rest. The sample counts
    // are frames, not interleaved values.
    const auto ok = WavpackSetConfiguration64 (context, &config, (int64_t) frames, nullptr)
                    && WavpackPackInit (context)
                    && WavpackPackSamples (context, values.data(), (uint32_t) frames)
                    && WavpackFlushSamples (context);
    // Closed whether packing worked or not, or the context would leak.
    WavpackCloseFile (context);

    return ok && file.replaceWithData (bytes.getData(), bytes.getDataSize());
}
} // namespace

bool writeWavPack (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    return writeWavPackChannels (file, {&samples}, sampleRate);
}

bool writeWavPack (const juce::File& file, const SampleSynthesis::StereoSamples& samples, double sampleRate)
{
    return writeWavPackChannels (file, {&samples.left, &samples.right}, sampleRate);
}

bool writeAll (const juce::File& libraryFolder, juce::String& error)
{
    const auto samplesFolder = libraryFolder.getChildFile ("Samples");
    using namespace SampleSynthesis;

    // Instruments that leave out the last value keep the default peak. The plucked strings' attack
    // shortens by 0.1 s per octave above 80 Hz: 0.5 s at 160 Hz, and 0.3 s from 640 Hz up.
    const PitchedInstrument pitched[] = {
        {feltPiano, "Felt Piano Samples", 24, 104, 4, 3, pianoPartials, pianoRingSeconds, 0.2, 1.5, {0.08, 90.0, 0.55}},
        {tinePiano, "Tine Piano Samples", 28, 100, 4, 3, tinePartials, [] (double)
         { return 0.6; },
         0.25,
         1.0,
         {0.03, 120.0, 0.3}},
        // The bass's low notes add up most in a chord.
        {roundBass, "Round Bass Samples", 24, 60, 4, 2, bassPartials, [] (double)
         { return 0.45; },
         0.3,
         2.0,
         {0.05, 80.0, 0.7},
         0.34},
        {warmPad, "Warm Pad Samples", 36, 96, 6, 2, padPartials, [] (double)
         { return 0.05; },
         1.0,
         5.0,
         {}},
        {pluckedStrings, "Plucked Strings Samples", 40, 100, 4, 3, pluckPartials, [] (double f)
         { return juce::jlimit (0.3, 0.6, 0.6 - 0.1 * std::log2 (f / 80.0)); },
         0.12,
         1.0,
         {0.06, 150.0, 0.4}},
    };

    for (const auto& instrument : pitched)
        if (! writePitched (instrument, samplesFolder, error))
            return false;

    // The drums go below the Samples folder, but the organ's file is placed relative to the
    // library folder itself.
    return writeDrums (samplesFolder, error) && writeOrgan (libraryFolder, error);
}
} // namespace FactoryInstruments
