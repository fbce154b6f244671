/*
 * Builds the sample set that the voices read. Each descriptor becomes a buffer whose points are
 * frame positions inside its data, and the key map then lists pointers to those buffers for each
 * key. Because the map points into the vector of samples, buildKeyMap has to run after the last
 * addSample.
 */
#include "builtins/instruments/sampler/SampleSet.h"

#include <cmath>

namespace
{
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

void SampleSet::addSample (const SampleDescriptor& d)
{
    SampleBuffer buffer;
    buffer.minNote = d.minNote;
    buffer.maxNote = d.maxNote;
    buffer.minVelocity = d.minVelocity;
    buffer.maxVelocity = d.maxVelocity;
    buffer.sampleRate = d.sampleRate > 0.0f && std::isfinite (d.sampleRate) ? d.sampleRate : 44100.0f;
    buffer.channelCount = juce::jlimit (1, 2, d.channelCount);

    // Widened before multiplying, so large counts do not overflow an int. Data that is missing or
    // too short leaves a sample of 0 frames, which reads as silence.
    const auto valuesNeeded = (size_t) buffer.channelCount * (size_t) juce::jmax (0, d.frameCount);
    const auto hasData = d.data != nullptr && d.data->size() >= valuesNeeded && d.frameCount > 0;
    buffer.frameCount = hasData ? d.frameCount : 0;
    buffer.samples = hasData ? d.data->data() : nullptr;

    // The buffer holds only a raw pointer; this shared reference keeps the audio alive as long as
    // the set.
    if (hasData)
        sampleData.push_back (d.data);

    buffer.noteNumber = d.noteNumber;
    buffer.noteFrequency = d.noteFrequency > 0.0f && std::isfinite (d.noteFrequency) ? d.noteFrequency : noteToFrequency ((float) d.noteNumber);

    const auto lastFrame = (float) juce::jmax (0, buffer.frameCount - 1);
    buffer.startPoint = 0.0f;
    buffer.endPoint = lastFrame;
    buffer.loopStartPoint = 0.0f;
    buffer.loopEndPoint = lastFrame;

    auto loopEnd = finiteOr (d.loopEnd, 0.0f);

    if (loopEnd == 0.0f)
        loopEnd = lastFrame;

    if (d.start > 0.0f)
        buffer.startPoint = finiteOr (d.start, 0.0f);

    if (d.end > 0.0f)
        buffer.endPoint = finiteOr (d.end, lastFrame);

    // Points beyond the data (a damaged or hostile map) are limited to it, so
    // that no position the voice steps through ever lies outside the data.
    buffer.endPoint = juce::jlimit (0.0f, lastFrame, buffer.endPoint);
    // Limited after the end point, since the end point is its upper bound.
    buffer.startPoint = juce::jlimit (0.0f, buffer.endPoint, buffer.startPoint);
    buffer.isLooping = d.isLooping;

    if (buffer.isLooping)
    {
        auto loopStart = finiteOr (d.loopStart, 0.0f);

        // With an end point of 1000, a loop start of 0.5 becomes frame 500.
        if (loopStart <= 1.0f)
            loopStart *= buffer.endPoint;

        if (loopEnd <= 1.0f)
            loopEnd *= buffer.endPoint;

        loopEnd = juce::jlimit (0.0f, buffer.endPoint, loopEnd);
        buffer.loopEndPoint = loopEnd;
        // The loop may not begin before the start point. With start 500 and loop end 300, both
        // loop points become 500.
        buffer.loopStartPoint = juce::jlimit (buffer.startPoint, juce::jmax (buffer.startPoint, loopEnd), loopStart);
        buffer.loopEndPoint = juce::jmax (buffer.loopStartPoint, loopEnd);
    }

    samples.push_back (buffer);
    // Growing the vector can move the samples, which leaves the pointers in the key map stale.
    keyMapValid = false;
}

void SampleSet::buildKeyMap()
{
    keyMapValid = false;

    for (auto& entry : keyMap)
        entry.clear();

    // A sample whose lowest key lies above its highest is listed under no key.
    for (int key = 0; key < 128; ++key)
        for (auto& sample : samples)
            if (sample.minNote <= key && key <= sample.maxNote)
                keyMap[(size_t) key].push_back (&sample);

    keyMapValid = true;
}

std::unique_ptr<SampleSet> SampleSet::makeDefault()
{
    constexpr int frames = 92;
    auto data = std::make_shared<std::vector<float>> ((size_t) frames);

    for (int i = 0; i < frames; ++i)
        (*data)[(size_t) i] = (float) i * 1.4f / (float) frames - 0.7f;

    SampleDescriptor d;
    d.noteNumber = 72;
    d.noteFrequency = 523.0f;
    d.isLooping = true;
    d.loopStart = 0.0f;
    // Both loop points are inclusive, so 0 to 91 repeats all 92 frames.
    d.loopEnd = (float) (frames - 1);
    d.sampleRate = 48000.0f;
    d.channelCount = 1;
    d.frameCount = frames;
    d.data = std::move (data);

    auto set = std::make_unique<SampleSet>();
    set->addSample (d);
    set->buildKeyMap();
    return set;
}
