/*
 * Reduces a render to one line of text and compares it with the line stored earlier under the same
 * name. The constructor of File reads the stored lines, check() digests a render and compares it
 * through fromText and differenceDecibels, and write() lays the new lines over the stored ones.
 * The input's seed and the sign sequences from mixed() must stay as they are: with other signs,
 * stored projections no longer compare with new ones, and only renders with equal bytes still
 * match.
 */
#include "ReferenceRenders.h"
#include "ByteDigest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace ReferenceRenders
{
namespace
{
// At most 64, since digestOf takes one bit of a 64-bit word for each projection. fromText refuses
// a digest with another count, so a change here means writing the references again.
constexpr int projectionCount = 32;

std::uint64_t mixed (std::uint64_t x) noexcept
{
    // splitmix64's finaliser: every input bit moves every output bit.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

double decibels (double level)
{
    return level > 0.0 ? 20.0 * std::log10 (level) : -std::numeric_limits<double>::infinity();
}

juce::String number (double value, int digits)
{
    // Infinities get fixed spellings, which parse() matches before it turns to strtod.
    if (std::isinf (value))
        return value < 0.0 ? "-inf" : "inf";

    char text[40];
    std::snprintf (text, sizeof (text), "%.*g", digits, value);
    return text;
}

double parse (const juce::String& text)
{
    if (text == "-inf")
        return -std::numeric_limits<double>::infinity();

    if (text == "inf")
        return std::numeric_limits<double>::infinity();

    return std::strtod (text.toRawUTF8(), nullptr);
}

// RMS level over all channels, from the mean of their powers: two channels at about -6.02 dB have
// a power of 0.25 each, which gives 0.5. A silent channel is stored as -infinity and adds no
// power, but still counts in the mean.
double levelOf (const Digest& digest)
{
    auto energy = 0.0;

    for (auto db : digest.rmsDecibels)
        energy += std::isinf (db) ? 0.0 : std::pow (10.0, db / 10.0);

    return std::sqrt (energy / (double) juce::jmax<size_t> (1, digest.rmsDecibels.size()));
}
} // namespace

const juce::AudioBuffer<float>& fixedInput()
{
    static const auto input = []
    {
        const auto length = (int) (2.0 * fixedRate);
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        // One generator with a fixed seed runs on through both channels, so the noise is the same
        // in each run yet differs between left and right.
        juce::Random random (20261215);
        const auto noiseEnd = (int) (0.5 * fixedRate), sweepEnd = (int) (1.2 * fixedRate), clicksEnd = (int) (1.4 * fixedRate);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* x = buffer.getWritePointer (ch);

            for (int i = 0; i < noiseEnd; ++i)
                x[i] = (random.nextFloat() * 2.0f - 1.0f) * 0.5f;

            // Exponential sweep, the right channel a quarter turn ahead.
            auto phase = ch * juce::MathConstants<double>::halfPi;
            const auto sweepLength = sweepEnd - noiseEnd;

            for (int i = 0; i < sweepLength; ++i)
            {
                // The frequency grows by equal ratios in equal times: 40 Hz at the start, 800 Hz
                // halfway (40 times the square root of 400), and just short of 16 kHz at the end.
                // The phase is summed step by step so the wave stays continuous while the
                // frequency moves.
                const auto hz = 40.0 * std::pow (16000.0 / 40.0, (double) i / sweepLength);
                x[noiseEnd + i] = 0.5f * (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * hz / fixedRate;
            }

            // A click every 2400 samples, or 50 ms; the right channel's is inverted and comes
            // three samples later, so swapped or merged channels change the result.
            for (int i = sweepEnd; i < clicksEnd; i += 2400)
                x[i + ch * 3] = ch == 0 ? 0.5f : -0.5f;
        }

        return buffer;
    }();

    return input;
}

Digest digestOf (const juce::AudioBuffer<float>& render)
{
    Digest digest;
    digest.projections.assign (projectionCount, 0.0);
    ByteDigest bytes;
    const auto length = render.getNumSamples();

    for (int ch = 0; ch < render.getNumChannels(); ++ch)
    {
        const auto* x = render.getReadPointer (ch);
        auto energy = 0.0, peak = 0.0;

        for (int i = 0; i < length; ++i)
        {
            bytes.add (x[i]);

            const auto value = (double) x[i];
            energy += value * value;
            peak = juce::jmax (peak, std::abs (value));

            // The channel sits in the upper 32 bits and the sample index in the lower, so no two
            // samples share an input to mixed(). Bit k of the result is the sample's sign in
            // projection k.
            const auto signs = mixed ((std::uint64_t) ch * 0x100000000ull + (std::uint64_t) i);

            for (int k = 0; k < projectionCount; ++k)
                digest.projections[(size_t) k] += (signs >> k) & 1u ? value : -value;
        }

        digest.rmsDecibels.push_back (decibels (std::sqrt (energy / juce::jmax (1, length))));
        digest.peakDecibels.push_back (decibels (peak));
    }

    // Dividing by the root of the number of values makes a projection's expected square the mean
    // square of the render: four values of size 0.5 give an expected squared sum of 1, and the
    // factor 1/2 turns that into 0.25.
    const auto scale = 1.0 / std::sqrt ((double) juce::jmax (1, length * render.getNumChannels()));

    for (auto& p : digest.projections)
        p *= scale;

    digest.hash = juce::String::toHexString ((juce::int64) bytes.value);
    return digest;
}

double differenceDecibels (const Digest& reference, const Digest& now)
{
    if (reference.hash == now.hash)
        return -std::numeric_limits<double>::infinity();

    // Digests of different shape can't be subtracted; +infinity makes check() fail for them.
    if (reference.projections.size() != now.projections.size() || reference.rmsDecibels.size() != now.rmsDecibels.size())
        return std::numeric_limits<double>::infinity();

    auto squares = 0.0;

    for (size_t k = 0; k < reference.projections.size(); ++k)
        squares += std::pow (now.projections[k] - reference.projections[k], 2.0);

    const auto level = levelOf (reference);
    // The RMS of the projections' differences estimates that of the signals' difference. An
    // estimate of 0.000005 against a reference level of 0.5 gives about -106.02 + 6.02 = -100 dB,
    // just at the limit in check().
    return decibels (std::sqrt (squares / (double) reference.projections.size())) - decibels (level > 0.0 ? level : 1.0);
}

juce::String toText (const Digest& digest)
{
    juce::StringArray fields{digest.hash};

    for (size_t ch = 0; ch < digest.rmsDecibels.size(); ++ch)
        fields.add ("rms" + juce::String ((int) ch) + "=" + number (digest.rmsDecibels[ch], 6) + " peak" + juce::String ((int) ch) + "=" + number (digest.peakDecibels[ch], 6));

    // 17 significant digits bring a double back exactly, so storing a projection adds no error to
    // a later comparison. The levels above need only 6, as they merely set the scale.
    for (auto p : digest.projections)
        fields.add (number (p, 17));

    return fields.joinIntoString (" ");
}

bool fromText (const juce::String& text, Digest& digest)
{
    auto fields = juce::StringArray::fromTokens (text, " ", "");
    fields.removeEmptyStrings();

    if (fields.size() < 1 + projectionCount)
        return false;

    digest = {};
    digest.hash = fields[0];

    for (int i = 1; i < fields.size(); ++i)
    {
        const auto& field = fields[i];

        if (field.startsWith ("rms"))
            digest.rmsDecibels.push_back (parse (field.fromFirstOccurrenceOf ("=", false, false)));
        else if (field.startsWith ("peak"))
            digest.peakDecibels.push_back (parse (field.fromFirstOccurrenceOf ("=", false, false)));
        else
            digest.projections.push_back (parse (field));
    }

    return (int) digest.projections.size() == projectionCount && ! digest.rmsDecibels.empty();
}

//==============================================================================
File::File (const juce::File& f)
    : file (f)
{
    // Only the first tab separates name from digest, so a name must not contain one. Lines without
    // a tab are skipped, and of two lines with the same name the later wins.
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
        if (line.containsChar ('\t'))
            stored[line.upToFirstOccurrenceOf ("\t", false, false)] = line.fromFirstOccurrenceOf ("\t", false, false);
}

bool File::isWriting()
{
    return std::getenv ("PLEXA_WRITE_REFERENCE_RENDERS") != nullptr;
}

void File::check (const juce::String& name, const juce::AudioBuffer<float>& render)
{
    const auto digest = digestOf (render);
    // Recorded before anything can return, since write() takes its new lines from here.
    written[name] = toText (digest);

    if (isWriting())
        return;

    Digest reference;
    const auto found = stored.find (name);

    if (found == stored.end() || ! fromText (found->second, reference))
    {
        ADD_FAILURE() << name << ": no reference render in " << file.getFullPathName()
                      << " (write one with PLEXA_WRITE_REFERENCE_RENDERS=1 and commit it with the change that adds the render)";
        return;
    }

    const auto difference = differenceDecibels (reference, digest);
    EXPECT_LE (difference, -100.0) << name << ": differs from its reference render by " << difference << " dB of its level\n  reference " << found->second.substring (0, 120)
                                   << "\n  now       " << toText (digest).substring (0, 120);
}

void File::write() const
{
    if (! isWriting())
        return;

    // Renders not made in this run keep their references.
    auto all = stored;

    for (const auto& [name, text] : written)
        all[name] = text;

    juce::StringArray lines;

    // The map runs in name order, so the order in which tests call check() doesn't move lines in
    // the file.
    for (const auto& [name, text] : all)
        lines.add (name + "\t" + text);

    ASSERT_TRUE (file.replaceWithText (lines.joinIntoString ("\n") + "\n")) << file.getFullPathName();
}
} // namespace ReferenceRenders
