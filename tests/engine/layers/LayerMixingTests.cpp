/*
 * Checks how layer gains, pan laws, sends, mute states and meters combine into the signal that
 * leaves the processor. Two tests call the gain functions directly; the rest build a fresh
 * processor, set parameters, call prepare and then either render whole blocks or drive one layer's
 * mixing by hand. Driving by hand has a fixed order: fill the layer's buffer, call beginMixBlock
 * once, then add the layer to as many buses as needed. Constant input makes the expected numbers
 * easy to derive, since a bus sample is then the input times the gain. Changes made before prepare
 * are in force from the first sample, while changes made after it ramp over 0.1 s.
 */
#include "ProcessorTestSupport.h"

#include "core/FunctionTables.h"
#include "engine/EngineRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
// 480 samples are 10 ms at 48 kHz, so a 0.1 s ramp spans exactly ten blocks.
constexpr int block = 480;

// Takes real decibels, whereas setValue takes the normalised 0 to 1 form. Passing decibels
// straight to setValue would set a different level.
void setDb (MyParameter& parameter, float dB)
{
    parameter.setValue (parameter.normalise (dB), true);
}

// A probe instrument layer writing a constant, active and heard.
InstrumentProcessor& addConstantLayer (PlexaProcessor& processor, float value)
{
    // The layer starts at unity level and centre pan, so with the other defaults its constant
    // reaches the output unchanged: 0.25 in gives 0.25 out.
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::make_unique<ProbePlugin> (true, value), 1.0f, 0.5f);
    processor.getLayers().activate (*layer);
    return *layer;
}

// The new layer goes after the master layer, which holds index 0 among the audio effect layers.
// The first one added is therefore index 1 and is fed by sendParameters[1].
AudioFxProcessor& addAuxLayer (PlexaProcessor& processor)
{
    auto* layer = processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    processor.getLayers().activate (*layer);
    return *layer;
}

// Renders two blocks and returns the last sample of each channel.
std::pair<float, float> steadyOutput (PlexaProcessor& processor)
{
    // Preparing here, after the caller has set its levels, makes the ramps start at their targets.
    // Without it the 20 ms rendered below would end inside a 100 ms ramp and the result would not
    // be steady.
    prepare (processor, rate, block);
    auto out = render (processor, 2 * block, block);
    return {out.getSample (0, 2 * block - 1), out.getSample (1, 2 * block - 1)};
}
} // namespace

// The gains are taken at a level of 0.5, where the linear law gives 1 - pan and pan. At the centre
// the laws differ: linear gives 0.5, sine/cosine cos(45°) = 0.70711 and square root 0.5946, which
// is 0.5 to the power 0.75. At the hard ends all three agree on 1 and 0.
TEST (LayerMixing, PanLawsAtLeftCentreAndRight)
{
    initSharedWaveTables();

    struct Case
    {
        int law;
        float pan, left, right; // for a level gain of 0.5
    };

    const Case cases[] = {
        {PanLaw::linear, 0.0f, 1.0f, 0.0f},
        {PanLaw::linear, 0.5f, 0.5f, 0.5f},
        {PanLaw::linear, 1.0f, 0.0f, 1.0f},
        {PanLaw::sineCosine, 0.0f, 1.0f, 0.0f},
        {PanLaw::sineCosine, 0.5f, 0.70711f, 0.70711f},
        {PanLaw::sineCosine, 1.0f, 0.0f, 1.0f},
        {PanLaw::squareRoot, 0.0f, 1.0f, 0.0f},
        {PanLaw::squareRoot, 0.5f, 0.59460f, 0.59460f},
        {PanLaw::squareRoot, 1.0f, 0.0f, 1.0f},
        {3, 0.5f, 0.0f, 0.0f}, // no such law: not heard
    };

    for (const auto& c : cases)
    {
        // Starting from -1, a value no law yields, shows that an unknown law writes zeros to both
        // outputs and does not just leave them untouched.
        float left = -1.0f, right = -1.0f;
        auto returned = computePanGains (c.law, c.pan, 0.5f, left, right);
        EXPECT_NEAR (left, c.left, 2e-4f) << "law " << c.law << " pan " << c.pan;
        EXPECT_NEAR (right, c.right, 2e-4f) << "law " << c.law << " pan " << c.pan;
        // The return value must be the very same float as the right gain, hence an exact
        // comparison where the gains themselves get a tolerance.
        EXPECT_EQ (returned, right);
    }
}

// The scale has a step at its lower end: -40 dB would be 0.01 by the usual formula but counts as
// silence, while -39.9 dB gives 10^(-39.9/20) = 0.0101158. Above the threshold the formula holds,
// so 10 dB is a gain of 3.162278 and is not clipped to 1.
TEST (LayerMixing, LevelsInDecibelsWithMinus40AndBelowSilent)
{
    const std::pair<float, float> cases[] = {
        {-100.0f, 0.0f},
        {-40.0f, 0.0f},
        {-39.9f, 0.0101158f},
        {-6.0f, 0.501187f},
        {0.0f, 1.0f},
        {10.0f, 3.162278f},
    };

    for (auto [dB, gain] : cases)
        EXPECT_NEAR (layerDecibelsToGain (dB), gain, 1e-5f) << dB << " dB";
}

// Level ramps belong to the layer, not to a bus. beginMixBlock fixes the gains for the block and
// each add call reuses them, so the number of buses must not change the ramp's speed. If every add
// advanced the ramp, three buses would finish it after 4800 / 3 = 1600 samples.
TEST (LayerMixing, RampsAdvanceOncePerBlockWithTheSameGainsOnEveryBus)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    // At 0 dB this send multiplies by one, which lets the AUX bus be compared exactly with the
    // output pair, where no send level applies.
    setDb (*layer.sendParameters[1], 0.0f);
    prepare (processor, rate, block);

    // Set after prepare, so the level glides from 1 to 0.501187 and does not jump.
    setDb (layer.mixLevel, -6.0f);
    const auto target = layerDecibelsToGain (-6.0f);

    // Three buses per block: the direct send, AUX send 1 and an output pair.
    juce::AudioBuffer<float> direct (2, block), aux (2, block), output (2, block);
    std::vector<float> gains;

    // Twelve blocks are 5760 samples: ten for the ramp and two more to show that the gain then
    // holds.
    for (int b = 0; b < 12; ++b)
    {
        // The buffer is refilled with ones for each block, so every bus sample equals the gain
        // applied to it.
        layer.buffer.setSize (2, block);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (layer.buffer.getWritePointer (channel), 1.0f, block);

        // The add calls sum into the bus, so gains of the previous block would pile up without
        // clearing.
        direct.clear();
        aux.clear();
        output.clear();

        layer.beginMixBlock (block);
        layer.addSendToBus (0, direct, block);
        layer.addSendToBus (1, aux, block);
        layer.addOutputToBus (output, block);

        for (int i = 0; i < block; ++i)
        {
            ASSERT_EQ (direct.getSample (0, i), output.getSample (0, i)) << "block " << b << " sample " << i;
            ASSERT_EQ (aux.getSample (1, i), output.getSample (1, i)) << "block " << b << " sample " << i;
            gains.push_back (output.getSample (0, i));
        }
    }

    // 0.1 s at 48 kHz: the target is reached after 4800 samples, not 1600.
    EXPECT_GT (gains[1599], target + 0.1f);
    // A linear ramp stands near 0.834 at sample 1599, well above the target plus 0.1. One sample
    // before the end it must still be above the target, and index 4799, the 4800th sample, is the
    // first to equal it.
    EXPECT_GT (gains[4798], target);
    EXPECT_FLOAT_EQ (gains[4799], target);
    EXPECT_FLOAT_EQ (gains.back(), target);

    for (size_t i = 1; i < 4800; ++i)
        ASSERT_LT (gains[i], gains[i - 1]) << "sample " << i;
}

// While pan ramps (with level and send ramping too, or holding), every
// sample takes its own gains under the law: the bus gets the law's gains of
// that sample's pan times twice its level times its send, times the input,
// sample by sample, whatever the block's length.
TEST (LayerMixing, WhilePanRampsEachSampleTakesItsOwnGainsUnderEveryLaw)
{
    struct Ramp
    {
        const char* name;
        bool levelMoves, sendMoves;
    };

    // A ramp of the layer's (0.1 s) from one value to another.
    auto rampFrom = [] (float from, float to)
    {
        // The order matters: reset sets the length and drops any ramp in progress, the start value
        // comes next, and only then does the new target begin the ramp. With equal start and
        // target the value simply holds.
        juce::LinearSmoothedValue<float> ramp;
        ramp.reset (rate, 0.1);
        ramp.setCurrentAndTargetValue (from);
        ramp.setTargetValue (to);
        return ramp;
    };

    // Maps the parameter's -100 to 100 onto the 0 to 1 that computePanGains takes; -60, for
    // example, gives 0.2.
    auto panOf = [] (const MyParameter& pan)
    { return (pan.getDenormalisedValue() + 100.0f) / 200.0f; };
    auto gainOf = [] (const MyParameter& level)
    { return layerDecibelsToGain (level.getDenormalisedValue()); };

    for (const auto law : {PanLaw::linear, PanLaw::sineCosine, PanLaw::squareRoot})
    {
        for (const auto& ramp : {Ramp{"pan alone", false, false}, Ramp{"pan and level", true, false}, Ramp{"pan, level and send", true, true}})
        {
            // 63, 64 and 65 lie on both sides of a power of two, so a loop that handles samples in
            // groups is tried with an exact fit, with one missing and with one left over.
            for (const auto numSamples : {1, 63, 64, 65, 200, 480})
            {
                SCOPED_TRACE (juce::String ("law ") + juce::String (law) + ", " + ramp.name + ", " + juce::String (numSamples) + " samples");
                EngineRoot root;
                // The law is set on the root that the processor is built with, so each combination
                // gets its own root and nothing carries over from the previous law.
                root.getPanLaw().setTypeIndex (law);
                PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
                auto& layer = *processor.getLayers().getInstrumentLayers()[0];
                auto& send = *layer.sendParameters[1];
                setDb (layer.mixLevel, -1.0f);
                layer.panPos.setValue (0.2f, true);
                setDb (send, -3.0f);
                prepare (processor, rate, numSamples);
                // One block is begun with the starting values, so the changes below are seen as
                // new targets by the next beginMixBlock and start the ramps there.
                layer.beginMixBlock (numSamples);

                // These must be read before the parameters move, because they are the values the
                // reference ramps start from.
                const auto panBefore = panOf (layer.panPos), levelBefore = gainOf (layer.mixLevel), sendBefore = gainOf (send);
                layer.panPos.setValue (0.9f, true);

                if (ramp.levelMoves)
                    setDb (layer.mixLevel, -9.0f);

                if (ramp.sendMoves)
                    setDb (send, -20.0f);

                auto panRamp = rampFrom (panBefore, panOf (layer.panPos));
                auto levelRamp = rampFrom (levelBefore, gainOf (layer.mixLevel));
                auto sendRamp = rampFrom (sendBefore, gainOf (send));
                // Guards the test itself: it confirms that a case named as moving really ramps and
                // that one named as holding really stays still.
                ASSERT_EQ (levelRamp.isSmoothing(), ramp.levelMoves);
                ASSERT_EQ (sendRamp.isSmoothing(), ramp.sendMoves);

                // Seeding with the block length makes the same noise on every run, so a failing
                // sample can be reproduced.
                juce::Random random (numSamples);
                layer.buffer.setSize (2, numSamples);
                // The bus starts with noise, not silence, so an add that overwrote the bus would
                // be caught.
                juce::AudioBuffer<float> bus (2, numSamples);

                for (int channel = 0; channel < 2; ++channel)
                {
                    for (int i = 0; i < numSamples; ++i)
                    {
                        layer.buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
                        bus.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);
                    }
                }

                juce::AudioBuffer<float> expected (bus);

                for (int i = 0; i < numSamples; ++i)
                {
                    float left = 0.0f, right = 0.0f;
                    // Each ramp advances exactly once per sample. At the starting values under the
                    // linear law, pan 0.2 gives left = 0.8 and w = 2 × 0.891 × 0.708 = 1.262, a
                    // left gain of about 1.01. The factor 2 undoes the level of 0.5 passed in
                    // here. Results are compared for exact equality, so the order of these
                    // multiplications matters: regrouping them can change the last bit.
                    computePanGains (law, panRamp.getNextValue(), 0.5f, left, right);
                    const auto w = 2.0f * levelRamp.getNextValue() * sendRamp.getNextValue();
                    expected.getWritePointer (0)[i] += left * w * layer.buffer.getSample (0, i);
                    expected.getWritePointer (1)[i] += right * w * layer.buffer.getSample (1, i);
                }

                layer.beginMixBlock (numSamples);
                layer.addSendToBus (1, bus, numSamples);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < numSamples; ++i)
                        ASSERT_EQ (bus.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << " sample " << i;
            }
        }
    }
}

// Each case starts from two constant layers, changes a few settings and compares the settled
// output. Sums are chosen so that the source can be told apart: 0.375 is both layers, 0.25 is a
// alone and 0.125 is b alone.
TEST (LayerMixing, LevelsSendsSoloMuteAndOutputsTable)
{
    struct Case
    {
        const char* name;
        // The cases store mute states as numbers: 0 is muted, 1 is unmuted and 2 is soloed. An
        // empty function leaves the defaults in place.
        std::function<void (PlexaProcessor&, InstrumentProcessor& a, InstrumentProcessor& b)> setup;
        // Expected outputs follow from the linear law, which keeps a centred layer at unity. Hard
        // left therefore doubles the left side, 0.25 to 0.5, and removes the layer from the right,
        // leaving b's 0.125 there.
        float left, right;
        // What reaches AUX layer 1 (its meter sees its input whether or not
        // it is heard); negative for cases without one.
        float auxInput = -1.0f;
    };

    // Layer a writes 0.25, layer b 0.125; both are centred at 0 dB unless a
    // case says otherwise.
    const Case cases[] = {
        {"both layers sum into the master layer", nullptr, 0.375f, 0.375f},
        {"level -6 dB", [] (auto&, auto& a, auto&)
         { setDb (a.mixLevel, -6.0f); },
         0.25f * 0.501187f + 0.125f,
         0.25f * 0.501187f + 0.125f},
        {"level -40 dB is silent", [] (auto&, auto& a, auto&)
         { setDb (a.mixLevel, -40.0f); },
         0.125f,
         0.125f},
        {"hard left with the linear law doubles the left", [] (auto&, auto& a, auto&)
         { a.panPos.setValue (0.0f, true); },
         0.5f + 0.125f,
         0.125f},
        {"a muted layer is not heard", [] (auto&, auto& a, auto&)
         { a.muteState.store (0); },
         0.125f,
         0.125f},
        {"a soloed layer is the only one heard", [] (auto&, auto&, auto& b)
         { b.muteState.store (2); },
         0.125f,
         0.125f},
        {"all muted: silence", [] (auto&, auto& a, auto& b)
         { a.muteState.store (0); b.muteState.store (0); },
         0.0f,
         0.0f},
        {"direct send -40 dB: nothing reaches the master layer", [] (auto&, auto& a, auto&)
         { setDb (*a.sendParameters[0], -40.0f); },
         0.125f,
         0.125f},
        {"direct send -6 dB", [] (auto&, auto& a, auto&)
         { setDb (*a.sendParameters[0], -6.0f); },
         0.25f * 0.501187f + 0.125f,
         0.25f * 0.501187f + 0.125f},
        {"an AUX send feeds the AUX layer, which feeds the master layer",
         [] (auto& p, auto& a, auto&)
         {
             addAuxLayer (p);
             // With the direct send silent, a reaches the master layer through the AUX layer
             // alone. The output is still 0.25 + 0.125, so the AUX meter is what proves the route.
             setDb (*a.sendParameters[0], -40.0f);
             setDb (*a.sendParameters[1], 0.0f);
         },
         0.375f,
         0.375f,
         0.25f},
        {"a soloed layer silences the AUX layer's output, yet the muted-or-not rule feeds its sends",
         [] (auto& p, auto& a, auto& b)
         {
             auto& aux = addAuxLayer (p);
             setDb (*a.sendParameters[1], 0.0f);
             b.muteState.store (2);
             // The AUX layer is unmuted but not soloed, so b's solo keeps it out of the output.
             // Layer a is not heard either, yet being unmuted it still sends its 0.25 to the AUX
             // input.
             aux.muteState.store (1);
         },
         0.125f,
         0.125f,
         0.25f},
        {"a soloed AUX layer is heard with its sends",
         [] (auto& p, auto& a, auto& b)
         {
             auto& aux = addAuxLayer (p);
             setDb (*a.sendParameters[1], 0.0f);
             // The solo removes the direct signals of a and b, while a's send still arrives. What
             // remains is the AUX layer's 0.25.
             aux.muteState.store (2);
         },
         0.25f,
         0.25f,
         0.25f},
        {"a muted layer feeds no AUX send",
         [] (auto& p, auto& a, auto&)
         {
             addAuxLayer (p);
             setDb (*a.sendParameters[1], 0.0f);
             a.muteState.store (0);
         },
         0.125f,
         0.125f,
         0.0f},
        {"a layer on output pair 0 bypasses the master layer's level",
         [] (auto& p, auto& a, auto&)
         {
             a.outputBusIndex.store (0);
             // Silencing the master layer removes b, which passes through it. The remaining 0.25
             // is a, going straight to the output pair.
             setDb (p.getLayers().getMasterLayer()->mixLevel, -40.0f);
         },
         0.25f,
         0.25f},
        {"a layer on a pair that does not exist is not heard", [] (auto&, auto& a, auto&)
         { a.outputBusIndex.store (1); },
         0.125f,
         0.125f},
        {"the master level scales the sum", [] (auto& p, auto&, auto&)
         { setDb (p.getLayers().getMasterLayer()->mixLevel, -6.0f); },
         0.375f * 0.501187f,
         0.375f * 0.501187f},
        {"the master layer's pan is ignored", [] (auto& p, auto&, auto&)
         { p.getLayers().getMasterLayer()->panPos.setValue (0.0f, true); },
         0.375f,
         0.375f},
        {"master effects disabled: the plain sum goes out", [] (auto& p, auto&, auto&)
         { p.getLayerCommands().setMasterEffectsDisabled (true); },
         0.375f,
         0.375f},
        {"a suspended layer is skipped", [] (auto&, auto& a, auto&)
         { a.suspended.store (true); },
         0.125f,
         0.125f},
    };

    for (const auto& c : cases)
    {
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        auto& a = addConstantLayer (processor, 0.25f);
        auto& b = addConstantLayer (processor, 0.125f);

        // Calling an empty std::function throws, so the case without a setup has to be skipped
        // here.
        if (c.setup)
            c.setup (processor, a, b);

        auto [left, right] = steadyOutput (processor);
        EXPECT_NEAR (left, c.left, 1e-5f) << c.name;
        EXPECT_NEAR (right, c.right, 1e-5f) << c.name;

        if (c.auxInput >= 0.0f)
        {
            // Index 0 is the master layer, so the AUX layer that the setup added is at index 1.
            auto& aux = *processor.getLayers().getAudioFxLayers()[1];
            EXPECT_NEAR (aux.meterLeft.load(), c.auxInput, 1e-5f) << c.name;
            EXPECT_NEAR (aux.meterRight.load(), c.auxInput, 1e-5f) << c.name;
        }
    }
}

TEST (LayerMixing, SendsFollowTheirAuxLayersWhenAnAudioEffectLayerIsDeleted)
{
    // Layer a (0.25) sends -6, -12 and 0 dB to AUX 1, 2 and 3; after a
    // deletion every remaining AUX layer must still get its own share.
    const float sendDb[] = {-6.0f, -12.0f, 0.0f};

    // Index 0 deletes the master layer itself, after which one of the remaining layers takes its
    // place. The other values delete each AUX layer in turn.
    for (int deleted : {0, 1, 2, 3})
    {
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        auto& a = addConstantLayer (processor, 0.25f);
        // Keyed by layer and not by index, because deletion shifts the indices. The deleted
        // layer's pointer stays behind as a key but is not dereferenced.
        std::map<const LayerProcessor*, float> expected;

        for (int k = 1; k <= 3; ++k)
        {
            auto& aux = addAuxLayer (processor);
            setDb (*a.sendParameters[k], sendDb[k - 1]);
            // The shares are about 0.1253, 0.0628 and 0.25. If AUX 2 is deleted, AUX 3 moves to
            // index 2 and must still receive 0.25, not the 0.0628 that belonged to that index
            // before.
            expected[&aux] = 0.25f * juce::Decibels::decibelsToGain (sendDb[k - 1]);
        }

        ASSERT_TRUE (processor.getLayerCommands().deleteAudioFxLayer (deleted));
        // The returned output is not needed; the rendering is what updates the meters and send
        // gains read below.
        steadyOutput (processor);

        const auto& layers = processor.getLayers().getAudioFxLayers();
        ASSERT_EQ (layers.size(), 3);

        // Starts at 1 because the layer now at index 0 is the master layer, which is not fed by a
        // numbered AUX send.
        for (int k = 1; k < layers.size(); ++k)
        {
            SCOPED_TRACE ("deleted " + juce::String (deleted) + ", AUX " + juce::String (k));
            EXPECT_NEAR (layers[k]->meterLeft.load(), expected[layers[k]], 1e-5f);
            EXPECT_NEAR (a.getSendGain (k), expected[layers[k]] / 0.25f, 1e-5f);
        }

        // The send slot no AUX layer uses any more is silent.
        EXPECT_EQ (a.getSendGain (3), 0.0f);
    }
}

TEST (LayerMixing, MissingMidiLayerSourceFallsBackToTheProcessorInput)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    // No layers are added in this test, so source 3 does not exist. The layer must then take its
    // notes from the processor's own input and not fall silent.
    processor.getLayers().getInstrumentLayers()[0]->changeMidiSettings ([&] (LayerProcessor::MidiSettings& ms)
                                                                        { ms.midiSourceIndex = 3; });
    prepare (processor, rate, 256);

    auto out = render (processor, 2400, 256, notesOn ({69}));
    // Checks for audible sound with a plain peak threshold, as the exact waveform is of no
    // interest here.
    EXPECT_GT (out.getMagnitude (0, 2400), 0.05f);
}

TEST (LayerMixing, MetersFollowPeaksAndFallSmoothly)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& a = addConstantLayer (processor, 0.25f);
    prepare (processor, rate, block);

    // A single block is enough for the meters to show the full 0.25, so a rise is immediate. Only
    // the fall is smoothed.
    render (processor, block, block);
    EXPECT_FLOAT_EQ (processor.getRenderMeters().getMasterMeterGain (false), 0.25f);
    EXPECT_FLOAT_EQ (processor.getRenderMeters().getMasterMeterGain (true), 0.25f);
    EXPECT_FLOAT_EQ (a.meterLeft.load(), 0.25f);
    EXPECT_NEAR (processor.getRenderMeters().getMasterMeterDb (false), 20.0f * std::log10 (0.25f), 1e-4f);

    float left = 0.0f, right = 0.0f;
    a.getMeterLevelsDb (left, right);
    EXPECT_NEAR (left, 20.0f * std::log10 (0.25f), 1e-4f);

    // Muting a while layer 0 is unmuted but has no notes makes the next block silent. The master
    // meter then drops by one step, from 0.25 to 0.2375, and not to zero.
    a.muteState.store (0);
    processor.getLayers().getInstrumentLayers()[0]->muteState.store (1);
    render (processor, block, block);
    EXPECT_NEAR (processor.getRenderMeters().getMasterMeterGain (false), 0.25f * 0.95f, 1e-6f);

    // The layer's own meter sees its buffer whatever its mute state.
    EXPECT_FLOAT_EQ (a.meterLeft.load(), 0.25f);
}

// Moving a send is a rotation: taking slot 1 to slot 3 shifts slots 2 and 3 down by one, and slot
// 0, the direct send, stays put. The parameter objects themselves move, so their stored indices
// and the gains used in mixing have to follow.
TEST (LayerMixing, MoveSendKeepsParametersTargetsAndIndicesTogether)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    // Keeps the original pointers so that the order afterwards can be checked by identity and not
    // by value.
    MyParameter* before[LayerProcessor::numSends];

    for (int i = 0; i < LayerProcessor::numSends; ++i)
        before[i] = layer.sendParameters[i];

    setDb (*layer.sendParameters[1], -6.0f);
    layer.moveSend (1, 3);

    EXPECT_EQ (layer.sendParameters[3], before[1]);
    EXPECT_EQ (layer.sendParameters[1], before[2]);
    EXPECT_EQ (layer.sendParameters[2], before[3]);

    // An index left at its old value would make a later change act on the wrong send, which the
    // last part of this test also checks.
    for (int i = 1; i < LayerProcessor::numSends; ++i)
        EXPECT_EQ (layer.sendParameters[i]->getIndex(), i);

    // The moved send's level now feeds AUX layer 3.
    prepare (processor, rate, block);
    layer.buffer.setSize (2, block);
    juce::FloatVectorOperations::fill (layer.buffer.getWritePointer (0), 1.0f, block);
    juce::FloatVectorOperations::fill (layer.buffer.getWritePointer (1), 1.0f, block);
    juce::AudioBuffer<float> bus (2, block);

    layer.beginMixBlock (block);

    // One beginMixBlock serves all these sends. The other slots are expected at zero, so a level
    // left behind in slot 1 would show up here.
    for (int send = 1; send < LayerProcessor::numSends; ++send)
    {
        bus.clear();
        layer.addSendToBus (send, bus, block);
        EXPECT_NEAR (bus.getSample (0, 0), send == 3 ? 0.501187f : 0.0f, 1e-5f) << "send " << send;
    }

    // And a later change of that parameter reaches the ramp at its new place.
    setDb (*layer.sendParameters[3], 0.0f);
    // Preparing again makes the new 0 dB level apply from sample 0, so the first sample can be
    // checked without waiting for a ramp. The ones written to the layer's buffer earlier are still
    // the input.
    prepare (processor, rate, block);
    layer.beginMixBlock (block);
    bus.clear();
    layer.addSendToBus (3, bus, block);
    EXPECT_FLOAT_EQ (bus.getSample (0, 0), 1.0f);
}
