// LV2 plug-ins in layers, as hosted VSTs are: the project's test gain (its
// output is exactly its input times its "Gain") as an audio insert, mda's
// Piano (Debian's mda-lv2) as an instrument layer and x42's MIDI transposer
// as a MIDI layer's insert; their states through a saved and reloaded patch,
// the same bytes read back.
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int length = 16 * block;

juce::MemoryBlock stateOf (juce::AudioProcessor* plugin)
{
    juce::MemoryBlock state;

    if (plugin != nullptr)
        plugin->getStateInformation (state);

    return state;
}

// The first instrument layer's Sine Wave Synth playing A4, rendered from a
// fresh start.
juce::AudioBuffer<float> playA4 (PlexaProcessor& processor)
{
    prepare (processor, rate, block);
    return render (processor, length, block, notesOn ({ 69 }, 127));
}

// The pitch of a tone with overtones: the lag (between 1 ms and 10 ms) at
// which the signal is most like itself, first among those within 5% of the
// best.
double pitchOf (const float* samples, int numSamples, double sampleRate)
{
    const auto minLag = (int) (sampleRate / 1000.0), maxLag = (int) (sampleRate / 100.0);
    std::vector<double> similarity ((size_t) maxLag + 1, 0.0);

    for (int lag = minLag; lag <= maxLag; ++lag)
        for (int i = 0; i + lag < numSamples; ++i)
            similarity[(size_t) lag] += (double) samples[i] * samples[i + lag];

    const auto best = *std::max_element (similarity.begin() + minLag, similarity.end());

    for (int lag = minLag + 1; lag < maxLag; ++lag)
        if (similarity[(size_t) lag] >= 0.95 * best && similarity[(size_t) lag] >= similarity[(size_t) lag - 1] && similarity[(size_t) lag] >= similarity[(size_t) lag + 1])
            return sampleRate / lag;

    return 0.0;
}

void expectScaledExactly (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, float gain)
{
    ASSERT_EQ (out.getNumSamples(), dry.getNumSamples());
    ASSERT_GT (dry.getMagnitude (0, dry.getNumSamples()), 0.05f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (channel, i), dry.getSample (channel, i) * gain) << "channel " << channel << ", sample " << i;
}
} // namespace

TEST (Lv2Layers, AGainInsertScalesItsLayerExactlyAndAReloadedPatchGivesItTheSameStateAndSound)
{
    PlexaProcessor dryProcessor (PlexaProcessor::Mode::plugin);
    const auto dry = playA4 (dryProcessor);

    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    const auto type = scanLv2 (processor, testLv2Folder(), testGainLv2Uri);
    ASSERT_EQ (type.pluginFormatName, "LV2");

    auto fromKnownList = false;
    auto gain = processor.getLayerPlugins().loadPlugin (type, 2, 2, &fromKnownList);
    ASSERT_TRUE (fromKnownList) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
    ASSERT_EQ (gain->getPluginDescription().pluginFormatName, "LV2");
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    ASSERT_TRUE (layer.addAudioInsert (std::move (gain), &type, true));

    // "Gain" spans 0 to 4: a quarter of its range is 1, an eighth 0.5. Moved
    // once the layer is prepared, as a person or a host moves it: the
    // framework's LV2 hosting hands a value to the plug-in with the next
    // block, and a value moved before a preparation is lost in it.
    prepare (processor, rate, block);
    setParameterByName (*layer.getInsertPlugin (false, 0), "Gain", 0.125f);
    expectScaledExactly (render (processor, length, block, notesOn ({ 69 }, 127)), dry, 0.5f);

    juce::MemoryBlock patch;
    processor.getStateInformation (patch);
    const auto insertState = stateOf (layer.getInsertPlugin (false, 0));
    ASSERT_FALSE (insertState.isEmpty());

    PlexaProcessor reloaded (PlexaProcessor::Mode::plugin);
    reloaded.setStateInformation (patch.getData(), (int) patch.getSize());
    pumpMessages();
    EXPECT_TRUE (reloaded.getPatchState().getLoadErrors().isEmpty()) << reloaded.getPatchState().getLoadErrors().joinIntoString ("\n");

    auto* reloadedInsert = reloaded.getLayers().getInstrumentLayers()[0]->getInsertPlugin (false, 0);
    ASSERT_NE (reloadedInsert, nullptr);
    EXPECT_EQ (reloadedInsert->getName(), "PlexaTestGain");
    EXPECT_EQ (stateOf (reloadedInsert), insertState);
    expectScaledExactly (playA4 (reloaded), dry, 0.5f);
}

TEST (Lv2Layers, AnLv2SynthIsAnInstrumentLayerThatPlaysTheNotesItIsGiven)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::mdaPianoLv2);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    const auto type = scanLv2 (processor, SystemPlugins::fileOf (SystemPlugins::mdaPianoLv2).getParentDirectory(), SystemPlugins::mdaPianoLv2.uri);
    ASSERT_TRUE (type.isInstrument);

    auto fromKnownList = false;
    auto synth = processor.getLayerPlugins().loadPlugin (type, 0, 2, &fromKnownList);
    ASSERT_TRUE (fromKnownList);
    EXPECT_TRUE (synth->acceptsMidi());

    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (synth), &type, true, 1.0f, 0.5f);
    ASSERT_NE (layer, nullptr);
    processor.getLayers().activate (*layer);

    // Only the new layer sounds.
    processor.getLayers().getInstrumentLayers()[0]->mixLevel.setValue (0.0f, true);
    prepare (processor, rate, block);
    EXPECT_LT (render (processor, length, block).getMagnitude (0, length), 1.0e-4f) << "silent before a note";

    // A3 held: a tone whose pitch is the note's.
    const auto out = render (processor, 4 * length, block, notesOn ({ 57 }, 127));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);
    // Within a quarter tone: the piano's own tuning, and lags in whole
    // samples.
    EXPECT_NEAR (pitchOf (out.getReadPointer (0, length / 2), length, rate), 220.0, 6.0);

    // Its state comes back whole in a reloaded patch.
    juce::MemoryBlock patch;
    processor.getStateInformation (patch);
    PlexaProcessor reloaded (PlexaProcessor::Mode::plugin);
    reloaded.setStateInformation (patch.getData(), (int) patch.getSize());
    pumpMessages();
    EXPECT_TRUE (reloaded.getPatchState().getLoadErrors().isEmpty()) << reloaded.getPatchState().getLoadErrors().joinIntoString ("\n");

    const auto& layers = reloaded.getLayers().getInstrumentLayers();
    ASSERT_EQ (layers.size(), 2);
    EXPECT_EQ (stateOf (layers[1]->getMainPlugin()).toString(), stateOf (layer->getMainPlugin()).toString());
}

TEST (Lv2Layers, AnLv2MidiEffectInAMidiLayerTransposesWhatTheInstrumentLayerGets)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::x42MidiTransposeLv2);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    const auto type = scanLv2 (processor, SystemPlugins::fileOf (SystemPlugins::x42MidiTransposeLv2).getParentDirectory(), SystemPlugins::x42MidiTransposeLv2.uri);
    ASSERT_EQ (type.pluginFormatName, "LV2");

    auto transpose = processor.getLayerPlugins().loadPlugin (type, 0, 0, nullptr);
    ASSERT_TRUE (transpose->acceptsMidi());
    ASSERT_TRUE (transpose->producesMidi());

    auto* midiLayer = processor.getLayerCommands().addMidiLayer();
    ASSERT_NE (midiLayer, nullptr);
    ASSERT_TRUE (midiLayer->addMidiInsert (std::move (transpose), &type, true));
    auto& probe = addMidiRecordingLayer (processor);
    processor.getLayers().getInstrumentLayers().getLast()->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms) { ms.midiSourceIndex = 0; });
    prepare (processor, rate, block);

    // "Transpose" spans -63 to 64: 75 of its 127 steps is an octave up.
    setParameterByName (*midiLayer->getInsertPlugin (true, 0), "Transpose", 75.0f / 127.0f);

    juce::MidiBuffer on, off;
    on.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 7);

    render (processor, block, block, on);
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "5:90 48 64");
    render (processor, block, block, off);
    EXPECT_EQ (probe.getLastMidi().joinIntoString (", "), "7:80 48 00");
}
