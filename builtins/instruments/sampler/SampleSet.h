#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <vector>

// One region of a sample map as the loader hands it to the sample set: where
// and how it plays, and the decoded audio of its file.
struct SampleDescriptor
{
    int noteNumber = 64;          // root key
    float noteFrequency = 440.0f; // the pitch the recording has at its own rate
    int minNote = 0, maxNote = 127;
    int minVelocity = 0, maxVelocity = 127;
    bool isLooping = false;

    // A value of at most 1 is a fraction of the end point, a larger one a
    // frame index.
    float loopStart = 0.0f, loopEnd = 1.0f;

    // Frames; 0 means from the first frame and to the last.
    float start = 0.0f, end = 0.0f;

    juce::File path;

    // Decoded: channel after channel (planar), channelCount x frameCount
    // values. Several regions naming one file share it.
    float sampleRate = 0.0f;
    int channelCount = 0;
    int frameCount = 0;
    std::shared_ptr<const std::vector<float>> data;
};

// One sample of a loaded set, read by the voices. Built on the loading
// thread; never changed once its set is handed to the audio thread.
struct SampleBuffer
{
    const float* samples = nullptr; // channelCount x frameCount, channel 0 first
    float sampleRate = 0.0f;
    int channelCount = 0;
    int frameCount = 0;
    float startPoint = 0.0f, endPoint = 0.0f;
    bool isLooping = false;
    float loopStartPoint = 0.0f, loopEndPoint = 0.0f; // both inclusive
    float noteFrequency = 440.0f;
    int noteNumber = 64;
    int minNote = 0, maxNote = 127;

    // A negative bound marks a sample that plays at any velocity.
    int minVelocity = 0, maxVelocity = 127;

    // The value at a fractional frame position, by linear interpolation, times
    // gain. A looping sample reads its loop start after its loop end; outside
    // its frames a sample reads as its nearest frame (looping) or 0. Audio
    // thread: no allocation.
    forcedinline void interp (double position, float gain, float& left, float& right) const noexcept
    {
        if (frameCount <= 0 || samples == nullptr)
        {
            left = right = 0.0f;
            return;
        }

        // The voice keeps its position near the sample; the limits only make
        // sure no read leaves the data whatever a hostile file did to it.
        const auto clampedPosition = juce::jlimit (-2.0, (double) frameCount + 1.0, position);
        auto i = (int) clampedPosition;
        const auto f = (float) (clampedPosition - i);
        auto j = i + 1;
        float aL, bL, aR, bR;

        if (isLooping)
        {
            if (j > (int) loopEndPoint)
                j -= (int) loopEndPoint - (int) loopStartPoint + 1;

            i = juce::jlimit (0, frameCount - 1, i);
            j = juce::jlimit (0, frameCount - 1, j);
            aL = samples[i];
            bL = samples[j];
            aR = channelCount > 1 ? samples[frameCount + i] : aL;
            bR = channelCount > 1 ? samples[frameCount + j] : bL;
        }
        else
        {
            const auto iInside = i >= 0 && i < frameCount;
            const auto jInside = j >= 0 && j < frameCount;
            aL = iInside ? samples[i] : 0.0f;
            bL = jInside ? samples[j] : 0.0f;
            aR = channelCount > 1 ? (iInside ? samples[frameCount + i] : 0.0f) : aL;
            bR = channelCount > 1 ? (jInside ? samples[frameCount + j] : 0.0f) : bL;
        }

        left = (aL * (1.0f - f) + bL * f) * gain;
        right = (aR * (1.0f - f) + bR * f) * gain;
    }

    // interp at n positions with their gains. Where all of them read two
    // neighbouring frames inside the data (and inside the loop), as nearly
    // every chunk of a voice does, the reads take none of interp's limits,
    // with the same results. Audio thread: no allocation.
    forcedinline void interpChunk (const double* positions, const float* gains, float* left, float* right, int n) const noexcept
    {
        // Below this, a read's second frame is inside the data and, for a
        // looping sample, not past its loop end.
        const auto lastSecondFrame = (double) (isLooping ? juce::jmin ((int) loopEndPoint, frameCount - 1) : frameCount - 1);
        auto inside = samples != nullptr;

        // A position that is not a number is never inside.
        for (int k = 0; k < n; ++k)
            inside &= positions[k] >= 0.0 && positions[k] < lastSecondFrame;

        if (! inside)
        {
            for (int k = 0; k < n; ++k)
                interp (positions[k], gains[k], left[k], right[k]);

            return;
        }

        const auto* l = samples;
        const auto* r = channelCount > 1 ? samples + frameCount : samples;

        for (int k = 0; k < n; ++k)
        {
            const auto i = (int) positions[k];
            const auto f = (float) (positions[k] - i);
            left[k] = (l[i] * (1.0f - f) + l[i + 1] * f) * gains[k];
            right[k] = (r[i] * (1.0f - f) + r[i + 1] * f) * gains[k];
        }
    }
};

// The samples of one sample map and the key map from keys to them. Built
// whole off the audio thread, handed to the audio thread when complete, and
// freed off it after the audio thread has let go of it.
class SampleSet
{
public:
    SampleSet() = default;

    // Appends a sample made from the descriptor (its data is shared, not
    // copied). Loop and end points outside the data are limited to it.
    void addSample (const SampleDescriptor& descriptor);

    // Key k lists, in load order, the samples whose key range holds k.
    void buildKeyMap();

    // One cycle of a rising sawtooth (92 frames at 48 kHz, root key 72 at
    // 523 Hz) on every key and velocity: what the sampler plays before a set
    // is loaded.
    static std::unique_ptr<SampleSet> makeDefault();

    int getNumSamples() const noexcept { return (int) samples.size(); }
    const SampleBuffer& getSample (int index) const noexcept { return samples[(size_t) index]; }
    const std::vector<const SampleBuffer*>& getKeyMapEntry (int key) const noexcept { return keyMap[(size_t) key]; }
    bool isKeyMapValid() const noexcept { return keyMapValid; }

private:
    std::vector<SampleBuffer> samples;
    std::vector<std::shared_ptr<const std::vector<float>>> sampleData;
    std::array<std::vector<const SampleBuffer*>, 128> keyMap;
    bool keyMapValid = false;

    JUCE_DECLARE_NON_COPYABLE (SampleSet)
};

// The pitch of a (fractional) MIDI note, A4 = 69 = 440 Hz, in single
// precision. The voices and the sample maps use this one function, so a
// sample played at its root key runs at exactly its own rate.
inline float noteToFrequency (float note) noexcept
{
    return 440.0f * std::exp2 ((note - 69.0f) / 12.0f);
}
