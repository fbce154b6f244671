#include "builtins/framework/SampleDelay.h"

#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"
#include "core/SampleChecks.h"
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
SampleDelay::DelayLine::Store::Store (int numSamples)
    : samples ((size_t) juce::jmax (1, numSamples), true)
    , size (numSamples)
{
}

// Any thread, the audio thread included (latency alignment): no allocation,
// no lock.
bool SampleDelay::DelayLine::setDelaySamples (int n) noexcept
{
    const auto m = limitDelay (n);
    const auto pending = pendingDelay.load (std::memory_order_acquire);
    const auto target = pending >= 0 ? pending : delaySamples.load (std::memory_order_acquire);

    if (m == target)
        return false;

    // Switching the line off drops what is in flight, so none of it comes
    // back when it is switched on again.
    if (m == 0)
        resetPending.store (true, std::memory_order_release);

    if (m > capacity.load (std::memory_order_acquire))
    {
        pendingDelay.store (m, std::memory_order_release);
        return true;
    }

    pendingDelay.store (-1, std::memory_order_release);
    delaySamples.store (m, std::memory_order_release);
    return true;
}

bool SampleDelay::DelayLine::grow (int atLeast)
{
    stores.freeRetired();

    const auto pending = pendingDelay.load (std::memory_order_acquire);
    const auto wanted = juce::jmax (pending, limitDelay (atLeast));

    if (wanted > capacity.load (std::memory_order_acquire))
    {
        stores.publish (std::make_unique<Store> (wanted));
        capacity.store (wanted, std::memory_order_release);
    }

    if (pending < 0 || pendingDelay.exchange (-1, std::memory_order_acq_rel) < 0)
        return false;

    delaySamples.store (pending, std::memory_order_release);
    return true;
}

// Audio side, with m within the store.
void SampleDelay::DelayLine::applyDelay (int m) noexcept
{
    auto* store = stores.getCurrent();

    // A ring that held only silence (or none) holds only silence after the
    // change too; one that held sound may bring any of it out.
    if (applied > 0 && silentRun < applied)
        silentRun = 0;
    else
        silentRun = maxDelaySamples + 1;

    if (m > 0)
    {
        // Nothing is in flight when the line passed audio straight through,
        // so older contents must not come out again; a longer ring gets
        // silence in its new part.
        const auto clearFrom = applied;

        if (m > clearFrom)
            juce::FloatVectorOperations::clear (store->samples.get() + clearFrom, m - clearFrom);

        if (writePosition >= m)
            writePosition = 0;

        readPosition = writePosition;
    }
    else
    {
        readPosition = 0;
        writePosition = 0;
    }

    applied = m;
}

// Audio side: no allocation, no lock.
void SampleDelay::DelayLine::processChannel (juce::AudioBuffer<float>& block, int channel) noexcept
{
    // A larger store takes what is in flight along (the ring occupies the
    // start of the store, so its positions stay valid).
    auto* store = stores.adopt ([this] (Store* old, Store& fresh)
                                {
                                    if (old != nullptr && applied > 0)
                                        std::copy (old->samples.get(), old->samples.get() + juce::jmin (applied, fresh.size), fresh.samples.get()); });

    if (resetPending.exchange (false, std::memory_order_acq_rel) && store != nullptr)
    {
        juce::FloatVectorOperations::clear (store->samples.get(), store->size);
        readPosition = 0;
        writePosition = 0;
        silentRun = maxDelaySamples + 1;
    }

    const auto wanted = getDelaySamples();

    if (wanted != applied && (wanted == 0 || (store != nullptr && wanted <= store->size)))
        applyDelay (wanted);

    if (applied <= 0)
        return;

    // A ring that holds only silence starts again from its beginning. Where
    // its positions stood then matters only for what a later shorter delay
    // keeps of what follows, and this way a line whose silent blocks the
    // graph left unrendered keeps exactly what one that rendered them does.
    if (silentRun >= applied)
    {
        readPosition = 0;
        writePosition = 0;
    }

    auto* ring = store->samples.get();
    auto* samples = block.getWritePointer (channel);
    const auto length = applied;
    const auto numSamples = block.getNumSamples();

    silentRun = SampleChecks::isSilent (samples, numSamples) ? juce::jmin (maxDelaySamples + 1, silentRun + numSamples) : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto out = ring[readPosition];
        ring[writePosition] = samples[i];

        if (++readPosition >= length)
            readPosition = 0;

        if (++writePosition >= length)
            writePosition = 0;

        samples[i] = out;
    }
}

bool SampleDelay::DelayLine::isSilent() const noexcept
{
    return getDelaySamples() == applied && (applied == 0 || silentRun >= applied);
}

//==============================================================================
juce::PluginDescription SampleDelay::getDescription()
{
    return info.describe();
}

SampleDelay::SampleDelay (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    setDelaySamples (0);
}

SampleDelay::~SampleDelay() = default;

bool SampleDelay::setDelaySamples (int n) noexcept
{
    const auto m = limitDelay (n);
    auto changed = leftDelay.setDelaySamples (m);
    changed = rightDelay.setDelaySamples (m) || changed;

    // Telling listeners of the new latency takes their lock and may post, so
    // off the message thread it waits for applyPendingChanges.
    if (RealtimeThreads::isMessageThread())
    {
        latencyToReport.store (-1, std::memory_order_relaxed);
        reportLatency (m);
        leftDelay.grow();
        rightDelay.grow();
    }
    else if (m != reportedLatency.load (std::memory_order_acquire) || latencyToReport.load (std::memory_order_relaxed) >= 0)
    {
        latencyToReport.store (m, std::memory_order_release);
    }

    return changed;
}

bool SampleDelay::needsMessageThread() const noexcept
{
    return leftDelay.hasPendingDelay() || rightDelay.hasPendingDelay()
           || latencyToReport.load (std::memory_order_acquire) >= 0
           || leftDelay.hasRetiredStores() || rightDelay.hasRetiredStores();
}

bool SampleDelay::applyPendingChanges()
{
    auto grew = leftDelay.grow();
    grew = rightDelay.grow() || grew;

    const auto latency = latencyToReport.exchange (-1, std::memory_order_acq_rel);

    if (latency >= 0)
        reportLatency (latency);

    return grew;
}

void SampleDelay::reportLatency (int samples)
{
    if (samples == reportedLatency.load (std::memory_order_relaxed))
        return;

    reportedLatency.store (samples, std::memory_order_release);
    setLatencySamples (samples);
}

void SampleDelay::reserve (int n)
{
    leftDelay.grow (n);
    rightDelay.grow (n);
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

    changed.grow();
    partner.grow();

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
        rightDelay.grow();
    }

    sendChangeMessage();
}

void SampleDelay::setMillisecondsMode (bool on)
{
    millisecondsMode = on;
    sendChangeMessage();
}

void SampleDelay::prepareToPlay (double sampleRate, int)
{
    samplesPerMillisecond = (float) (sampleRate / 1000.0);
    leftDelay.requestReset();
    rightDelay.requestReset();
    leftDelay.grow();
    rightDelay.grow();
    sendChangeMessage();
}

void SampleDelay::reset()
{
    leftDelay.requestReset();
    rightDelay.requestReset();
}

// Audio side: no allocation, no lock. A block narrower than stereo (a mono
// main bus) runs only its left channel through the left line.
void SampleDelay::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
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
    writeBinaryXml (xml, destData);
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
        auto value = OutsideNumbers::doubleAttribute (*xml, attribute, 0.0);
        return std::isnan (value) ? 0 : (int) juce::jlimit (0.0, (double) maxDelaySamples, value);
    };

    leftDelay.setDelaySamples (readDelay ("leftDelaySamples"));
    rightDelay.setDelaySamples (readDelay ("rightDelaySamples"));
    millisecondsMode = xml->getBoolAttribute ("millisecondsMode", false);
    linkedMode = xml->getBoolAttribute ("linkedMode", false);

    // States are restored on the message thread; elsewhere a longer delay
    // waits for the next applyPendingChanges.
    if (RealtimeThreads::isMessageThread())
    {
        leftDelay.grow();
        rightDelay.grow();
    }

    sendChangeMessage();
}
