// A real hosted plug-in in a layer: Debian's ZaMaximX2 (a look-ahead
// maximizer reporting 10 ms of latency) as a VST3 audio insert. It must
// shape the sound as a limiter does, and its latency must be lined up across
// the layers (measured with impulses). Skipped (with the reason) on a machine
// without Debian's zam-plugins.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;
using namespace LayerTestPlugins;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int maximizerLatency = 480; // its look-ahead at 48 kHz

juce::PluginDescription scanMaximizer (PlexaProcessor& processor)
{
    return scanInstalledVst3 (processor, SystemPlugins::zamMaximX2Vst3);
}

// Renders until the processor has checked the latencies and the alignment
// delays have their room (which they get on the message thread).
void settleLatency (PlexaProcessor& processor)
{
    render (processor, (int) (rate * 0.2) + 2 * block, block);
    pumpMessages();
    render (processor, block, block);
}
} // namespace

TEST (RealPluginLayers, AMaximizerInsertLimitsTheInstrumentToItsCeiling)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamMaximX2Vst3);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto type = scanMaximizer (processor);
    ASSERT_TRUE (type.name.isNotEmpty());

    auto& layer = *processor.getLayers().getInstrumentLayers()[0]; // Sine Wave Synth
    prepare (processor, rate, block);

    // The sine alone, at full velocity: 0.12 (-18 dB), 440 Hz.
    auto dry = render (processor, 8192, block, notesOn ({69}, 127));
    const auto dryPeak = dry.getMagnitude (0, 4096, 4096);
    EXPECT_NEAR (dryPeak, 0.12f, 0.005f);
    render (processor, 8192, block, []
            { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOff (1, 69), 0); return m; }());

    // Threshold and ceiling at their lowest, -30 dB.
    auto maximizer = loadMaximizer (processor, type);
    setParameterByName (*maximizer, "Threshold", 0.0f);
    setParameterByName (*maximizer, "Output Ceiling", 0.0f);
    ASSERT_TRUE (layer.addAudioInsert (std::move (maximizer), &type, true));
    EXPECT_EQ (layer.getLatencySamples(), maximizerLatency);

    auto wet = render (processor, 48000, block, notesOn ({69}, 127));
    const auto* tail = wet.getReadPointer (0, 24000);
    const auto ceiling = std::pow (10.0f, -30.0f / 20.0f);

    EXPECT_LE (TestAudio::peak (tail, 24000), ceiling * 1.02f);
    EXPECT_GT (TestAudio::peak (tail, 24000), ceiling * 0.8f);
    EXPECT_NEAR (TestAudio::measureFrequency (tail, 24000, rate), 440.0, 1.0);
    EXPECT_EQ (processor.getLayers().getNumMissedStageWaits(), 0);
}

TEST (RealPluginLayers, ALatentInsertIsLinedUpWithTheOtherLayers)
{
    PLEXA_SKIP_WITHOUT (SystemPlugins::zamMaximX2Vst3);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto type = scanMaximizer (processor);
    ASSERT_TRUE (type.name.isNotEmpty());

    // Two impulse instruments instead of the default sine; the first plays
    // through the maximizer (whose default settings leave a quiet impulse
    // alone).
    ASSERT_TRUE (processor.getLayerCommands().deleteInstrumentLayer (0));
    auto* latent = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ImpulseInstrument> (0.1f), 1.0f, 0.5f);
    auto* direct = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ImpulseInstrument> (0.1f), 1.0f, 0.5f);
    processor.getLayers().activate (*latent);
    processor.getLayers().activate (*direct);
    ASSERT_TRUE (latent->addAudioInsert (loadMaximizer (processor, type), &type, true));

    prepare (processor, rate, block);
    settleLatency (processor);

    EXPECT_EQ (processor.getLatencySamples(), maximizerLatency);
    EXPECT_EQ (latent->getAlignmentDelay()->getLeftDelaySamples(), 0);
    EXPECT_EQ (direct->getAlignmentDelay()->getLeftDelaySamples(), maximizerLatency);

    // Where each layer's impulse comes out, on its own and together.
    constexpr int notePosition = 100;

    struct Case
    {
        const char* what;
        bool latentHeard, directHeard;
        float expectedPeak;
    };

    for (auto c : {Case{"through the maximizer", true, false, 0.1f},
                   Case{"through the alignment delay", false, true, 0.1f},
                   Case{"both, as one impulse", true, true, 0.2f}})
    {
        SCOPED_TRACE (c.what);
        processor.getLayerCommands().setInstrumentLayerMute (0, ! c.latentHeard);
        processor.getLayerCommands().setInstrumentLayerMute (1, ! c.directHeard);
        render (processor, 4 * block, block); // level ramps settle

        auto out = render (processor, 8 * block, block, notesOn ({60}, 100, 1, notePosition));
        const auto* left = out.getReadPointer (0);

        EXPECT_EQ (TestAudio::firstSampleAbove (left, out.getNumSamples(), 0.01f), notePosition + maximizerLatency);
        EXPECT_NEAR (left[notePosition + maximizerLatency], c.expectedPeak, 0.002f);

        // Nothing else: a misaligned layer would show as a second impulse.
        out.setSample (0, notePosition + maximizerLatency, 0.0f);
        EXPECT_LT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);

        render (processor, 8 * block, block, []
                { juce::MidiBuffer m; m.addEvent (juce::MidiMessage::noteOff (1, 60), 0); return m; }());
    }

    // Without the maximizer nothing needs delaying any more.
    ASSERT_TRUE (latent->removeInsert (false, 0));
    settleLatency (processor);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (direct->getAlignmentDelay()->getLeftDelaySamples(), 0);
}
