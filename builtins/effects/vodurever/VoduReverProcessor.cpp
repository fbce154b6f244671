/*
 * Multiplies the first two channels of a block by a gain read from a drawn curve at the current
 * point of a tempo-synced cycle. The curve is rendered into a table, so the audio loop only
 * interpolates in it, scales the result by the gliding depth and, if asked, smooths it. Parameters
 * arrive by polling the record's fields at each block start. The state is stored as the curve and
 * the parameter tree side by side, and either can be restored without the other.
 */
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "core/PatchXml.h"

#include <cmath>

VoduReverParameters::VoduReverParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    listenProcessor ({beatDivId, depthId});
    useFields (parameterTable());
}

const EffectParameterTable& VoduReverParameters::parameterTable()
{
    static const EffectParameterTable table{
        PLEXA_PARAMETER_ROWS (PLEXA_VODUREVER_PARAMETERS)};
    return table;
}

const juce::StringArray& VoduReverParameters::getDivisionNames()
{
    static const juce::StringArray names{"8 Bars", "4 Bars", "2 Bars", "1 Bar", "1/2 Bar", "1 Beat", "1/2 Beat", "1/4 Beat"};
    return names;
}

//==============================================================================
VoduReverProcessor::VoduReverProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, VoduReverParameters::parameterTable())
    // Only the fields follow the parameters (the processor hears none), so a
    // setting from a real-time thread only stores.
    , parameters (parameterTree, nullptr)
{
    // Its change announcements serve its editor only.
    audioThreadEvents.setWatch ([this]
                                { return getActiveEditor() != nullptr; });
    phasor.divisionIndex = parameters.beatDiv.load();
    phasor.syncToHost = true;

    // Runs on later edits of the curve only, hence the separate fill just below for the curve the
    // instance starts with.
    gainCurve.changeCallback = [this]
    { gainCurve.fillTable (curveTable, 1.0f, 0.0f); };
    gainCurve.fillTable (curveTable, 1.0f, 0.0f);
}

VoduReverProcessor::~VoduReverProcessor()
{
    // The callback captures this processor, so it is detached before the members it writes to are
    // destroyed.
    gainCurve.changeCallback = nullptr;
}

void VoduReverProcessor::prepareToPlay (double sampleRate, int)
{
    phasor.sampleInterval = 1.0 / sampleRate;

    // The depth glides over 100 ms and the gain over 5 ms: 4800 and 240 steps at 48 kHz.
    depthSmoother.reset ((int) std::floor (sampleRate * 0.1));

    gainSmoother.reset ((int) std::floor (sampleRate * 0.005));
    reset();
}

void VoduReverProcessor::reset()
{
    phasor.phase = 0.0;
    depthSmoother.setCurrentAndTargetValue (parameters.depth.load());
    // With smoothing on, the output therefore rises from silence after a reset.
    gainSmoother.setCurrentAndTargetValue (0.0f);
}

void VoduReverProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    // Tiny input times the gain curve would leave subnormal numbers, which
    // cost the next plug-in dearly.
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    // Clamped because the value selects one of the phasor's divisions.
    phasor.divisionIndex = juce::jlimit (0, TempoSyncedPhasor::numDivisions - 1, parameters.beatDiv.load (std::memory_order_relaxed));

    // A host's nonsense tempo or position must not leave the cycle stuck on
    // a value that is not a number, nor run it backwards.
    auto increment = phasor.getPhaseIncrement (getPlayHead());

    // Written as a negated range test so that NaN, which fails both comparisons, also ends up as 0
    // and the cycle stands still.
    if (! (increment >= 0.0 && increment < 1.0))
        increment = 0.0;

    if (! std::isfinite (phasor.phase))
        phasor.phase = 0.0;

    const auto depthTarget = parameters.depth.load (std::memory_order_relaxed);

    if (depthTarget != depthSmoother.getTargetValue())
        depthSmoother.setTargetValue (depthTarget);

    const auto smooth = parameters.smoothing.load (std::memory_order_relaxed) > 0.5f;
    auto* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto d = depthSmoother.getNextValue();
        // Read before the advance, so the first sample after a reset uses phase 0.
        const auto p = phasor.phase;

        phasor.phase += increment;

        // The increment is below 1, so from a phase of at most 1 a single subtraction brings it
        // back into range.
        if (phasor.phase > 1.0)
            phasor.phase -= 1.0;

        // Depth blends between the curve and unity: where the curve is 0, a depth of 0.5 gives
        // 0.5; where it is 1, the gain stays 1 at any depth.
        auto g = curveTable.interpolateCyclic ((float) p) * d + (1.0f - d);

        if (smooth)
        {
            // A target that changes on every sample restarts the glide each time, so the gain
            // covers 1/240 of the remaining distance per sample at 48 kHz and trails the curve
            // like a one-pole low-pass.
            gainSmoother.setTargetValue (g);
            g = gainSmoother.getNextValue();
        }

        if (left != nullptr)
            left[i] *= g;

        if (right != nullptr)
            right[i] *= g;
    }

    displayPhase.store ((float) phasor.phase, std::memory_order_relaxed);
    blockRendered.raise();
}

void VoduReverProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (getStateType().toString());
    root.addChildElement (gainCurve.createXml ("Curve").release());

    if (auto tree = copyParameterState (parameterTree).createXml())
        root.addChildElement (tree.release());

    writeBinaryXml (root, destData);
}

void VoduReverProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = readOwnState (data, sizeInBytes))
    {
        const auto type = getStateType().toString();

        for (auto* child : xml->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase ("Curve"))
            {
                // An oversized curve is skipped and the current one stays, while the parameters
                // below still load.
                if (child->getNumChildElements() <= maxCurveSegments)
                    gainCurve.restoreFromXml (*child);

                break;
            }
        }

        for (auto* child : xml->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase (type))
            {
                replaceParameterState (*child);
                break;
            }
        }
    }

    sendChangeMessage();
}
