// LV2 plug-ins in layers, as hosted VSTs are: the project's test gain (its
// output is exactly its input times its "Gain") as an audio insert, mda's
// Piano (Debian's mda-lv2) as an instrument layer and x42's MIDI transposer
// as a MIDI layer's insert; their states through a saved and reloaded patch,
// the same bytes read back; and synths whose states are their own patches
// (ZynAddSubFX, Calf's Monosynth, mda's Piano) sounding after a reload as
// they did when they were saved.
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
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
    return render (processor, length, block, notesOn ({69}, 127));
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

// The frequency of the strongest partial of the signal (a Hann window over
// a power-of-two stretch of it), to the nearest FFT bin.
double strongestPartial (const float* samples, int numSamples, double sampleRate)
{
    auto order = 0;

    while ((2 << order) <= numSamples)
        ++order;

    const auto size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);

    for (int i = 0; i < size; ++i)
        data[(size_t) i] = samples[i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1)));

    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    const auto strongest = std::max_element (data.begin() + 1, data.begin() + size / 2) - data.begin();
    return (double) strongest * sampleRate / size;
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
    expectScaledExactly (render (processor, length, block, notesOn ({69}, 127)), dry, 0.5f);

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
    const auto out = render (processor, 4 * length, block, notesOn ({57}, 127));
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
    processor.getLayers().getInstrumentLayers().getLast()->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                                               { ms.midiSourceIndex = 0; });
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

TEST (Lv2Layers, AReloadedSynthSoundsAsItDidWhenItWasSaved)
{
    // Each synth set to one of its own presets (a state of its own, far from
    // its defaults), saved in a patch and loaded into a new engine, prepared
    // after the load as a host prepares it, and into an engine that was
    // running already: the first note it plays then is the first note it
    // played when it was saved (the same strongest partial, about the same
    // level). Like is compared with like: ZynAddSubFX's "Echoed Synth" plays
    // its first note after it is made with the fourth harmonic strongest,
    // and the notes after it with the fundamental, whatever its state.
    struct Case
    {
        SystemPlugins::Plugin plugin;
        const char* preset; // a part of the name of the program chosen
        int note;
    };

    const Case cases[] = {
        {SystemPlugins::zynAddSubFxLv2, "0036-Echoed Synth", 60},
        {SystemPlugins::calfMonosynthLv2, "Octaved Square", 48},
        {SystemPlugins::mdaPianoLv2, "Broken Piano", 60},
    };

    auto tried = 0;

    for (const auto& c : cases)
    {
        if (! SystemPlugins::isInstalled (c.plugin))
            continue;

        SCOPED_TRACE (c.plugin.uri);
        ++tried;

        // A moment of silence, then the note held for a second, of which the
        // second half is measured.
        const auto firstNote = [&] (PlexaProcessor& processor)
        {
            render (processor, 8 * length, block);
            const auto out = render (processor, 24 * length, block, notesOn ({c.note}, 100));
            return std::pair{strongestPartial (out.getReadPointer (0, 12 * length), 12 * length, rate),
                             TestAudio::toDecibels (TestAudio::rms (out.getReadPointer (0, 12 * length), 12 * length))};
        };

        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        const auto type = scanLv2 (processor, SystemPlugins::fileOf (c.plugin).getParentDirectory(), c.plugin.uri);
        ASSERT_TRUE (type.isInstrument);
        auto synth = processor.getLayerPlugins().loadPlugin (type, 0, 2, nullptr);
        ASSERT_NE (synth, nullptr);

        auto program = -1;

        for (int i = 0; i < synth->getNumPrograms() && program < 0; ++i)
            if (synth->getProgramName (i).contains (c.preset))
                program = i;

        ASSERT_GE (program, 0) << "no program named " << c.preset;
        auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (synth), &type, true, 1.0f, 0.5f);
        ASSERT_NE (layer, nullptr);
        processor.getLayers().activate (*layer);
        processor.getLayers().getInstrumentLayers()[0]->mixLevel.setValue (0.0f, true);

        prepare (processor, rate, block);
        const auto defaults = firstNote (processor);
        layer->getMainPlugin()->setCurrentProgram (program);
        prepare (processor, rate, block);
        const auto saved = firstNote (processor);
        ASSERT_GT (saved.second, -60.0) << "the synth is silent";

        juce::MemoryBlock patch;
        processor.getStateInformation (patch);

        PlexaProcessor reloaded (PlexaProcessor::Mode::plugin);
        reloaded.setStateInformation (patch.getData(), (int) patch.getSize());
        pumpMessages();
        ASSERT_TRUE (reloaded.getPatchState().getLoadErrors().isEmpty()) << reloaded.getPatchState().getLoadErrors().joinIntoString ("\n");
        prepare (reloaded, rate, block);

        PlexaProcessor running (PlexaProcessor::Mode::plugin);
        prepare (running, rate, block);
        render (running, length, block);
        running.setStateInformation (patch.getData(), (int) patch.getSize());
        pumpMessages();

        for (auto* engine : {&reloaded, &running})
        {
            SCOPED_TRACE (engine == &reloaded ? "prepared after the load" : "running at the load");
            const auto again = firstNote (*engine);
            EXPECT_NEAR (again.first, saved.first, saved.first * 0.02) << "defaults: " << defaults.first << " Hz";
            EXPECT_NEAR (again.second, saved.second, 3.0) << "defaults: " << defaults.second << " dB";
        }
    }

    if (tried == 0)
        GTEST_SKIP() << SystemPlugins::missing ({SystemPlugins::zynAddSubFxLv2});
}
