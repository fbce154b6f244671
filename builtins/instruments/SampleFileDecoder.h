#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// Decoding of the sampler's sample files into planar floats: the formats the
// framework reads (WAV with the loops of its "smpl" chunk, AIFF, FLAC, Ogg
// Vorbis) and WavPack. Runs on the loading thread.
//
// Damaged and hostile files are refused or cut short, never allowed to take
// memory beyond what the file can hold: a WAV or AIFF chunk that claims more
// bytes than the file has is refused before the framework's reader sees it
// (the reader would allocate what the header claims), a sample is never
// longer than its file can hold, and every sample keeps to the limits of
// PatchLimits.h.
namespace SampleFileDecoder
{
struct Sample
{
    std::shared_ptr<const std::vector<float>> data; // channel after channel
    float sampleRate = 0.0f;
    int channelCount = 0; // 1 or 2; files with more give their first two
    int frameCount = 0;

    // The reader's metadata had entries (a WAV's chunks), and the first loop
    // of a "smpl" chunk, in frames, where there is one.
    bool hasMetadata = false;
    bool hasLoopStart = false, hasLoopEnd = false;
    int loopStart = 0, loopEnd = 0;

    size_t getNumBytes() const noexcept { return data != nullptr ? data->size() * sizeof (float) : 0; }
};

// True to stop decoding (the load was cancelled).
using ShouldStop = std::function<bool()>;

// False with reason set when the file cannot be decoded, is over a limit, or
// would take more than byteBudget bytes of decoded data; false with an empty
// reason when shouldStop said to stop.
bool decodeAudioFile (const juce::File& file,
                      juce::AudioFormatManager& formats,
                      long long byteBudget,
                      const ShouldStop& shouldStop,
                      Sample& sample,
                      juce::String& reason);

bool decodeWavPackFile (const juce::File& file,
                        long long byteBudget,
                        const ShouldStop& shouldStop,
                        Sample& sample,
                        juce::String& reason);

// Walks the chunks of a RIFF (WAV) or FORM (AIFF) file; false with reason
// when a chunk other than the audio data claims more bytes than the file
// has. Files of other kinds pass.
bool checkChunkSizes (const juce::File& file, juce::String& reason);
} // namespace SampleFileDecoder
