/*
 * Connects ten host parameters to a stereo phaser engine and runs audio through it. The parameter
 * record holds the current settings as atomics; at the start of a block applyControls copies them
 * through the pointers in controls to the engine, which then renders the buffer in place, one
 * frame per call. Those pointers go with one particular engine, so table and engine are always
 * replaced together. State is saved as XML carrying a marker that decides, on loading, whether the
 * stored vibrato setting counts.
 */
#include "builtins/effects/viravize/StereoPhaserProcessor.h"

using Parameters = StereoPhaserParameters;

Parameters::StereoPhaserParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* processorListener)
    : EffectParameterRecord (t, processorListener)
{
    // A further parameter needs an entry here, a listener for its field, a place in the layout and
    // a line in applyControls; without the last, its value never reaches the engine.
    listenProcessor ({minN1HzId, maxN1HzId, notchHzId, notchWidthId, vibratoModeId, depthId, feedbackId, invertModeId, levelId, lfoBPMId});
    listen<FloatListener> (minN1HzId, &minN1Hz, 1.0f);
    listen<FloatListener> (maxN1HzId, &maxN1Hz, 1.0f);
    listen<FloatListener> (notchHzId, &notchHz, 1.0f);
    listen<FloatListener> (notchWidthId, &notchWidth, 1.0f);
    listen<BoolListener> (vibratoModeId, &vibratoMode);
    listen<FloatListener> (depthId, &depth, 1.0f);
    listen<FloatListener> (feedbackId, &feedback, 1.0f);
    listen<BoolListener> (invertModeId, &invertMode);
    listen<FloatListener> (levelId, &level, 1.0f);
    listen<FloatListener> (lfoBPMId, &lfoBPM, 1.0f);
}

juce::AudioProcessorValueTreeState::ParameterLayout Parameters::createParameterLayout()
{
    // Hosts, macro links and the generic editor see the IDs as the names.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    auto addFloat = [&list] (const char* id, juce::NormalisableRange<float> range, float defaultValue, const char* unit)
    { list.push_back (makeEffectFloatParameter (id, id, range, defaultValue, unit)); };

    // Each range gives minimum, maximum, step and skew, a skew of 1 spreading the values evenly.
    // The two sweep limits overlap, so a minimum of 5000 beside a maximum of 200 can be set and is
    // passed on as it stands.
    addFloat (minN1HzId, {20.0f, 5000.0f, 1.0f, 1.0f}, 100.0f, "Hz");
    addFloat (maxN1HzId, {200.0f, 10000.0f, 1.0f, 1.0f}, 800.0f, "Hz");
    // A ratio between the sections' frequencies, labelled as it always was.
    addFloat (notchHzId, {1.1f, 4.0f, 0.1f, 1.0f}, 1.5f, "Hz");
    addFloat (notchWidthId, {10.0f, 5000.0f, 1.0f, 1.0f}, 1000.0f, "Hz");
    list.push_back (makeEffectBoolParameter (vibratoModeId, vibratoModeId, false, ""));
    addFloat (depthId, {0.0f, 100.0f, 1.0f, 1.0f}, 100.0f, "%");
    addFloat (feedbackId, {0.0f, 100.0f, 1.0f, 1.0f}, 0.0f, "%");
    list.push_back (makeEffectBoolParameter (invertModeId, invertModeId, false, ""));
    addFloat (levelId, {-60.0f, 10.0f, 0.1f, 1.0f}, 0.0f, "dB");
    addFloat (lfoBPMId, {24.0f, 360.0f, 0.1f, 1.0f}, 30.0f, "");
    return {list.begin(), list.end()};
}

// Eight of the ten arguments are sliders, so two swapped at the call still compile and drive each
// other's parameters; the order here is the contract.
void Parameters::attachControls (juce::Slider& minN1,
                                 juce::Slider& maxN1,
                                 juce::Slider& notch,
                                 juce::Slider& width,
                                 juce::Button& vibrato,
                                 juce::Slider& depthKnob,
                                 juce::Slider& feedbackKnob,
                                 juce::Button& invert,
                                 juce::Slider& levelKnob,
                                 juce::Slider& lfo)
{
    detachControls();
    attach (minN1, minN1HzId);
    attach (maxN1, maxN1HzId);
    attach (notch, notchHzId);
    attach (width, notchWidthId);
    attach (vibrato, vibratoModeId);
    attach (depthKnob, depthId);
    attach (feedbackKnob, feedbackId);
    attach (invert, invertModeId);
    attach (levelKnob, levelId);
    attach (lfo, lfoBPMId);
}

//==============================================================================
StereoPhaserProcessor::StereoPhaserProcessor (const juce::PluginDescription& description)
    : BuiltinEffectProcessor (description, StereoPhaserParameters::createParameterLayout(), "ViravIze")
    , parameters (parameterTree, this)
{
    // At 44100 Hz with the engine's own control values until prepareToPlay.
    engine = StereoPhaserEngine::create (hostInfo, controls);
}

StereoPhaserProcessor::~StereoPhaserProcessor() = default;

void StereoPhaserProcessor::prepareToPlay (double sampleRate, int)
{
    // The rate has to be in hostInfo before create reads it from there.
    hostInfo.setSampleRate (sampleRate);

    // The old engine goes first and the table is emptied, so no pointer to its controls survives.
    // The new engine starts with its own control values, hence applyControls at the end.
    engine.reset();
    controls = {};
    engine = StereoPhaserEngine::create (hostInfo, controls);
    applyControls();
}

void StereoPhaserProcessor::reset()
{
    // Clears the running engine instead of building another, which keeps the pointers in controls
    // valid and the settings in force.
    engine->clearState();
}

void StereoPhaserProcessor::applyControls() noexcept
{
    // Relaxed loads suffice because each value stands alone; parameters changed together may
    // arrive split over two blocks. Percentages become fractions here (depth 50 gives 0.5) and
    // switches become 1 or 0, while hertz, decibels and the LFO rate pass unscaled.
    const auto& p = parameters;
    *controls.minNotch1Freq = p.minN1Hz.load (std::memory_order_relaxed);
    *controls.maxNotch1Freq = p.maxN1Hz.load (std::memory_order_relaxed);
    *controls.notchFreq = p.notchHz.load (std::memory_order_relaxed);
    *controls.notchWidth = p.notchWidth.load (std::memory_order_relaxed);
    *controls.depth = p.depth.load (std::memory_order_relaxed) * 0.01f;
    *controls.vibratoMode = p.vibratoMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    *controls.feedbackGain = p.feedback.load (std::memory_order_relaxed) * 0.01f;
    *controls.invert = p.invertMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
    *controls.level = p.level.load (std::memory_order_relaxed);
    *controls.lfobpm = p.lfoBPM.load (std::memory_order_relaxed);
}

void StereoPhaserProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const SignalGuard guard (*this, buffer);
    juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumChannels() < 2)
        return;

    // Read once per block, so a change made while a block renders is heard from the next one.
    applyControls();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float* channels[] = {left + i, right + i};
        engine->compute (1, channels, channels);
    }
}

void StereoPhaserProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameterTree.copyState().createXml())
    {
        // Tells setStateInformation that the vibrato value in this state is to be believed.
        xml->setAttribute ("vibratoModeValid", "1");
        copyXmlToBinary (*xml, destData);
    }
}

void StereoPhaserProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readOwnState (data, sizeInBytes);

    if (xml == nullptr)
        return;

    if (xml->hasAttribute ("vibratoModeValid"))
    {
        // The marker is no parameter, so it is taken off before the XML becomes the parameter
        // state.
        xml->removeAttribute ("vibratoModeValid");
    }
    else
    {
        // Without the marker the stored vibrato value is not relied on: it is set to 0, off, and
        // the other parameters keep what was saved.
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("PARAM") && child->getStringAttribute ("id") == StereoPhaserParameters::vibratoModeId)
                child->setAttribute ("value", 0);
    }

    replaceParameterState (*xml);
}
