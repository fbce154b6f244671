/*
 * Builds the audio files that sampler tests need and drives a sampler processor without a host.
 * The writers take one float vector per channel and read the frame count from channel 0, so there
 * must be at least one channel. WAV files are assembled byte by byte so that tests can make their
 * chunk sizes lie; FLAC and Ogg go through JUCE and WavPack through its own library. SamplerRig
 * prepares the processor on construction; a test then writes a map, loads it under the same set
 * and bank names, and renders, which cuts the requested length into host-sized blocks.
 */
#include "SamplerTestSupport.h"

#include <gtest/gtest.h>
#include <wavpack/wavpack.h>

#include <cmath>
#include <cstring>

namespace SamplerTestSupport
{
namespace
{
// A declaredSize of 0 or more goes into the size field in place of the true size, while the data
// is written unchanged; a negative one, such as -1, means the true size. The cast through uint32
// keeps the bits of sizes beyond the signed range: 0xfffffff0 is written as exactly those four
// bytes.
void writeChunk (juce::MemoryOutputStream& out, const juce::String& id, const void* data, size_t size, juce::int64 declaredSize)
{
    out.write (id.toRawUTF8(), 4);
    out.writeInt ((int) (juce::uint32) (declaredSize >= 0 ? declaredSize : (juce::int64) size));
    out.write (data, size);

    // RIFF chunks begin at even offsets. The pad byte follows the real size, not the declared one,
    // and is not counted in the size field: 3 bytes of data take 8 + 3 + 1 = 12 bytes.
    if (size & 1)
        out.writeByte (0);
}

juce::AudioBuffer<float> toBuffer (const Channels& channels)
{
    // The buffer is sized by channel 0, so no later channel may be longer than the first or its
    // copy would run past the end.
    juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());

    for (size_t ch = 0; ch < channels.size(); ++ch)
        buffer.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());

    return buffer;
}

void writeWithFormat (juce::AudioFormat& format, const juce::File& file, const Channels& channels, double sampleRate, int bits, int quality)
{
    // JUCE opens an output stream at the end of an existing file, so without the delete the new
    // audio would be appended to the old.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    // The writer takes over the stream only when it is created. Until that is checked the stream
    // stays in its own pointer, which frees it if the assertion returns early; releasing it
    // afterwards prevents a double delete.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), bits, {}, quality));
    ASSERT_NE (writer, nullptr);
    stream.release();
    auto buffer = toBuffer (channels);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// WavPack calls this for finished blocks, with the pointer given to WavpackOpenFileOutput as id. A
// non-zero return tells it the write succeeded.
int writeWavPackBlock (void* id, void* data, int32_t count)
{
    static_cast<juce::MemoryOutputStream*> (id)->write (data, (size_t) count);
    return 1;
}
} // namespace

juce::MemoryBlock makeWav (const Channels& channels, const WavOptions& options)
{
    const auto numChannels = (int) channels.size();
    const auto frames = (int) channels[0].size();
    const auto bytesPerSample = options.floatSamples ? 4 : 2;

    juce::MemoryOutputStream format;
    // Format tag 3 is IEEE float and 1 is integer PCM; the tag has to agree with the 4 or 2 bytes
    // per sample chosen above.
    format.writeShort ((short) (options.floatSamples ? 3 : 1));
    format.writeShort ((short) numChannels);
    format.writeInt ((int) options.sampleRate);
    // Bytes per second, then bytes per frame: stereo 16-bit at 48000 Hz gives 192000 and 4.
    format.writeInt ((int) options.sampleRate * numChannels * bytesPerSample);
    format.writeShort ((short) (numChannels * bytesPerSample));
    format.writeShort ((short) (bytesPerSample * 8));

    juce::MemoryOutputStream data;

    for (int i = 0; i < frames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Float samples are stored as given, even beyond 1. Integer samples are clamped first
            // and scaled by 32767, so 1.0 becomes 32767, -1.0 becomes -32767, and an overshoot
            // cannot wrap to the opposite sign.
            const auto value = channels[(size_t) ch][(size_t) i];

            if (options.floatSamples)
                data.writeFloat (value);
            else
                data.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, value) * 32767.0f));
        }
    }

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    writeChunk (body, "fmt ", format.getData(), format.getDataSize(), -1);
    writeChunk (body, "data", data.getData(), data.getDataSize(), options.declaredDataBytes);

    // A negative loopStart means no smpl chunk at all; 0 is a valid loop start.
    if (options.loopStart >= 0)
    {
        juce::MemoryOutputStream smpl;

        // Of these seven fields two are set: the sample period in nanoseconds (20833 at 48000 Hz)
        // and the root key, 60. With the two counts and one loop of six fields the chunk comes to
        // 60 bytes.
        for (int i = 0; i < 7; ++i) // manufacturer .. SMPTE offset
            smpl.writeInt (i == 2 ? (int) (1.0e9 / options.sampleRate) : (i == 3 ? 60 : 0));

        smpl.writeInt (1); // one loop
        smpl.writeInt (0); // no sampler data
        smpl.writeInt (0); // loop identifier
        smpl.writeInt (0); // forward
        smpl.writeInt (options.loopStart);
        smpl.writeInt (options.loopEnd);
        smpl.writeInt (0);
        smpl.writeInt (0);
        writeChunk (body, "smpl", smpl.getData(), smpl.getDataSize(), -1);
    }

    for (auto& chunk : options.extraChunks)
        writeChunk (body, chunk.id, chunk.data.getData(), chunk.data.getSize(), chunk.declaredSize);

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // The RIFF size is the true length of the body, "WAVE" included, even when a chunk inside
    // declares a false one.
    file.writeInt ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

juce::File writeWav (const juce::File& file, const Channels& channels, const WavOptions& options)
{
    file.getParentDirectory().createDirectory();
    const auto wav = makeWav (channels, options);
    file.replaceWithData (wav.getData(), wav.getSize());
    return file;
}

juce::File writeFlac (const juce::File& file, const Channels& channels, double sampleRate)
{
    juce::FlacAudioFormat flac;
    writeWithFormat (flac, file, channels, sampleRate, 24, 0);
    return file;
}

// Vorbis is lossy, so samples read back only approximate the input, unlike those of the WAV and
// FLAC writers. The 8 is an index into JUCE's list of qualities for the format.
juce::File writeOgg (const juce::File& file, const Channels& channels, double sampleRate)
{
    juce::OggVorbisAudioFormat ogg;
    writeWithFormat (ogg, file, channels, sampleRate, 16, 8);
    return file;
}

// The library's calls must keep this order: open, configure, init, pack, flush, close. Blocks
// collect in memory and reach the file in one write at the end.
juce::File writeWavPack (const juce::File& file, const Channels& channels, double sampleRate, bool floatSamples)
{
    juce::MemoryOutputStream out;
    auto* context = WavpackOpenFileOutput (writeWavPackBlock, &out, nullptr);

    WavpackConfig config{};
    config.num_channels = (int) channels.size();
    // Speaker bits: 4 is the front centre for mono, 3 is left plus right.
    config.channel_mask = channels.size() == 1 ? 4 : 3;
    config.sample_rate = (int32_t) sampleRate;
    config.bytes_per_sample = floatSamples ? 4 : 2;
    config.bits_per_sample = floatSamples ? 32 : 16;
    // 127 is the exponent of 1.0 in a 32-bit float and tells WavPack that full scale is 1.0; 0
    // marks integer data.
    config.float_norm_exp = floatSamples ? 127 : 0;

    const auto frames = (int) channels[0].size();
    EXPECT_TRUE (WavpackSetConfiguration64 (context, &config, frames, nullptr));
    EXPECT_TRUE (WavpackPackInit (context));

    std::vector<int32_t> interleaved ((size_t) frames * channels.size());

    for (int i = 0; i < frames; ++i)
    {
        for (size_t ch = 0; ch < channels.size(); ++ch)
        {
            const auto value = channels[ch][(size_t) i];
            // WavPack takes int32 slots for both formats. A float travels as its bit pattern, so
            // 1.0f goes in as 0x3f800000 and not as the number 1; a 16-bit value is simply
            // widened.
            int32_t raw;

            if (floatSamples)
                std::memcpy (&raw, &value, sizeof (raw));
            else
                raw = juce::roundToInt (juce::jlimit (-1.0f, 1.0f, value) * 32767.0f);

            interleaved[(size_t) i * channels.size() + ch] = raw;
        }
    }

    EXPECT_TRUE (WavpackPackSamples (context, interleaved.data(), (uint32_t) frames));
    // Flushing writes out the last, partly filled block; without it the end of the audio would be
    // lost.
    EXPECT_TRUE (WavpackFlushSamples (context));
    WavpackCloseFile (context);

    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

std::vector<float> sine (double frequency, double sampleRate, int frames, float amplitude)
{
    std::vector<float> values ((size_t) frames);

    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);

    return values;
}

std::vector<float> constant (float value, int frames)
{
    return std::vector<float> ((size_t) frames, value);
}

// Each value tells its own frame: with a step of 1/32000, a sample of 0.25 came from frame 8000.
std::vector<float> ramp (int frames, float step)
{
    std::vector<float> values ((size_t) frames);

    for (int i = 0; i < frames; ++i)
        values[(size_t) i] = (float) i * step;

    return values;
}

//==============================================================================
SamplerRig::SamplerRig (double rate, int block)
    : sampleRate (rate)
    , blockSize (block)
    , processor (std::make_unique<VeskSamplerProcessor> (VeskSamplerProcessor::getDescription()))
{
    // Its alerts land in the rig's services, as a root hands its own down.
    processor->setServices (*settings, ui);
    // prepareToPlay does not record the rate and block size in the base class, so they are set
    // first, as a host would.
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
}

SamplerRig::~SamplerRig()
{
    // The processor is released and destroyed in the destructor's body, before the rig's members
    // go, so the services it was handed outlive it whatever the order of declaration.
    if (processor != nullptr)
        processor->releaseResources();

    processor.reset();
}

juce::File SamplerRig::getSamplesFolder() const
{
    return processor->getUserSettings().getSamplesFolder();
}

juce::File SamplerRig::writeMap (const juce::String& setName, const juce::String& text, const juce::String& bank) const
{
    auto file = getBankFolder (bank).getChildFile (setName + ".sfz");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// False means the load was refused or did not end within 20 seconds. After a successful load one
// block is rendered and dropped, so the caller's first render is not the first block after the
// load.
bool SamplerRig::load (const juce::String& setName, const juce::String& bank)
{
    if (! processor->loadSampleSet (getBankFolder (bank).getFullPathName(), {}, setName))
        return false;

    if (! processor->waitForSampleSetLoad (20000))
        return false;

    render (blockSize);
    return true;
}

// The value is in the parameter's own units and is normalised here. An unknown id fails the test
// and returns before the null pointer is used.
void SamplerRig::setParameter (const juce::String& id, float value)
{
    auto* parameter = processor->getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// An unknown id gives NaN, which compares equal to nothing, so an equality check on it fails.
float SamplerRig::getParameter (const juce::String& id)
{
    auto* value = processor->getParameterTree().getRawParameterValue (id);
    return value != nullptr ? value->load() : std::nanf ("");
}

juce::AudioBuffer<float> SamplerRig::render (int numSamples, const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> output (2, numSamples);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer blockMidi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, numSamples - start);
        // The same memory serves all rounds and is not cleared between them; the processor has to
        // overwrite it, or earlier audio would show in the output. With 500 samples and blocks of
        // 200 the rounds are 200, 200 and 100.
        block.setSize (2, count, false, false, true);
        blockMidi.clear();
        // Event times are moved from the whole render to the block: one at 450 falls in the block
        // starting at 400 and arrives at 50. Events at or after numSamples are not delivered.
        blockMidi.addEvents (midi, start, count, -start);
        processor->processBlock (block, blockMidi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, count);
    }

    return output;
}

void SamplerRig::renderBlockWith (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    render (blockSize, midi);
}

// Events may be given in any order of time, since the buffer sorts them; those at one position
// keep the order given.
juce::MidiBuffer notesAt (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;

    for (auto& [position, message] : events)
        midi.addEvent (message, position);

    return midi;
}
} // namespace SamplerTestSupport
