// Plexa.vst3 activated as hosts activate it: the first block after
// prepareToPlay plays the MIDI it carries through every layer graph and
// ComboBox graph, offline as in real time and with every core busy, and a
// state restored before or after preparing, between blocks or around a
// re-activation plays the same; prepared again at another rate, its layers'
// effects play as a new instance's.
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"
#include "platform/ProcessCores.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <functional>
#include <thread>

using namespace PlexaVst3;

namespace
{
constexpr int notePosition = 100;

// A busy loop on every core the process may use for the object's life, as a
// host's other work (or other programs) gives.
struct BusyCores
{
    BusyCores()
    {
        for (int i = 0; i < ProcessCores::getNumUsable(); ++i)
            threads.emplace_back ([this]
                                  {
                                      volatile unsigned spin = 0;

                                      while (! stop.load (std::memory_order_relaxed))
                                          spin = spin + 1; });
    }

    ~BusyCores()
    {
        stop.store (true);

        for (auto& thread : threads)
            thread.join();
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Runs call on a thread of its own while this thread, the host's message
// thread, runs its loop (the framework's hosting takes the message-manager
// lock around a plug-in's state calls).
void onAnotherThread (const std::function<void()>& call)
{
    std::atomic<bool> returned{false};
    std::thread thread ([&]
                        {
                            call();
                            returned.store (true); });
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return returned.load(); },
                                      20000));
    thread.join();
}

double rmsAfterOnset (const juce::AudioBuffer<float>& out, int channel)
{
    return TestAudio::rms (out.getReadPointer (channel, blockSize), out.getNumSamples() - blockSize);
}

// A ComboBox graph in which a Sine Wave Synth plays the graph's MIDI into
// its audio output, as the ComboBox stores it.
constexpr const char* sineComboBoxGraph = R"(
<FILTERGRAPH>
  <FILTER uid="1" x="0.3" y="0.1" displayName="MIDI Input">
    <PLUGIN name="MIDI Input" format="Internal" category="I/O devices" manufacturer="JUCE" version="1.0"
            file="" uniqueId="a9e4f9eb" isInstrument="0" numInputs="0" numOutputs="0" uid="a9e4f9eb"/>
  </FILTER>
  <FILTER uid="2" x="0.7" y="0.9" displayName="Audio Output">
    <PLUGIN name="Audio Output" format="Internal" category="I/O devices" manufacturer="JUCE" version="1.0"
            file="" uniqueId="724248cb" isInstrument="0" numInputs="2" numOutputs="0" uid="724248cb"/>
  </FILTER>
  <FILTER uid="3" x="0.5" y="0.5" displayName="Sine Wave Synth 1">
    <PLUGIN name="Sine Wave Synth" format="Built-In" category="Synth" manufacturer="Built-In" version="1.10.2"
            file="Sine Wave Synth:" uniqueId="16fd76a8" isInstrument="1" numInputs="0" numOutputs="2" uid="0"/>
  </FILTER>
  <CONNECTION srcFilter="1" srcChannel="4096" dstFilter="3" dstChannel="4096"/>
  <CONNECTION srcFilter="3" srcChannel="0" dstFilter="2" dstChannel="0"/>
  <CONNECTION srcFilter="3" srcChannel="1" dstFilter="2" dstChannel="1"/>
</FILTERGRAPH>)";

// The default patch an octave up, its instrument layer to the left, and a
// second instrument layer to the right whose instrument is a ComboBox
// playing the graph above.
std::unique_ptr<juce::XmlElement> makeComboBoxPatch (const juce::XmlElement& defaultPatch)
{
    auto patch = std::make_unique<juce::XmlElement> (defaultPatch);
    auto* sineLayer = patch->getChildByName ("Layer");

    if (sineLayer == nullptr)
        return nullptr;

    auto* comboLayer = addCopyAfter (*patch, *sineLayer);

    sineLayer->setAttribute ("panPos", 0.0);
    comboLayer->setAttribute ("panPos", 1.0);

    for (auto* layer : {sineLayer, comboLayer})
        layer->setAttribute ("keyOffset", 12);

    auto* instrument = comboLayer->getChildByName ("Instrument");
    auto* plugin = instrument != nullptr ? instrument->getChildByName ("PLUGIN") : nullptr;

    if (plugin == nullptr)
        return nullptr;

    plugin->setAttribute ("name", "ComboBox");
    plugin->setAttribute ("file", "ComboBox:");
    plugin->setAttribute ("uniqueId", "df5b257d");
    plugin->setAttribute ("numInputs", 2);

    juce::MemoryBlock graphState;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (sineComboBoxGraph), graphState);
    instrument->setAttribute ("stateInformation", graphState.toBase64Encoding());
    return patch;
}

// Gives the instance the patch above.
void loadComboBoxPatch (juce::AudioPluginInstance& instance)
{
    auto defaultPatch = readPatchState (instance);
    ASSERT_NE (defaultPatch, nullptr);
    auto patch = makeComboBoxPatch (*defaultPatch);
    ASSERT_NE (patch, nullptr);
    writePatchState (instance, *patch);
}

// The default patch with its instrument layer panned hard left; with a knob,
// knob 1 stands at 0.5 and drives the layer's level through a link.
std::unique_ptr<juce::XmlElement> makeLeftPatch (const juce::XmlElement& defaultPatch, bool withKnob)
{
    auto patch = std::make_unique<juce::XmlElement> (defaultPatch);

    if (auto* layer = patch->getChildByName ("Layer"))
        layer->setAttribute ("panPos", 0.0);

    if (withKnob)
    {
        for (auto* macro : patch->getChildWithTagNameIterator ("MacroParameter"))
            if (macro->getIntAttribute ("index", -1) == 0)
                macro->setAttribute ("value", 0.5);

        EXPECT_TRUE (addKnobLink (*patch, 0, "inst/1/mixLevel"));
    }

    return patch;
}

// The patch's first layer with these built-in effects as its audio inserts,
// in this order.
void giveInserts (juce::AudioPluginInstance& instance, std::initializer_list<const char*> effects)
{
    auto patch = readPatchState (instance);
    ASSERT_NE (patch, nullptr);
    auto* layer = patch->getChildByName ("Layer");
    ASSERT_NE (layer, nullptr);
    auto* inserts = layer->getChildByName ("AudioInserts");

    if (inserts == nullptr)
        inserts = layer->createNewChildElement ("AudioInserts");

    inserts->deleteAllChildElements();

    for (const juce::String name : effects)
    {
        juce::PluginDescription description;
        description.name = description.descriptiveName = name;
        description.pluginFormatName = description.manufacturerName = "Built-In";
        description.fileOrIdentifier = name + ":";
        description.uniqueId = name.hashCode();
        description.numInputChannels = description.numOutputChannels = 2;
        description.category = "Effect";
        inserts->createNewChildElement ("InsertEffect")->addChildElement (description.createXml().release());
    }

    writePatchState (instance, *patch);
}

// Blocks of the chord C E G C from the first one on, at rate.
juce::AudioBuffer<float> playChord (juce::AudioPluginInstance& instance, double rate)
{
    const auto numBlocks = (int) (rate * 0.3) / blockSize;
    juce::AudioBuffer<float> out (2, numBlocks * blockSize), block (2, blockSize);
    juce::MidiBuffer midi;

    for (auto note : {60, 64, 67, 72})
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        instance.processBlock (block, midi);
        midi.clear();

        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
    }

    return out;
}
} // namespace

TEST (Vst3Activation, ANoteInTheFirstBlockAfterPrepareSoundsFromItsSampleWhileEveryCoreIsBusy)
{
    const BusyCores busy;

    for (auto offline : {false, true})
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        instance->setNonRealtime (offline);

        // A patch restored, prepared and rendered straight away, as a
        // command-line renderer does: an octave up, so it is the restored
        // patch that plays.
        ASSERT_NO_FATAL_FAILURE (loadComboBoxPatch (*instance));
        prepare (*instance);

        const auto out = renderNotes (*instance, {69}, 8, notePosition);

        // The second layer's instrument is the ComboBox with its graph.
        auto loaded = readPatchState (*instance);
        ASSERT_NE (loaded, nullptr);
        auto* comboInstrument = loaded->getChildElement (3)->getChildByName ("Instrument");
        ASSERT_NE (comboInstrument, nullptr);
        EXPECT_EQ (comboInstrument->getChildByName ("PLUGIN")->getStringAttribute ("name"), "ComboBox");
        juce::MemoryBlock graphState;
        ASSERT_TRUE (graphState.fromBase64Encoding (comboInstrument->getStringAttribute ("stateInformation")));
        auto graph = juce::AudioProcessor::getXmlFromBinary (graphState.getData(), (int) graphState.getSize());
        ASSERT_NE (graph, nullptr);
        EXPECT_EQ (graph->getNumChildElements(), 6) << graph->toString();

        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE (channel == 0 ? "the layer's own synth" : "the ComboBox's synth");
            EXPECT_EQ (onsetOf (out, channel), notePosition);
            EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (channel, blockSize), 7 * blockSize, sampleRate), 880.0, 1.0);
        }

        instance->releaseResources();
    }
}

TEST (Vst3Activation, EveryOrderOfStateAndActivationPlaysTheSame)
{
    auto reference = create();
    ASSERT_NE (reference, nullptr);
    auto defaultPatch = readPatchState (*reference);
    ASSERT_NE (defaultPatch, nullptr);

    // The patch at full level, for the level the knob sets.
    writePatchState (*reference, *makeLeftPatch (*defaultPatch, false));
    prepare (*reference);
    const auto fullLevel = rmsAfterOnset (renderNotes (*reference, {69}, 8, notePosition), 0);
    ASSERT_GT (fullLevel, 0.01);

    const auto patch = makeLeftPatch (*defaultPatch, true);
    using Instance = juce::AudioPluginInstance;

    struct Order
    {
        const char* name;
        std::function<juce::AudioBuffer<float> (Instance&)> play;
    };

    const Order orders[] = {
        {"state, then prepare", [&] (Instance& i)
         {
             writePatchState (i, *patch);
             prepare (i);
             return renderNotes (i, {69}, 8, notePosition);
         }},
        {"state on another thread, then prepare", [&] (Instance& i)
         {
             onAnotherThread ([&]
                              { writePatchState (i, *patch); });
             prepare (i);
             return renderNotes (i, {69}, 8, notePosition);
         }},
        {"prepare, then state", [&] (Instance& i)
         {
             prepare (i);
             writePatchState (i, *patch);
             return renderNotes (i, {69}, 8, notePosition);
         }},
        {"state between blocks, off the audio thread", [&] (Instance& i)
         {
             prepare (i);
             onAnotherThread ([&]
                              { renderNotes (i, {}, 8); });
             writePatchState (i, *patch);
             juce::AudioBuffer<float> out;
             onAnotherThread ([&]
                              { out = renderNotes (i, {69}, 8, notePosition); });
             return out;
         }},
        {"state, blocks, then re-activation", [&] (Instance& i)
         {
             prepare (i);
             writePatchState (i, *patch);
             renderNotes (i, {}, 8);
             i.releaseResources();
             prepare (i);
             return renderNotes (i, {69}, 8, notePosition);
         }},
    };

    // Knob 1 at 0.5 puts the layer at -15 dB (its level spans -40 to +10 dB).
    const auto knobLevel = fullLevel * std::pow (10.0, -15.0 / 20.0);

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.name);
        auto instance = create();
        ASSERT_NE (instance, nullptr);

        const auto out = order.play (*instance);
        EXPECT_EQ (onsetOf (out, 0), notePosition);
        EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0, blockSize), 7 * blockSize, sampleRate), 440.0, 1.0);
        EXPECT_NEAR (rmsAfterOnset (out, 0), knobLevel, knobLevel * 0.01);
        EXPECT_EQ (out.getMagnitude (1, 0, out.getNumSamples()), 0.0f) << "the layer is panned hard left";

        instance->releaseResources();
    }
}

TEST (Vst3Activation, TheFirstBlockAfterARestartHoldsNothingOfTheSoundBefore)
{
    // A note released in the block before the host stops still rings in the
    // block after it; a re-activation, or processing switched off and on
    // again (the component's reset), starts from silence, and a note in that
    // first block sounds from its sample.
    auto control = create();
    ASSERT_NE (control, nullptr);
    prepare (*control);
    renderNotes (*control, {69}, 8);
    ASSERT_GT (renderNotes (*control, {}, 1).getMagnitude (0, 0, blockSize), 1.0e-4f) << "the note has a tail";
    control->releaseResources();

    const auto reactivate = [] (juce::AudioPluginInstance& instance)
    {
        instance.releaseResources();
        prepare (instance);
    };

    // As a host pauses a running plug-in: on its audio thread, the
    // component staying active.
    const auto switchProcessing = [] (juce::AudioPluginInstance& instance)
    {
        auto* component = static_cast<Steinberg::Vst::IComponent*> (instance.getPlatformSpecificData());
        ASSERT_NE (component, nullptr);
        void* queried = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, &queried), Steinberg::kResultOk);
        auto* processor = static_cast<Steinberg::Vst::IAudioProcessor*> (queried);
        EXPECT_EQ (processor->setProcessing (false), Steinberg::kResultTrue);
        EXPECT_EQ (processor->setProcessing (true), Steinberg::kResultTrue);
        processor->release();
    };

    const struct
    {
        const char* name;
        std::function<void (juce::AudioPluginInstance&)> restart;
    } restarts[] = {{"released and prepared again", reactivate},
                    {"processing switched off and on", switchProcessing}};

    for (const auto& restart : restarts)
    {
        for (auto comboBox : {false, true})
        {
            SCOPED_TRACE (juce::String (restart.name) + (comboBox ? ", a ComboBox layer" : ", the default patch"));
            auto instance = create();
            ASSERT_NE (instance, nullptr);

            if (comboBox)
                ASSERT_NO_FATAL_FAILURE (loadComboBoxPatch (*instance));

            prepare (*instance);
            renderNotes (*instance, {69}, 8);
            restart.restart (*instance);

            const auto first = renderNotes (*instance, {}, 1);
            EXPECT_EQ (first.getMagnitude (0, 0, blockSize), 0.0f);
            EXPECT_EQ (first.getMagnitude (1, 0, blockSize), 0.0f);

            // A note held when the host stops ends there.
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);

            for (int b = 0; b < 4; ++b)
            {
                block.clear();
                instance->processBlock (block, midi);
                midi.clear();
            }

            restart.restart (*instance);
            const auto afterHeld = renderNotes (*instance, {69}, 8, notePosition);

            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_EQ (onsetOf (afterHeld, channel), notePosition) << "channel " << channel;
                EXPECT_EQ (afterHeld.getMagnitude (channel, 0, notePosition), 0.0f) << "channel " << channel;
            }

            instance->releaseResources();
        }
    }
}

TEST (Vst3Activation, AnotherRateGivenAsHostsGiveItPlaysAsANewInstance)
{
    // Built-in effects inserted in a layer, a modulated delay among them,
    // played at one rate and prepared at another: released first or not,
    // the patch given before the first preparation or while prepared. From
    // there the chord plays as a new instance prepared at that rate plays it,
    // sample for sample. (Not Vodu Rever: it follows the song position of
    // the engine's own clock, which the chord starts and a new preparation
    // leaves where it was.)
    const struct
    {
        std::initializer_list<const char*> effects;
        double from, to;
    } chains[] = {{{"Vidir Avuvuv"}, 44100.0, 22050.0},
                  {{"ZeradaZid", "Vidir Avuvuv"}, 44100.0, 48000.0},
                  {{"Dudir Adiru", "Vidir Avuvuv", "ZeVove"}, 96000.0, 48000.0}};

    for (const auto& chain : chains)
    {
        auto fresh = create();
        ASSERT_NE (fresh, nullptr);
        ASSERT_NO_FATAL_FAILURE (giveInserts (*fresh, chain.effects));
        fresh->prepareToPlay (chain.to, blockSize);
        const auto expected = playChord (*fresh, chain.to);
        fresh->releaseResources();

        for (auto patchWhilePrepared : {false, true})
            for (auto released : {false, true})
            {
                SCOPED_TRACE (juce::String (*chain.effects.begin()) + ", " + juce::String (chain.effects.size()) + " effects, " + juce::String (chain.from) + " Hz then "
                              + juce::String (chain.to) + " Hz" + (patchWhilePrepared ? ", the patch given while prepared" : "") + (released ? ", released" : ""));
                auto used = create();
                ASSERT_NE (used, nullptr);

                if (! patchWhilePrepared)
                    ASSERT_NO_FATAL_FAILURE (giveInserts (*used, chain.effects));

                used->prepareToPlay (chain.from, blockSize);

                if (patchWhilePrepared)
                    ASSERT_NO_FATAL_FAILURE (giveInserts (*used, chain.effects));

                playChord (*used, chain.from);

                if (released)
                    used->releaseResources();

                // The framework's hosting deactivates a prepared plug-in
                // before it sets up the new rate.
                used->prepareToPlay (chain.to, blockSize);
                const auto again = playChord (*used, chain.to);
                used->releaseResources();

                auto first = -1;

                for (int i = 0; i < again.getNumSamples() && first < 0; ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        first = first < 0 && again.getSample (channel, i) != expected.getSample (channel, i) ? i : first;

                EXPECT_LT (first, 0) << "differs from sample " << first << " (" << first * 1000.0 / chain.to << " ms)";
                EXPECT_GT (expected.getRMSLevel (0, 0, expected.getNumSamples()), 1.0e-3f) << "the chord sounds";
            }
    }
}
