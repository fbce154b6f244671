#include "HarnessTable.h"

#include "BuiltinTestSupport.h"
#include "ComboBoxTestSupport.h"
#include "common/TestFolders.h"

#include "builtins/effects/dizovaz/DistortionProcessor.h"
#include "builtins/effects/vazaredor/Phaser2Processor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/instruments/AudioFilePlayer.h"
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "builtins/instruments/soundfont/SoundFontPlayer.h"
#include "builtins/midi/MidiMonitor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace HarnessTable
{
namespace
{
// A looped 441 Hz tone and an SFZ set playing it on every key, for the
// players; written once per test process.
const juce::File& harnessTone()
{
    static TemporaryFolder folder ("harness-tone");
    static const auto file = [&]
    {
        juce::AudioBuffer<float> tone (1, 48000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0));

        auto wav = folder / "tone.wav";
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (wav.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        folder.write ("tone.sfz", "<region> sample=tone.wav pitch_keycenter=69 loop_mode=loop_continuous loop_start=0 loop_end=44099 ampeg_release=0.05\n");
        return wav;
    }();
    return file;
}

} // namespace

const std::vector<HarnessCase>& harnessCases()
{
    // clang-format off
    static const std::vector<HarnessCase> cases = {
        { "Sine Wave Synth" },
        { "PassThru" },
        { "Sample Delay", [] (juce::AudioPluginInstance& p)
            {
                auto& delay = dynamic_cast<SampleDelay&> (p);
                delay.setLeftDelaySamples (37);
                delay.setRightDelaySamples (250);
                delay.setMillisecondsMode (true);
            } },
        { "ComboBox", [] (juce::AudioPluginInstance& p)
            {
                // Its input through a delay, plus a sine played by its MIDI,
                // which also goes on to its MIDI output.
                using namespace ComboBoxTestSupport;
                auto& graph = dynamic_cast<ComboBoxProcessor&> (p).getPluginGraph();
                chainAudio (graph, { addSampleDelay (graph, 0, 90) });
                auto sine = addBuiltin (graph, "Sine Wave Synth");
                connectStereo (graph, sine, ioNode (graph, "Audio Output"));
                connectMidi (graph, ioNode (graph, "MIDI Input"), sine);
                connectMidi (graph, ioNode (graph, "MIDI Input"), ioNode (graph, "MIDI Output"));
            } },
        // The embedded engine: its default patch, a Sine Wave Synth layer.
        { "Plexa" },
        // Its default sample; a custom LFO curve and the wheel's position are
        // part of its state beyond the parameters.
        { "Vesk Sampler", [] (juce::AudioPluginInstance& p)
            {
                auto& sampler = dynamic_cast<VeskSamplerProcessor&> (p);
                sampler.getEngine().customLfoCurve.setSegments ({ { 0.0f, 0.3f, 0.0f, 1.0f, 0.5f }, { 0.3f, 1.0f, 1.0f, -0.2f, -1.0f } });
                sampler.getEngine().modWheelTarget.store (0.25f);
                sampler.getEngine().lfoSongSync.store (true);
            } },
        // An SFZ set loaded (the state names the file).
        { "SoundFont Player", [] (juce::AudioPluginInstance& p)
            {
                auto& player = dynamic_cast<SoundFontPlayer&> (p);
                player.openFile (harnessTone().getSiblingFile ("tone.sfz").getFullPathName());
                player.waitForLoad();
            } },
        // A file open and looping.
        { "Audio File Player", [] (juce::AudioPluginInstance& p)
            {
                auto& player = dynamic_cast<AudioFilePlayer&> (p);
                player.openFile (harnessTone().getFullPathName());
                player.setLooping (true);
            } },
        // Without a file it passes and swallows MIDI by its switches only; the
        // MIDI-effect harness plays one through it.
        { "VERORid" },
        { "MIDI Filter" },
        { "VodeZaz" },
        { "VuravuDed" },
        { "RudidurIva" },
        { "CC Mapper" },
        { "RE Didav" },
        { "Doraruro Player" },
        { "CC Sender" },
        // Every kind watched on one channel (its state).
        { "MIDI Monitor", [] (juce::AudioPluginInstance& p)
            {
                auto& monitor = dynamic_cast<MidiMonitor&> (p);
                monitor.allowController = true;
                monitor.allowPitchBend = true;
                monitor.allowSystemCommonRealTime = true;
                monitor.midiChannel = 3;
            } },
        { "Stereo Gain", {}, {}, {}, { { "leftGain", 0 }, { "rightGain", 0 } } },
        { "Vidir Avuvuv", {}, {}, { { "dryWetMix", 100 } } },
        { "ZeradaZid", {}, {}, { { "dryWetMix", 100 } } },
        // A drawn gain curve is part of its state beyond the parameters.
        { "Vodu Rever", [] (juce::AudioPluginInstance& p)
            {
                dynamic_cast<VoduReverProcessor&> (p).getGainCurve().setSegments ({ { 0.0f, 0.4f, 1.0f, 0.2f, 1.5f }, { 0.4f, 1.0f, 0.2f, 0.9f, -0.5f } });
            } },
        // Two curves of different types beyond the parameters.
        { "DizoVaz", [] (juce::AudioPluginInstance& p)
            {
                auto& distortion = dynamic_cast<DistortionProcessor&> (p);
                distortion.getCurve (0).setType (DistortionCurve::softClip);
                distortion.getCurve (0).setParameters (0.7f, 0.0f);
                distortion.renderCurve (0);
                distortion.getCurve (1).setType (DistortionCurve::custom);
                distortion.getCurve (1).getCustomCurve().setSegments ({ { 0.0f, 0.3f, 0.0f, 0.8f, 2.0f }, { 0.3f, 1.0f, 0.8f, 0.6f, 0.0f } });
                distortion.renderCurve (1);
            }, {}, { { "dryWetMix", 100 } }, { { "distDrive", 0 }, { "distGain", 0 } } },
        { "Zozedarada", {}, {}, { { "dryWetMix", 100 } } },
        { "VoraVA", {}, {}, {}, { { "lowShelfGain", 0 }, { "lowPeakGain", 0 }, { "highPeakGain", 0 }, { "highShelfGain", 0 } } },
        { "ZavoroDuz", {}, {}, {}, { { "filterGain", 0 } } },
        { "Rezuvada", {}, {}, {}, { { "gain", 0 } } },
        { "Dudir Adiru", {}, {}, { { "dryWetMix", 100 }, { "chorusWetMix", 100 } } },
        { "ViravIze", {}, {}, {}, { { "level", 0 } } },
        { "RuvozEdod", {}, {}, { { "dryWetMix", 100 } } },
        { "ZeVove", {}, {}, { { "dryWetMix", 100 } } },
        // A preset name beyond the parameters.
        { "VazarEDOR", [] (juce::AudioPluginInstance& p)
            {
                juce::XmlElement state ("VazarEDOR");
                state.setAttribute ("presetName", "Slow Swirl");
                dynamic_cast<Phaser2Processor&> (p).loadStateXml (state);
            }, {}, { { "mix", 100 } } },
        { "RurUviv", {}, {}, { { "dryWetMix", 100 } }, { { "eqLevel1", 0 }, { "eqLevel2", 0 } } },
        { "RiriRedu", {}, {}, { { "dryWetMix", 100 } } },
        { "DudiRevo" },
    };
    // clang-format on
    return cases;
}

juce::RangedAudioParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    for (auto* parameter : plugin.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;

    ADD_FAILURE() << plugin.getName() << " has no parameter " << id;
    return nullptr;
}

void apply (juce::AudioPluginInstance& plugin, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        if (auto* parameter = findParameter (plugin, id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace HarnessTable
