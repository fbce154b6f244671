/*
 * Plays a curve as a stream of controller values. For each sample processBlock() reads curveTable
 * at the phasor's phase, scales the result by the ramped depth, rounds it and calls send() if it
 * differs from lastSentValue. Parameter callbacks only leave their values in atomics, which the
 * next block picks up, the depth through takeDepth(). prepareToPlay() has to come first, as it
 * gives the phasor its sample interval and the ramp its length. Restoring a state refills the
 * table and asks the audio thread to send its value afresh.
 */
#include "builtins/midi/ReDidav.h"

#include "builtins/midi/MidiEffectParameters.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

#include <cmath>

namespace
{
// The stored states' element name, whatever the class is called.
constexpr const char* treeType = "CCRider";

// x wrapped into [0, 1); anything that is not a number reads as 0.
float wrapUnit (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    x -= std::floor (x);
    // A tiny negative x, such as -1e-9, rounds to exactly 1 after the line above; it becomes 0 to
    // stay inside the range.
    return x < 1.0f ? x : 0.0f;
}
} // namespace

//==============================================================================
ReDidavParameters::ReDidavParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* p)
    : EffectParameterRecord (t, p)
{
    useTable (parameterTable());
}

const EffectParameterTable& ReDidavParameters::parameterTable()
{
    using namespace MidiEffectParameters;
    // Built on first use and shared by all instances. The 0.01 turns the percentage into the
    // fraction that depth holds.
    static const EffectParameterTable table{
        whole ("beatDiv", "Beat Div", 0, TempoSyncedPhasor::numDivisions - 1, 3).into<&ReDidavParameters::beatDiv>(),
        decimal ("depth", "Depth", {0.0f, 100.0f, 0.5f, 1.0f}, 100.0f, "%").into<&ReDidavParameters::depth> (0.01f),
    };
    return table;
}

//==============================================================================
juce::PluginDescription ReDidav::getDescription()
{
    return info.describe();
}

ReDidav::ReDidav (const juce::PluginDescription& description)
    : MidiEffectBase (description)
    , valueTreeState (*this, nullptr, treeType, makeEffectParameterLayout (ReDidavParameters::parameterTable()))
    , parameters (valueTreeState, this)
{
    lfoCurve.setDefaultShape();
    // Blocks read only the table, never the curve itself, so it must be filled before the first
    // one.
    lfoCurve.fillTable (curveTable);
    // Taken over once here; later changes come through parameterChanged().
    divisionIndex = parameters.beatDiv.load();
}

ReDidav::~ReDidav() = default;

void ReDidav::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread (host automation comes on the audio thread): only stores.
    if (! std::isfinite (newValue))
        return;

    if (parameterID == "beatDiv")
        divisionIndex.store (juce::jlimit (0, TempoSyncedPhasor::numDivisions - 1, (int) newValue));
    else if (parameterID == "depth")
        requestedDepth.store (newValue * 0.01f);
}

void ReDidav::prepareToPlay (double sampleRate, int)
{
    phasor.sampleInterval = 1.0 / sampleRate;
    // A tenth of a second in samples, 4410 at 44100 Hz.
    rampLength = (int) std::floor (sampleRate * 0.1);

    // A ramp in progress ends here, and a depth set before the first
    // preparation applies at once.
    rampSamplesLeft = 0;
    // With both equal to the request, takeDepth() finds nothing to do in the first block.
    targetDepth = currentDepth = requestedDepth.load();
}

//==============================================================================
// The audio thread. Nothing below allocates, locks or posts.

void ReDidav::takeDepth() noexcept
{
    const auto wanted = requestedDepth.load (std::memory_order_relaxed);

    // Compared with the target, not the current depth; otherwise a running ramp would start again
    // at every block.
    if (wanted == targetDepth)
        return;

    targetDepth = wanted;
    const auto length = rampLength.load (std::memory_order_relaxed);

    // The length is 0 until prepareToPlay() has run; the depth then jumps, which avoids a division
    // by zero.
    if (length > 0)
    {
        rampSamplesLeft = length;
        // Starts from the depth reached so far, so a change in mid-ramp causes no jump. From 1 to
        // 0.5 over 4410 samples the step is about -0.000113.
        depthStep = (wanted - currentDepth) / (float) length;
    }
    else
    {
        currentDepth = wanted;
        rampSamplesLeft = 0;
    }
}

void ReDidav::send (int value, int position, juce::MidiBuffer& midi) noexcept
{
    const auto channel = juce::jlimit (1, 16, midiChannel.load (std::memory_order_relaxed)) - 1;
    const auto controller = ccNumber.load (std::memory_order_relaxed);

    // 128 lies just above the controller numbers 0 to 127, so one setting can choose either.
    // Channel pressure has one data byte, hence the shorter message.
    if (controller == channelPressure)
    {
        const juce::uint8 bytes[] = {(juce::uint8) (0xd0 | channel), (juce::uint8) (value & 0x7f)};
        midi.addEvent (bytes, 2, position);
    }
    else
    {
        const juce::uint8 bytes[] = {(juce::uint8) (0xb0 | channel), (juce::uint8) (controller & 0x7f), (juce::uint8) (value & 0x7f)};
        midi.addEvent (bytes, 3, position);
    }
}

void ReDidav::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // After this the first value computed goes out even if it equals the last one sent.
    if (forgetLastSent.exchange (false))
        lastSentValue = -1;

    takeDepth();

    // The choices are handed over before the increment is asked for, and that one increment serves
    // the whole block.
    phasor.divisionIndex = divisionIndex.load (std::memory_order_relaxed);
    phasor.syncToHost = syncToSongPos.load (std::memory_order_relaxed);
    auto increment = phasor.getPhaseIncrement (getPlayHead());

    // A host's nonsense tempo or position stops the cycle rather than
    // poisoning the phase.
    if (! (std::isfinite (increment) && increment >= 0.0))
        increment = 0.0;

    if (! std::isfinite (phasor.phase))
        phasor.phase = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        auto depth = targetDepth;

        if (rampSamplesLeft > 0)
        {
            --rampSamplesLeft;
            // The last step takes the target itself, so rounding errors summed over the ramp don't
            // remain.
            depth = rampSamplesLeft > 0 ? currentDepth + depthStep : targetDepth;
            currentDepth = depth;
        }

        // The sample uses the phase from before the advance. When wrapping, 1.25 loses 1 and
        // becomes 0.25, and 2.5 loses 2 and becomes 0.5.
        const auto p = phasor.phase;
        phasor.phase += increment;

        // At most 1 afterwards (a phase landing on 1 exactly reads as 0).
        if (phasor.phase > 1.0)
            phasor.phase -= std::ceil (phasor.phase - 1.0);

        const auto c = curveTable.interpolateCyclic (wrapUnit ((float) p));
        // The added half makes the cast below round to nearest: a curve value of 0.5 at full depth
        // gives 63.5 + 0.5, so 64 is sent.
        const auto scaled = c * depth * 127.0f + 0.5f;
        // Limited before the cast, because converting a float outside the range of int is
        // undefined.
        const auto value = std::isfinite (scaled) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, scaled) : 0;

        if (value == lastSentValue)
            continue;

        send (value, i, midi);
        lastSentValue = value;
    }

    phaseForDisplay.store (phasor.phase, std::memory_order_relaxed);
    announceChange();
}

void ReDidav::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    if (forgetLastSent.exchange (false))
        lastSentValue = -1;

    // Let go of the controller: whatever it drives returns to rest.
    if (lastSentValue > 0)
        send (0, 0, midi);

    // Makes the release happen once, not in every bypassed block, and lets the first processed
    // block after the bypass send its value again.
    lastSentValue = -1;
}

//==============================================================================
// State (message thread).

void ReDidav::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml (treeType);
    // The parent element takes ownership of its children, hence release().
    xml.addChildElement (lfoCurve.createXml ("Curve").release());

    if (auto tree = copyParameterState (valueTreeState).createXml())
        xml.addChildElement (tree.release());

    xml.setAttribute ("midiChannel", midiChannel.load());
    xml.setAttribute ("ccNumber", ccNumber.load());
    xml.setAttribute ("syncToSongPos", syncToSongPos.load() ? 1 : 0);
    writeBinaryXml (xml, destination);
}

void ReDidav::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    // Foreign or unreadable data is turned away before anything has changed.
    if (xml == nullptr || ! xml->hasTagName (treeType))
        return;

    if (auto* curve = xml->getChildByName ("Curve"))
    {
        lfoCurve.restoreFromXml (*curve);
        lfoCurve.fillTable (curveTable);
    }

    // The parameter tree is a child with the same element name as its parent. If it is missing,
    // the parameters stay as they are.
    if (auto* tree = xml->getChildByName (treeType))
        valueTreeState.replaceState (readParameterState (*tree, valueTreeState));

    // A state without these is an older one: its controller was 1.
    midiChannel = OutsideNumbers::intAttribute (*xml, "midiChannel", 1);
    // The fallback differs on purpose from the 20 a new instance starts with.
    ccNumber = OutsideNumbers::intAttribute (*xml, "ccNumber", 1);
    syncToSongPos = xml->getBoolAttribute ("syncToSongPos", true);

    // Set after the channel and controller, since a value already sent to the old ones may never
    // have reached the new ones.
    forgetLastSent = true;
    sendChangeMessage();
}
