#include "builtins/framework/SampleDelay.h"

#include "builtins/framework/BuiltinCatalogue.h"
#include "core/PatchXml.h"
#include "platform/RealtimeThreads.h"

#include <cmath>

namespace
{
constexpr const char* stateTag = "SampleDelay";

int limitDelay (int n) noexcept
{
    return juce::jlimit (0, SampleDelay::maxDelaySamples, n);
}
} // namespace

//==============================================================================
// Any thread, the audio thread included (latency alignment): no allocation;
// holds only this line's lock, and only briefly.
bool SampleDelay::DelayLine::setDelaySamples (int n) noexcept
{
    auto m = limitDelay (n);
    const juce::ScopedLock sl (lock);

    auto pending = pendingDelay.load();
    auto target = pending >= 0 ? pending : delaySamples.load();

    if (m == target)
        return false;

    if (m > buffer.getNumSamples())
    {
        pendingDelay = m;
        return true;
    }

    pendingDelay = -1;

    if (m != delaySamples.load())
        applyDelay (m);

    return true;
}

bool SampleDelay::DelayLine::grow()
{
    for (;;)
    {
        int wanted;

        {
            const juce::ScopedLock sl (lock);
            wanted = pendingDelay.load();

            if (wanted < 0)
                return false;

            if (wanted <= buffer.getNumSamples())
            {
                pendingDelay = -1;
                applyDelay (wanted);
                return true;
            }
        }

        // Allocated outside the lock so the audio thread never waits for
        // the allocation; the old storage is freed after the lock is left.
        juce::AudioBuffer<float> larger (1, wanted);
        larger.clear();

        {
            const juce::ScopedLock sl (lock);

            if (pendingDelay.load() != wanted)
                continue;

            auto inFlight = juce::jmax (0, delaySamples.load());
            if (inFlight > 0)
                larger.copyFrom (0, 0, buffer, 0, 0, inFlight);

            std::swap (buffer, larger);
            pendingDelay = -1;
            applyDelay (wanted);
        }

        return true;
    }
}

int SampleDelay::DelayLine::getCapacity() const noexcept
{
    const juce::ScopedLock sl (lock);
    return buffer.getNumSamples();
}

// Called with the lock held and m within the buffer.
void SampleDelay::DelayLine::applyDelay (int m) noexcept
{
    auto previous = juce::jmax (0, delaySamples.load());

    if (m > 0)
    {
        // Nothing is in flight when the line passed audio straight through,
        // so older contents must not come out again; a longer ring gets
        // silence in its new part.
        auto clearFrom = previous == 0 ? 0 : previous;
        if (m > clearFrom)
            buffer.clear (0, clearFrom, m - clearFrom);

        if (writePosition >= m)
            writePosition = 0;

        readPosition = writePosition;
    }
    else
    {
        readPosition = 0;
        writePosition = 0;
    }

    delaySamples = m;
}

// Audio thread: no allocation; holds only this line's lock, which the message
// thread takes just long enough to swap a buffer in.
void SampleDelay::DelayLine::processChannel (juce::AudioBuffer<float>& block, int channel) noexcept
{
    if (delaySamples.load (std::memory_order_relaxed) <= 0)
        return;

    const juce::ScopedLock sl (lock);

    auto length = delaySamples.load();
    if (length <= 0)
        return;

    auto* store = buffer.getWritePointer (0);
    auto* samples = block.getWritePointer (channel);

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        auto out = store[readPosition];
        store[writePosition] = samples[i];

        if (++readPosition >= length)
            readPosition = 0;

        if (++writePosition >= length)
            writePosition = 0;

        samples[i] = out;
    }
}

void SampleDelay::DelayLine::reset() noexcept
{
    const juce::ScopedLock sl (lock);
    buffer.clear();
    readPosition = 0;
    writePosition = 0;
}

//==============================================================================
juce::PluginDescription SampleDelay::getDescription()
{
    return BuiltinCatalogue::describe ("Sample Delay");
}

SampleDelay::SampleDelay (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    setDelaySamples (0);
}

SampleDelay::~SampleDelay()
{
    cancelPendingUpdate();
}

bool SampleDelay::setDelaySamples (int n)
{
    auto m = limitDelay (n);
    auto changed = leftDelay.setDelaySamples (m);
    changed = rightDelay.setDelaySamples (m) || changed;

    if (m != getLatencySamples())
        setLatencySamples (m);

    growPendingLines();
    return changed;
}

float SampleDelay::getLeftDelayMilliseconds() const noexcept
{
    return (float) leftDelay.getDelaySamples() / getSamplesPerMillisecond();
}

float SampleDelay::getRightDelayMilliseconds() const noexcept
{
    return (float) rightDelay.getDelaySamples() / getSamplesPerMillisecond();
}

bool SampleDelay::setLineDelays (DelayLine& changed, DelayLine& partner, int n)
{
    auto any = changed.setDelaySamples (n);

    if (isLinkedMode())
        any = partner.setDelaySamples (n) || any;

    growPendingLines();

    if (any)
        sendChangeMessage();

    return any;
}

void SampleDelay::setLeftDelaySamples (int n)
{
    setLineDelays (leftDelay, rightDelay, n);
}

void SampleDelay::setRightDelaySamples (int n)
{
    setLineDelays (rightDelay, leftDelay, n);
}

int SampleDelay::millisecondsToSamples (float ms) const noexcept
{
    auto samples = ms * getSamplesPerMillisecond() + 0.5f;

    // Limited before the conversion: a huge or non-finite value would not
    // fit an int.
    if (std::isnan (samples))
        return 0;

    return (int) juce::jlimit (0.0f, (float) maxDelaySamples, samples);
}

void SampleDelay::setLeftDelayMilliseconds (float ms)
{
    setLeftDelaySamples (millisecondsToSamples (ms));
}

void SampleDelay::setRightDelayMilliseconds (float ms)
{
    setRightDelaySamples (millisecondsToSamples (ms));
}

void SampleDelay::setLinkedMode (bool on)
{
    linkedMode = on;

    if (on)
    {
        rightDelay.setDelaySamples (leftDelay.getDelaySamples());
        growPendingLines();
    }

    sendChangeMessage();
}

void SampleDelay::setMillisecondsMode (bool on)
{
    millisecondsMode = on;
    sendChangeMessage();
}

void SampleDelay::growPendingLines()
{
    if (! leftDelay.hasPendingDelay() && ! rightDelay.hasPendingDelay())
        return;

    if (RealtimeThreads::isMessageThread())
    {
        leftDelay.grow();
        rightDelay.grow();
    }
    else
    {
        triggerAsyncUpdate();
    }
}

void SampleDelay::handleAsyncUpdate()
{
    auto grewLeft = leftDelay.grow();
    auto grewRight = rightDelay.grow();

    if (grewLeft || grewRight)
        sendChangeMessage();
}

void SampleDelay::prepareToPlay (double sampleRate, int)
{
    samplesPerMillisecond = (float) (sampleRate / 1000.0);
    leftDelay.reset();
    rightDelay.reset();
    growPendingLines();
    sendChangeMessage();
}

// Audio thread: no allocation. A block narrower than stereo (a mono main bus)
// runs only its left channel through the left line.
void SampleDelay::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (leftDelay.getDelaySamples() == 0 && rightDelay.getDelaySamples() == 0)
        return;

    if (buffer.getNumChannels() > 0)
        leftDelay.processChannel (buffer, 0);

    if (buffer.getNumChannels() > 1)
        rightDelay.processChannel (buffer, 1);
}

void SampleDelay::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);
    xml.setAttribute ("leftDelaySamples", leftDelay.getDelaySamples());
    xml.setAttribute ("rightDelaySamples", rightDelay.getDelaySamples());
    xml.setAttribute ("millisecondsMode", isMillisecondsMode() ? 1 : 0);
    xml.setAttribute ("linkedMode", isLinkedMode() ? 1 : 0);
    copyXmlToBinary (xml, destData);
}

void SampleDelay::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    // Exactly this tag: the framework's tag test ignores case.
    if (xml == nullptr || xml->getTagName() != stateTag)
        return;

    // Read as doubles so that a number too large for an int is capped, not
    // wrapped into something else.
    auto readDelay = [&xml] (const char* attribute)
    {
        auto value = xml->getDoubleAttribute (attribute, 0.0);
        return std::isnan (value) ? 0 : (int) juce::jlimit (0.0, (double) maxDelaySamples, value);
    };

    leftDelay.setDelaySamples (readDelay ("leftDelaySamples"));
    rightDelay.setDelaySamples (readDelay ("rightDelaySamples"));
    millisecondsMode = xml->getBoolAttribute ("millisecondsMode", false);
    linkedMode = xml->getBoolAttribute ("linkedMode", false);
    growPendingLines();
    sendChangeMessage();
}
