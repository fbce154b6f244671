/*
 * Turns a sample file on disk into 32-bit floats laid out channel after channel, one decoder going
 * through JUCE's format readers and one through the WavPack library. Both take the same path: open
 * the file, check its format fields, settle the frame count in limitFrames, allocate the whole
 * buffer once, then fill it block by block while polling shouldStop. The caller's Sample is
 * written only after the last block, so a refused or cancelled load leaves it as it was. The
 * WavPack library pulls its bytes through a set of callbacks over a JUCE stream.
 */
#include "builtins/instruments/SampleFileDecoder.h"

#include "core/OutsideNumbers.h"
#include "core/PatchLimits.h"

#include <wavpack/wavpack.h>

#include <cmath>
#include <cstring>

namespace SampleFileDecoder
{
namespace
{
// Frames decoded between two looks at shouldStop. A sample of 40000 frames takes three turns:
// 16384, 16384 and 7232.
constexpr int framesPerBlock = 16384;

juce::String megabytes (long long bytes)
{
    return juce::String (bytes / (1024 * 1024)) + " MB";
}

// The frames a sample of this file may have: no more than it claims, no more
// than its bytes can hold, and within the limit. False with reason when even
// that is too much.
bool limitFrames (long long claimed, long long maxFromFileSize, int channels, long long byteBudget, long long& frames, juce::String& reason)
{
    // With 1000 frames claimed and room for 800 in the file, the sample gets 800. A negative claim
    // survives the minimum and is caught by the next test.
    frames = juce::jmin (claimed, maxFromFileSize);

    if (frames <= 0)
    {
        reason = "it holds no audio";
        return false;
    }

    if (frames > PatchLimits::maxSampleFrames)
    {
        reason = "it is longer than " + juce::String (PatchLimits::maxSampleFrames) + " frames";
        return false;
    }

    // Comes after the frame limit, so the product is formed from an already bounded frame count.
    if (frames * channels * (long long) sizeof (float) > byteBudget)
    {
        reason = "the sample set would be larger than " + megabytes (PatchLimits::maxSampleSetBytes);
        return false;
    }

    return true;
}

// Fills with zeros, which decodeWavPackFile relies on: frames it cannot unpack stay silent. A
// failed allocation becomes a reason instead of an exception leaving the decoder.
bool allocate (std::vector<float>& data, long long numValues, juce::String& reason)
{
    try
    {
        data.assign ((size_t) numValues, 0.0f);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        reason = "not enough memory for " + megabytes (numValues * (long long) sizeof (float));
        return false;
    }
}

// The stream returns a signed int. Going through uint32 keeps a size of 0xFFFFFFFF at 4294967295
// when checkChunkSizes widens it, where a plain widening would give -1 and pass the size test.
juce::uint32 readUint32 (juce::InputStream& in, bool bigEndian)
{
    return (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
}

//==============================================================================
// The WavPack library reads through these, so that it sees the file as the
// program opened it.
namespace WavPackStream
{
juce::InputStream& streamOf (void* id)
{
    return *static_cast<juce::InputStream*> (id);
}

// A negative count asks for nothing and a negative result becomes 0, so the library sees a failed
// read as the end of the data.
int32_t readBytes (void* id, void* data, int32_t count)
{
    return juce::jmax (0, streamOf (id).read (data, juce::jmax (0, (int) count)));
}

int64_t getPosition (void* id)
{
    return streamOf (id).getPosition();
}

int setPositionAbsolute (void* id, int64_t position)
{
    return streamOf (id).setPosition (position) ? 0 : -1;
}

// Follows fseek: 0 for success, -1 for failure. A mode other than SEEK_SET and SEEK_CUR counts
// from the end, so delta -100 in a 1000-byte file lands on 900.
int setPositionRelative (void* id, int64_t delta, int mode)
{
    auto& stream = streamOf (id);
    const auto base = mode == SEEK_SET ? 0 : (mode == SEEK_CUR ? stream.getPosition() : stream.getTotalLength());
    return stream.setPosition (base + delta) ? 0 : -1;
}

// Does the work of ungetc by stepping back one byte. Nothing is stored: the next read fetches the
// byte from the file again, so c must be the byte just read.
int pushBackByte (void* id, int c)
{
    auto& stream = streamOf (id);
    return stream.setPosition (stream.getPosition() - 1) ? c : EOF;
}

int64_t getLength (void* id)
{
    return streamOf (id).getTotalLength();
}

int canSeek (void*)
{
    return 1;
}
} // namespace WavPackStream
} // namespace

bool checkChunkSizes (const juce::File& file, juce::String& reason)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return true; // the reader reports it

    const auto total = in.getTotalLength();
    char header[12] = {};

    if (in.read (header, 12) != 12)
        return true;

    // Both families share this layout: a four-letter kind, a 32-bit size (skipped here) and a
    // four-letter form. The chunks start at byte 12.
    const auto kind = std::string (header, 4);
    const auto form = std::string (header + 8, 4);
    const auto isWav = (kind == "RIFF" || kind == "RF64") && form == "WAVE";
    const auto isAiff = kind == "FORM" && (form == "AIFF" || form == "AIFC");

    if (! isWav && ! isAiff)
        return true;

    juce::int64 position = 12;

    // The position test guarantees a full 8-byte chunk header, and the cap on n bounds the work on
    // a file made of countless tiny chunks.
    for (int n = 0; n < 100000 && position + 8 <= total; ++n)
    {
        in.setPosition (position);
        char id[4] = {};
        in.read (id, 4);
        // WAV sizes are little-endian, AIFF sizes big-endian.
        const auto size = (juce::int64) readUint32 (in, isAiff);
        const auto remaining = total - (position + 8);
        const auto chunk = std::string (id, 4);
        const auto isAudioData = (isWav && chunk == "data") || (isAiff && chunk == "SSND");

        if (size > remaining)
        {
            // A file cut short in its audio data still plays what it has.
            if (isAudioData)
                return true;

            reason = "its \"" + juce::String (chunk) + "\" chunk claims " + juce::String (size) + " bytes, more than the file holds";
            return false;
        }

        // Chunks are padded to an even length that the size field leaves out: a chunk of 5 bytes
        // advances the position by 8 + 5 + 1 = 14.
        position += 8 + size + (size & 1);
    }

    return true;
}

bool decodeAudioFile (const juce::File& file,
                      juce::AudioFormatManager& formats,
                      long long byteBudget,
                      const ShouldStop& shouldStop,
                      Sample& sample,
                      juce::String& reason)
{
    if (! checkChunkSizes (file, reason))
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        reason = "it is not an audio file of a known format";
        return false;
    }

    const auto fileChannels = (int) reader->numChannels;

    // The rate test is written as a negated range so that NaN fails it too. At least one channel
    // is needed before the divisions by fileChannels below.
    if (fileChannels < 1 || ! (reader->sampleRate >= 1.0 && reader->sampleRate <= 10.0e6))
    {
        reason = "its format is damaged";
        return false;
    }

    // WAV and AIFF hold their frames uncompressed, so the file size bounds
    // them exactly; the compressed formats get a generous ratio.
    const auto fileBytes = (long long) file.getSize();
    const auto formatName = reader->getFormatName();
    const auto uncompressed = formatName.startsWith ("WAV") || formatName.startsWith ("AIFF");
    // At least 1, so a depth below 8 bits cannot make the divisor zero. A 16-bit stereo file of
    // 400 bytes gives 400 / (2 * 2) = 100 frames at most.
    const auto bytesPerSample = (long long) juce::jmax (1, (int) reader->bitsPerSample / 8);
    const auto maxFromFileSize = uncompressed ? fileBytes / (fileChannels * bytesPerSample)
                                              : fileBytes * PatchLimits::maxDecodedSamplesPerFileByte / fileChannels;
    const auto channels = juce::jmin (2, fileChannels);
    long long frames = 0;

    if (! limitFrames ((long long) reader->lengthInSamples, maxFromFileSize, channels, byteBudget, frames, reason))
        return false;

    auto data = std::make_shared<std::vector<float>>();

    if (! allocate (*data, frames * channels, reason))
        return false;

    // Two planar halves, left then right. For a mono file only the first is read into.
    std::vector<int> block ((size_t) framesPerBlock * 2);
    // Integer readers deliver samples left-justified in 32 bits, so one scale serves every bit
    // depth: a 16-bit 16384 arrives as 2^30 and becomes 0.5.
    const auto integerScale = 1.0f / 2147483648.0f;

    for (long long start = 0; start < frames; start += framesPerBlock)
    {
        if (shouldStop != nullptr && shouldStop())
        {
            reason = {};
            return false;
        }

        const auto count = (int) juce::jmin ((long long) framesPerBlock, frames - start);
        int* destinations[2] = {block.data(), block.data() + framesPerBlock};

        if (! reader->read (destinations, channels, start, count, false))
        {
            reason = "its audio could not be read";
            return false;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* source = destinations[ch];
            // The stride between channels is the full frame count, not the block size. With 100000
            // frames, the second channel's second block starts at 116384.
            auto* target = data->data() + (size_t) ch * (size_t) frames + (size_t) start;

            if (reader->usesFloatingPointData)
            {
                // A floating-point reader leaves float bit patterns in the int buffer, so they are
                // copied as bytes; a numeric conversion would garble them.
                std::memcpy (target, source, (size_t) count * sizeof (float));

                // A damaged float file must not send non-numbers through the
                // voices' filters.
                for (int i = 0; i < count; ++i)
                    if (! std::isfinite (target[i]))
                        target[i] = 0.0f;
            }
            else
                for (int i = 0; i < count; ++i)
                    target[i] = (float) source[i] * integerScale;
        }
    }

    sample.data = std::move (data);
    sample.sampleRate = (float) reader->sampleRate;
    sample.channelCount = channels;
    sample.frameCount = (int) frames;

    const auto& metadata = reader->metadataValues;
    sample.hasMetadata = metadata.size() > 0;
    // The flags tell a loop point at frame 0 from a missing one, since the value read below falls
    // back to "0" when the key is absent.
    sample.hasLoopStart = metadata.containsKey ("Loop0Start");
    sample.hasLoopEnd = metadata.containsKey ("Loop0End");
    sample.loopStart = OutsideNumbers::toInt (metadata.getValue ("Loop0Start", "0"), 0, 0);
    sample.loopEnd = OutsideNumbers::toInt (metadata.getValue ("Loop0End", "0"), 0, 0);
    return true;
}

bool decodeWavPackFile (const juce::File& file,
                        long long byteBudget,
                        const ShouldStop& shouldStop,
                        Sample& sample,
                        juce::String& reason)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
    {
        reason = "it cannot be opened";
        return false;
    }

    WavpackStreamReader64 streamReader{};
    streamReader.read_bytes = WavPackStream::readBytes;
    streamReader.get_pos = WavPackStream::getPosition;
    streamReader.set_pos_abs = WavPackStream::setPositionAbsolute;
    streamReader.set_pos_rel = WavPackStream::setPositionRelative;
    streamReader.push_back_byte = WavPackStream::pushBackByte;
    streamReader.get_length = WavPackStream::getLength;
    streamReader.can_seek = WavPackStream::canSeek;

    char error[128] = {};
    // OPEN_2CH_MAX limits the unpacked output to two channels, which is why the reduced channel
    // count is read below. OPEN_NORMALIZE scales float data to the range of ±1. The null argument
    // means no correction file.
    auto* context = WavpackOpenFileInputEx64 (&streamReader, &in, nullptr, error, OPEN_2CH_MAX | OPEN_NORMALIZE, 0);

    if (context == nullptr)
    {
        reason = "it is not a WavPack file the program reads (" + juce::String (error) + ")";
        return false;
    }

    // Closes the context on every return from here on. It is declared after the stream, so it is
    // destroyed first, while the callbacks can still reach the file.
    struct Closer
    {
        WavpackContext* context;
        ~Closer() { WavpackCloseFile (context); }
    } closer{context};

    const auto channels = WavpackGetReducedChannels (context);
    const auto sampleRate = (double) WavpackGetSampleRate (context);
    const auto totalFrames = (long long) WavpackGetNumSamples64 (context);
    const auto isFloat = (WavpackGetMode (context) & MODE_FLOAT) != 0;
    const auto bits = WavpackGetBitsPerSample (context);

    // The library reports an unknown length as -1, caught by the last test. Keeping bits within 1
    // to 32 keeps the shift for integerScale within 0 to 31.
    if (channels < 1 || channels > 2 || ! (sampleRate >= 1.0 && sampleRate <= 10.0e6) || bits < 1 || bits > 32 || totalFrames < 0)
    {
        reason = "its format is damaged or its length unknown";
        return false;
    }

    const auto maxFromFileSize = (long long) file.getSize() * PatchLimits::maxDecodedSamplesPerFileByte / channels;
    long long frames = 0;

    if (! limitFrames (totalFrames, maxFromFileSize, channels, byteBudget, frames, reason))
        return false;

    auto data = std::make_shared<std::vector<float>>();

    if (! allocate (*data, frames * channels, reason))
        return false;

    std::vector<int32_t> block ((size_t) framesPerBlock * (size_t) channels);
    // Integers here keep their own depth, unlike those of the JUCE readers: 16 bits give 1 /
    // 32768, so -32768 becomes -1.
    const auto integerScale = 1.0f / (float) (1LL << (bits - 1));

    for (long long start = 0; start < frames;)
    {
        if (shouldStop != nullptr && shouldStop())
        {
            reason = {};
            return false;
        }

        const auto wanted = (uint32_t) juce::jmin ((long long) framesPerBlock, frames - start);
        // Counts are in frames, not single values, and the library may return fewer than wanted,
        // so start advances by what arrived.
        const auto got = (long long) WavpackUnpackSamples (context, block.data(), wanted);

        // A file cut short keeps silence for the frames it lacks.
        if (got <= 0)
            break;

        for (long long i = 0; i < got; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                // Interleaved in, planar out: in stereo, frame 3 of the right channel is block[7]
                // and goes to data[frames + start + 3].
                const auto raw = block[(size_t) (i * channels + ch)];
                float value;

                if (isFloat)
                    std::memcpy (&value, &raw, sizeof (float));
                else
                    value = (float) raw * integerScale;

                (*data)[(size_t) (ch * frames + start + i)] = std::isfinite (value) ? value : 0.0f;
            }
        }

        start += got;
    }

    sample.data = std::move (data);
    sample.sampleRate = (float) sampleRate;
    sample.channelCount = channels;
    // Stays the full count even when unpacking ended early, because frames is also the distance
    // between the channels in data. The metadata and loop fields keep the values the caller passed
    // in.
    sample.frameCount = (int) frames;
    return true;
}
} // namespace SampleFileDecoder
