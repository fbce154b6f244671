// A plug-in that puts out NaN or infinite samples, or samples far beyond any
// music's level, inside a patch: its node is silent while it does, the rest of the patch plays on, the outputs stay
// finite, and the plug-in is named once in the log and for the strip.
#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ProcessorTestSupport;
using LayerTestPlugins::PoisonEffect;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

void setDb (MyParameter& parameter, float dB)
{
    parameter.setValue (parameter.normalise (dB), true);
}

// Collects what is written to the log while it exists.
struct LogCollector : juce::Logger
{
    LogCollector() { juce::Logger::setCurrentLogger (this); }
    ~LogCollector() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override { lines.add (message); }

    int count (const juce::String& text) const
    {
        int n = 0;

        for (auto& line : lines)
            n += line.contains (text) ? 1 : 0;

        return n;
    }

    juce::StringArray lines;
};

// Two constant layers (0.25 straight to the master layer, 0.125 into it and
// at 0 dB into an AUX layer): 0.5 in all. A poison effect sits in the
// instrument layer's chain, the AUX layer's and the master layer's.
struct PoisonedPatch
{
    PoisonedPatch()
    {
        auto* a = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ProbePlugin> (true, 0.25f), 1.0f, 0.5f);
        processor.getLayers().activate (*a);

        auto* b = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ProbePlugin> (true, 0.125f), 1.0f, 0.5f);
        instrument = b;
        auto effect = std::make_unique<PoisonEffect> ("Bad Instrument Insert");
        poisons[0] = effect.get();
        b->addAudioInsert (std::move (effect), nullptr, true);
        processor.getLayers().activate (*b);
        setDb (*b->sendParameters[1], 0.0f);

        aux = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
        effect = std::make_unique<PoisonEffect> ("Bad Aux Insert");
        poisons[1] = effect.get();
        aux->addAudioInsert (std::move (effect), nullptr, true);
        processor.getLayers().activate (*aux);

        effect = std::make_unique<PoisonEffect> ("Bad Master Insert");
        poisons[2] = effect.get();
        processor.getLayers().getMasterLayer()->addAudioInsert (std::move (effect), nullptr, true);

        prepare (processor, rate, block);
    }

    LayerProcessor* lane (int where)
    {
        return where == 0 ? (LayerProcessor*) instrument : where == 1 ? (LayerProcessor*) aux
                                                                      : processor.getLayers().getMasterLayer();
    }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
    InstrumentProcessor* instrument = nullptr;
    AudioFxProcessor* aux = nullptr;
    PoisonEffect* poisons[3]{};
};

// Every sample of both channels of out, from sample start on, is value.
void expectConstant (const juce::AudioBuffer<float>& out, int start, float value, const std::string& what)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = start; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (channel, i), value, 1.0e-6f) << what << ", channel " << channel << " sample " << i;
}
} // namespace

TEST (LayerOutputSafety, ANonFiniteLaneIsSilencedTheRestPlaysAndItRecovers)
{
    struct Case
    {
        int where; // 0 instrument layer, 1 AUX layer, 2 master layer
        float poison;
        float whilePoisoned;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // Beyond +36 dBFS counts as broken as a NaN does: a burst of 1e30 or
    // 1e6 from a faulty plug-in would leave every reverb after it ringing
    // far above normal.
    const Case cases[] = {
        {0, nan, 0.25f},
        {0, inf, 0.25f},
        {0, -inf, 0.25f},
        {0, 1.0e30f, 0.25f},
        {0, 65.0f, 0.25f},
        {1, nan, 0.375f},
        {1, inf, 0.375f},
        {1, -inf, 0.375f},
        {1, -1.0e6f, 0.375f},
        {2, nan, 0.0f},
        {2, inf, 0.0f},
        {2, -inf, 0.0f},
        {2, 1.0e6f, 0.0f},
    };

    for (const auto& c : cases)
    {
        const auto what = "lane " + std::to_string (c.where) + ", poison " + std::to_string (c.poison);
        PoisonedPatch patch;

        // Steady first (the levels start at their targets).
        expectConstant (render (patch.processor, 2 * block, block), 0, 0.5f, what + ", before");

        patch.poisons[c.where]->poison.store (c.poison);
        auto poisoned = render (patch.processor, 4 * block, block);
        EXPECT_TRUE (TestAudio::allFinite (poisoned)) << what;
        expectConstant (poisoned, 0, c.whilePoisoned, what + ", poisoned");
        EXPECT_EQ (patch.lane (c.where)->getNumSilencedBlocks(), 4) << what;
        EXPECT_TRUE (patch.lane (c.where)->isOutputSilenced()) << what;

        patch.poisons[c.where]->poison.store (0.0f);
        expectConstant (render (patch.processor, 2 * block, block), 0, 0.5f, what + ", after");
        EXPECT_FALSE (patch.lane (c.where)->isOutputSilenced()) << what;

        for (int other = 0; other < 3; ++other)
            if (other != c.where)
            {
                EXPECT_EQ (patch.lane (other)->getNumSilencedBlocks(), 0) << what << ", lane " << other;
                EXPECT_FALSE (patch.lane (other)->isOutputSilenced()) << what << ", lane " << other;
            }
    }
}

TEST (LayerOutputSafety, TheSilencedPlugInIsReportedOnceInTheLogAndForTheStrip)
{
    LogCollector log;
    PoisonedPatch patch;
    auto* layer = patch.lane (0);
    EXPECT_TRUE (layer->getUnsoundOutputReport().isEmpty());

    patch.poisons[0]->poison.store (std::numeric_limits<float>::quiet_NaN());

    // Reported through the audio-thread notices, not from the render.
    render (patch.processor, 3 * block, block);
    EXPECT_EQ (log.count ("Bad Instrument Insert"), 0);
    patch.processor.getBroadcasters().audioThreadEvents.deliverPending();

    EXPECT_EQ (log.count ("Bad Instrument Insert"), 1) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (log.count (layer->getName()), 1);
    EXPECT_TRUE (layer->getUnsoundOutputReport().contains ("Bad Instrument Insert")) << layer->getUnsoundOutputReport();

    // The same plug-in again, after playing well in between: no new report.
    patch.poisons[0]->poison.store (0.0f);
    render (patch.processor, block, block);
    patch.poisons[0]->poison.store (std::numeric_limits<float>::infinity());
    render (patch.processor, 3 * block, block);
    patch.processor.getBroadcasters().audioThreadEvents.deliverPending();
    EXPECT_EQ (log.count ("Bad Instrument Insert"), 1);

    // An instrument that plays NaN itself is a new culprit in another layer.
    auto* bad = patch.processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ProbePlugin> (true, std::numeric_limits<float>::quiet_NaN()), 1.0f, 0.5f);
    patch.processor.getLayers().activate (*bad);
    patch.poisons[0]->poison.store (0.0f);
    auto out = render (patch.processor, 2 * block, block);
    patch.processor.getBroadcasters().audioThreadEvents.deliverPending();

    EXPECT_TRUE (TestAudio::allFinite (out));
    expectConstant (out, 0, 0.5f, "beside a NaN instrument");
    EXPECT_EQ (log.count ("\"Probe\""), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (bad->getUnsoundOutputReport().contains ("Probe"));
}
