#include "LayerTestPlugins.h"
#include "ProcessorTestSupport.h"

#include "builtins/BuiltinTestSupport.h"
#include "builtins/ComboBoxTestSupport.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "builtins/framework/SampleDelay.h"
#include "builtins/framework/SineWaveSynth.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "core/UserSettings.h"
#include "engine/EngineRoot.h"
#include "platform/LockedFolder.h"
#include "presets/ContentPackage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// The default instrument on its own, with the same notes: what the default
// patch must reproduce at unity level and centre pan.
juce::AudioBuffer<float> renderSineDirectly (const juce::MidiBuffer& midi, int numSamples)
{
    SineWaveSynth synth (SineWaveSynth::getDescription());
    BuiltinTestSupport::prepare (synth, rate, block);

    juce::AudioBuffer<float> output (2, numSamples);
    output.clear();
    BuiltinTestSupport::renderInBlocks (synth, output, midi, block);
    return output;
}
} // namespace

TEST (ProcessorConstruction, DefaultPatchHasAnInstrumentLayerAndTheMasterLayer)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    ASSERT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    ASSERT_EQ (processor.getLayers().getAudioFxLayers().size(), 1);
    EXPECT_EQ (processor.getLayers().getMidiLayers().size(), 0);

    auto* instrument = processor.getLayers().getInstrumentLayers()[0];
    auto* master = processor.getLayers().getAudioFxLayers()[0];
    EXPECT_EQ (instrument->name, "INST 1");
    EXPECT_EQ (master->name, "MASTER EFFECTS");
    EXPECT_FALSE (instrument->suspended.load());
    EXPECT_FALSE (master->suspended.load());
    EXPECT_EQ (master->outputBusIndex.load(), 0);
    EXPECT_EQ (instrument->outputBusIndex.load(), -1);
    ASSERT_NE (instrument->getMainPlugin(), nullptr);
    EXPECT_EQ (instrument->getMainPlugin()->getName(), "Sine Wave Synth");
    EXPECT_FALSE (processor.isMuted());
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getDescription().name, "Plexa");
}

TEST (ProcessorConstruction, ModesDecidePluginFlagsAndMasterEffects)
{
    struct Case
    {
        PlexaProcessor::Mode mode;
        bool isPlugin, isEmbedded, masterEffectsDisabled;
    };

    const Case cases[] = {
        {PlexaProcessor::Mode::standalone, false, false, false},
        {PlexaProcessor::Mode::plugin, true, false, false},
        {PlexaProcessor::Mode::embedded, true, true, true},
    };

    for (const auto& c : cases)
    {
        PlexaProcessor processor (c.mode);
        EXPECT_EQ (processor.isPluginInstance(), c.isPlugin);
        EXPECT_EQ (processor.isEmbeddedInstance(), c.isEmbedded);
        EXPECT_EQ (processor.getLayerCommands().areMasterEffectsDisabled(), c.masterEffectsDisabled);
    }

    // A test binary has no application object, so it is a plug-in process.
    PlexaProcessor notEmbedded (false);
    EXPECT_TRUE (notEmbedded.isPluginInstance());
    EXPECT_FALSE (notEmbedded.isEmbeddedInstance());

    PlexaProcessor embedded;
    EXPECT_TRUE (embedded.isEmbeddedInstance());
    EXPECT_TRUE (embedded.getLayerCommands().areMasterEffectsDisabled());
}

TEST (ProcessorConstruction, OnlyNoInputAndOneStereoOutputIsSupported)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    juce::AudioProcessor::BusesLayout stereoOut;
    stereoOut.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.isBusesLayoutSupported (stereoOut));

    auto withInput = stereoOut;
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (withInput));

    juce::AudioProcessor::BusesLayout monoOut;
    monoOut.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (processor.isBusesLayoutSupported (monoOut));

    auto twoOutputs = stereoOut;
    twoOutputs.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_FALSE (processor.isBusesLayoutSupported (twoOutputs));
}

TEST (ProcessorConstruction, StandaloneMasterVolumeStartsFromTheAttenuationSetting)
{
    struct Case
    {
        double attenuationDb;
        float expectedGain;
    };

    // +40 dB is limited to the top of the range, +6 dB.
    const Case cases[] = {{0.0, 1.0f}, {-24.0, 0.0630957f}, {40.0, 1.9952623f}};

    for (const auto& c : cases)
    {
        juce::SharedResourcePointer<UserSettings> settings;
        settings->setAttenuationDb (c.attenuationDb);

        PlexaProcessor processor (PlexaProcessor::Mode::standalone);
        prepare (processor, rate, block);

        PlexaProcessor reference (PlexaProcessor::Mode::plugin);
        prepare (reference, rate, block);

        auto midi = notesOn ({69});
        auto out = render (processor, 4800, block, midi);
        auto ref = render (reference, 4800, block, midi);

        EXPECT_NEAR (TestAudio::rms (out.getReadPointer (0), 4800) / TestAudio::rms (ref.getReadPointer (0), 4800), c.expectedGain, 1e-4)
            << "attenuationDb " << c.attenuationDb;

        settings->setAttenuationDb (0.0);
    }
}

TEST (ProcessorBlock, DefaultPatchPlaysNote69AsTheSineSynthAtUnityAndCentre)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    const int numSamples = 9600;
    auto midi = notesOn ({69}, 100);
    auto out = render (processor, numSamples, block, midi);
    auto direct = renderSineDirectly (midi, numSamples);

    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0), numSamples, rate), 440.0, 0.5);

    // Linear pan law at the centre is unity on both sides; every level is
    // 0 dB: the layer must come out exactly as the synth made it.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (out.getSample (channel, i), direct.getSample (channel, i), 1e-6f) << "channel " << channel << " sample " << i;

    EXPECT_GT (TestAudio::peak (out.getReadPointer (0), numSamples), 0.05f);
    EXPECT_GT (processor.getRenderMeters().getMasterMeterGain (false), 0.05f);
    EXPECT_GT (processor.getRenderMeters().getCpuLoad(), 0.0);
}

// Blocks longer than the prepared size (which the layers' buffers hold)
// render as blocks of the prepared size do, in pieces of that size: the
// same samples, the notes where they were played.
TEST (ProcessorBlock, BlocksLongerThanPreparedRenderAsPreparedSizeBlocksDo)
{
    const int numSamples = 8192;
    auto midi = notesOn ({69}, 100, 1, 1000);
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), 6000);

    PlexaProcessor reference (PlexaProcessor::Mode::plugin);
    prepare (reference, rate, block);
    const auto expected = render (reference, numSamples, block, midi);
    ASSERT_EQ (TestAudio::firstSampleAbove (expected.getReadPointer (1), numSamples, 0.0f), 1001);

    for (const auto longer : {2 * block, 8 * block, 4096})
    {
        SCOPED_TRACE (longer);
        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        prepare (processor, rate, block);
        const auto out = render (processor, numSamples, longer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (out.getSample (channel, i), expected.getSample (channel, i), 1e-6f) << "channel " << channel << " sample " << i;
    }
}

TEST (ProcessorBlock, PanLawsScaleTheCentredLayer)
{
    struct Case
    {
        int law;
        float gain;
    };

    const Case cases[] = {{PanLaw::linear, 1.0f}, {PanLaw::sineCosine, 1.41421f}, {PanLaw::squareRoot, 1.18921f}};

    for (const auto& c : cases)
    {
        EngineRoot root;
        PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
        prepare (processor, rate, block);
        root.getPanLaw().setTypeIndex (c.law);

        auto midi = notesOn ({69});
        auto out = render (processor, 4800, block, midi);
        auto direct = renderSineDirectly (midi, 4800);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (TestAudio::rms (out.getReadPointer (channel), 4800) / TestAudio::rms (direct.getReadPointer (channel), 4800), c.gain, 2e-3)
                << "law " << c.law << " channel " << channel;
    }
}

// The pan law is the engines' root's, which starts from the setting and
// follows it; two roots in one process mix by their own.
TEST (ProcessorBlock, TheRootsPanLawFollowsTheSetting)
{
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    settings->setPanLawTypeIndex (PanLaw::sineCosine);

    EngineRoot root;
    PlexaProcessor processor (root, PlexaProcessor::Mode::plugin);
    EXPECT_EQ (processor.getRoot().getPanLaw().getTypeIndex(), PanLaw::sineCosine);

    settings->setPanLawTypeIndex (PanLaw::squareRoot);
    EXPECT_EQ (root.getPanLaw().getTypeIndex(), PanLaw::squareRoot);

    EngineRoot other;
    other.getPanLaw().setTypeIndex (PanLaw::linear);
    EXPECT_EQ (root.getPanLaw().getTypeIndex(), PanLaw::squareRoot);

    settings->setPanLawTypeIndex (PanLaw::linear);
}

// A start removes the staging folders that installs stopped by a crash or a
// kill left in the data folder, which nothing else would ever remove, and
// leaves the data folder's own folders alone, those named like staging
// folders too.
TEST (EngineRoots, AStartRemovesTheStagingFoldersOfUnfinishedInstalls)
{
    ScopedTestFolders folders;
    const auto data = folders.getDataFolder();
    data.getChildFile ("Libraries/Mine/Patches").createDirectory();
    data.getChildFile (".plexa-install-mine/keep.txt").create();

    // An install's staging folder, in a process that dies with it.
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        LockedFolder staging (data, ContentPackage::stagingFolderPrefix);
        staging.getFile().getChildFile ("Libraries/A/Patches/half.plexa").create();
        _exit (staging.isValid() ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    ASSERT_EQ (data.findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 2);

    juce::SharedResourcePointer<UserSettings> settings;
    ASSERT_EQ (juce::File (settings->getDataDirectoryPath()), data);

    {
        EngineRoot root;
    }

    EXPECT_EQ (data.findChildFiles (juce::File::findDirectories, false, ".plexa-install*").size(), 1);
    EXPECT_TRUE (data.getChildFile (".plexa-install-mine/keep.txt").existsAsFile());
    EXPECT_TRUE (data.getChildFile ("Libraries/Mine/Patches").isDirectory());
}

// Two engines with two roots in one process: each tells and asks the user
// through its own root's UI services, never the other's nor the process's,
// and makes its built-ins (its embedded engines too) from its own catalogue.
TEST (EngineRoots, TwoProcessorsWithTwoRootsShareNeitherUiServicesNorCatalogue)
{
    ScopedTestFolders folders;
    ScriptedUiServices processUi;
    const UiServices::ScopedInstall installed (processUi);

    ScriptedUiServices uiA, uiB;
    EngineRoot rootA (uiA), rootB (uiB);
    PlexaProcessor a (rootA, PlexaProcessor::Mode::plugin), b (rootB, PlexaProcessor::Mode::plugin);

    // An alert of each engine's layer commands.
    a.getLayerCommands().showLayerLimitAlert (3);
    EXPECT_EQ (uiA.titles(), juce::StringArray ("Layer limit reached"));
    EXPECT_TRUE (uiB.titles().isEmpty());

    // The clipboard of each: a macro copied in one engine is not there to
    // paste in the other, which says so in its own.
    uiA.clipboard = uiB.clipboard = {};
    a.getMacroKnobs().copyMacroToClipboard (0);
    EXPECT_TRUE (uiA.clipboard.contains ("Macro"));
    b.getMacroKnobs().pasteMacroFromClipboard (0, false);
    EXPECT_EQ (uiB.titles(), juce::StringArray ("Invalid format"));
    EXPECT_EQ (uiA.titles(), juce::StringArray ("Layer limit reached"));

    // Menus: the add-effect menu of a layer of B is shown by B's services.
    b.getLayerPlugins().showAudioEffectMenu (*b.getLayers().getInstrumentLayers()[0], {});
    EXPECT_EQ (uiB.shown.back().kind, "menu");
    EXPECT_EQ (uiA.shown.size(), 1u);

    // A failed save is reported where its engine's user is.
    EXPECT_FALSE (a.getPatchFiles().savePatchStateToFile (juce::File ("/proc/Plexa two roots.plexa")));
    EXPECT_EQ (uiA.titles(), juce::StringArray ({"Layer limit reached", "Unable to save patch"}));
    EXPECT_EQ (uiB.shown.size(), 2u);

    EXPECT_TRUE (processUi.shown.empty()) << processUi.titles().joinIntoString (", ");

    // Each root's catalogue is its own; an embedded engine made from it is
    // that root's, and tells the user through it.
    EXPECT_NE (&a.getRoot().getCatalogue(), &b.getRoot().getCatalogue());
    EXPECT_NE (&a.getRoot().getBuiltinFormat(), &b.getRoot().getBuiltinFormat());

    for (auto* root : {&rootA, &rootB})
    {
        auto instance = root->getBuiltinFormat().createInstanceByName ("Plexa");
        auto* embedded = dynamic_cast<PlexaProcessor*> (instance.get());
        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (&embedded->getRoot(), root);
        embedded->getLayerCommands().showLayerLimitAlert (5);
    }

    EXPECT_EQ (uiA.titles()[uiA.titles().size() - 1], "Layer limit reached");
    EXPECT_EQ (uiB.titles()[uiB.titles().size() - 1], "Layer limit reached");

    // The process's plug-in manager was handed B's built-ins last; still
    // each engine's layers get built-ins (the embedded engine among them)
    // from its own root.
    for (auto* processor : {&a, &b})
    {
        auto instance = processor->getLayerPlugins().loadPlugin (PlexaProcessor::getDescription(), 0, 2, nullptr);
        auto* embedded = dynamic_cast<PlexaProcessor*> (instance.get());
        ASSERT_NE (embedded, nullptr);
        EXPECT_EQ (&embedded->getRoot(), &processor->getRoot());
    }

    juce::MemoryBlock patch;
    b.getStateInformation (patch);
    ASSERT_TRUE (a.getPatchFiles().loadPatchIntoNewLayer (patch, false, "From B", {}));
    auto* intoA = dynamic_cast<PlexaProcessor*> (a.getLayers().getInstrumentLayers().getLast()->getMainPlugin());
    ASSERT_NE (intoA, nullptr);
    EXPECT_EQ (&intoA->getRoot(), &rootA);

    // So do the nodes a ComboBox in one of A's layers makes, added or read
    // from the graph's XML.
    auto comboBox = a.getLayerPlugins().loadPlugin (ComboBoxProcessor::getDescription(), 2, 2, nullptr);
    ASSERT_NE (dynamic_cast<ComboBoxProcessor*> (comboBox.get()), nullptr);
    auto& graph = dynamic_cast<ComboBoxProcessor&> (*comboBox).getPluginGraph();
    graph.addPluginAsync (PlexaProcessor::getDescription(), {0.5, 0.5});

    auto engineInGraph = [&graph]() -> PlexaProcessor*
    {
        auto node = graph.findNodeByProcessorName ("Plexa");
        return node != nullptr ? dynamic_cast<PlexaProcessor*> (node->getProcessor()) : nullptr;
    };

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return engineInGraph() != nullptr; },
                                      10000));
    EXPECT_EQ (&engineInGraph()->getRoot(), &rootA);

    const auto graphXml = graph.createXml();
    ASSERT_NE (graphXml, nullptr);
    graph.newDocument();
    ASSERT_EQ (engineInGraph(), nullptr);
    graph.restoreFromXml (*graphXml);
    ASSERT_NE (engineInGraph(), nullptr);
    EXPECT_EQ (&engineInGraph()->getRoot(), &rootA);

    EXPECT_TRUE (processUi.shown.empty()) << processUi.titles().joinIntoString (", ");
}

TEST (ProcessorBlock, MuteFadesThePlayingOutputOutAndUnmuteFadesItIn)
{
    // A host renders on its own thread while the message thread mutes (as an
    // INIT does) and unmutes: the sound must go down and come back over a
    // block each, never jump.
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    constexpr int numBlocks = 120;
    juce::AudioBuffer<float> recording (1, numBlocks * block);
    recording.clear();
    std::atomic<int> rendered{0};

    std::thread host ([&]
                      {
                          juce::AudioBuffer<float> buffer (2, block);
                          juce::MidiBuffer midi;

                          for (int b = 0; b < numBlocks; ++b)
                          {
                              midi.clear();

                              if (b == 0)
                                  midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

                              buffer.clear();
                              processor.processBlock (buffer, midi);
                              recording.copyFrom (0, b * block, buffer, 0, 0, block);
                              rendered.store (b + 1);
                              juce::Thread::sleep (2);
                          } });

    auto waitForBlocks = [&] (int n)
    {
        while (rendered.load() < n)
            juce::Thread::sleep (1);
    };

    waitForBlocks (20);
    processor.setMuted (true);
    const auto mutedAfter = rendered.load();
    EXPECT_TRUE (processor.isMuted());
    waitForBlocks (mutedAfter + 20);
    processor.setMuted (false);
    host.join();

    const auto* samples = recording.getReadPointer (0);
    const auto peakBefore = recording.getMagnitude (0, 10 * block, 10 * block);
    ASSERT_GT (peakBefore, 0.05f);

    // The largest step a 440 Hz sine of that peak takes between samples; a
    // cut to silence (or a jump back) would take up to the peak itself.
    const auto sineStep = peakBefore * juce::MathConstants<float>::twoPi * 440.0f / (float) rate;

    for (int i = 1; i < recording.getNumSamples(); ++i)
        ASSERT_LT (std::abs (samples[i] - samples[i - 1]), sineStep * 1.1f) << "sample " << i;

    // Silent blocks between the fade-out and the fade-in, and sound again
    // at the end.
    auto firstSilent = -1, lastSilent = -1;

    for (int b = 20; b < numBlocks; ++b)
    {
        if (recording.getMagnitude (0, b * block, block) == 0.0f)
        {
            if (firstSilent < 0)
                firstSilent = b;

            lastSilent = b;
        }
    }

    ASSERT_GE (firstSilent, 21);
    EXPECT_LE (firstSilent, mutedAfter + 1);
    EXPECT_GE (lastSilent - firstSilent, 10);
    EXPECT_GT (recording.getMagnitude (0, (numBlocks - 5) * block, 5 * block), 0.9f * peakBefore);

    // The fade-out block starts at the level of the one before and ends at
    // silence.
    const auto fade = firstSilent - 1;
    EXPECT_GT (recording.getMagnitude (0, fade * block, block / 8), 0.5f * peakBefore);
    EXPECT_LT (recording.getMagnitude (0, fade * block + block - block / 8, block / 8), 0.15f * peakBefore);
}

TEST (ProcessorBlock, MutingWithoutAnyoneRenderingIsImmediateAndSilent)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    render (processor, 4 * block, block, notesOn ({69}));

    // The blocks came on this thread, so nobody else renders a fade.
    processor.setMuted (true);
    EXPECT_TRUE (processor.isMuted());
    EXPECT_EQ (render (processor, 4 * block, block).getMagnitude (0, 4 * block), 0.0f);

    processor.setMuted (false);
    auto out = render (processor, 2400, block, notesOn ({69}));
    EXPECT_GT (out.getMagnitude (0, 2400), 0.05f);
}

TEST (ProcessorBlock, NoMidiLeavesTheProcessor)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    auto midi = notesOn ({60, 64, 67});
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (ProcessorBlock, GlobalTransposeShiftsEveryNote)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    prepare (processor, rate, block);
    processor.getMidiInput().setGlobalTranspose (12);

    auto out = render (processor, 9600, block, notesOn ({57}));
    EXPECT_NEAR (TestAudio::measureFrequency (out.getReadPointer (0), 9600, rate), 440.0, 0.5);
}

namespace
{
// A host play head the test moves.
struct FakeHostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};
} // namespace

TEST (ProcessorBlock, FollowsARunningHostAndReleasesNotesWhenItStops)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto probe = std::make_unique<ProbePlugin> (true);
    auto& probeRef = *probe;
    processor.getLayers().activate (*processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (probe), 1.0f, 0.5f));
    prepare (processor, rate, block);

    FakeHostPlayHead host;
    host.position.setBpm (97.0);
    host.position.setTimeSignature (juce::AudioPlayHead::TimeSignature{7, 8});
    host.position.setIsPlaying (true);
    host.position.setTimeInSamples (48000);
    processor.setPlayHead (&host);

    render (processor, block, block, notesOn ({60, 64}));
    EXPECT_TRUE (processor.getTransport().isPlaying());
    EXPECT_EQ (processor.getTransport().getTempo(), 97.0);
    auto position = processor.getTransport().playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getTimeInSamples(), 48000);
    EXPECT_EQ (position->getTimeSignature()->numerator, 7);
    EXPECT_EQ (probeRef.lastMidiEvents.load(), 2);

    // The host stops: the first block after it releases every sounding note
    // (16 sustain-offs and two note-offs reach the instrument), once.
    host.position.setIsPlaying (false);
    render (processor, block, block);
    EXPECT_FALSE (processor.getTransport().isPlaying());
    EXPECT_EQ (probeRef.lastMidiEvents.load(), 18);
    render (processor, block, block);
    EXPECT_EQ (probeRef.lastMidiEvents.load(), 0);

    // Stopped and following only a running host, the internal clock runs on
    // its own (started by hand: the default trigger mode would stop it again
    // at the end of a block in which no key is down).
    processor.getTransport().setTriggerMode (Transport::manualStartStop);
    processor.getTransport().setPlaying (true);
    auto before = *processor.getTransport().playHead.getPosition()->getTimeInSamples();
    render (processor, block, block);
    EXPECT_EQ (*processor.getTransport().playHead.getPosition()->getTimeInSamples(), before + block);

    processor.setPlayHead (nullptr);
}

TEST (ProcessorBlock, AlignmentDelaysHaveRoomBeforeTheAudioThreadAsksAndTheHostHearsFromTheMessageThread)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto& first = *processor.getLayers().getInstrumentLayers()[0];
    auto& second = *processor.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
    processor.getLayers().activate (second);
    auto& aux = *processor.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
    processor.getLayers().activate (aux);
    prepare (processor, rate, block);

    // Latent inserts arrive while the patch plays: the message thread makes
    // the delays' room as the chains change, before any block asks.
    second.addAudioInsert (std::make_unique<LayerTestPlugins::ArithmeticEffect> ("Latent", 1.0f, 0.0f, 3000), nullptr, true);
    aux.addAudioInsert (std::make_unique<LayerTestPlugins::ArithmeticEffect> ("Aux latent", 1.0f, 0.0f, 500), nullptr, true);

    EXPECT_GE (first.getAlignmentDelay()->getLeftCapacity(), 3000);
    EXPECT_GE (first.outputDelay.getLeftCapacity(), 500);
    EXPECT_GE (second.outputDelay.getRightCapacity(), 500);

    // The audio thread's check (about every 0.2 s of audio) finds the room:
    // the delays apply at once; only the latencies reported wait for the
    // message thread, the host's among them.
    std::thread audio ([&]
                       { render (processor, 9600 + 2 * block, block); });
    audio.join();

    EXPECT_EQ (first.getAlignmentDelay()->getLeftDelaySamples(), 3000);
    EXPECT_EQ (second.getAlignmentDelay()->getLeftDelaySamples(), 0);
    EXPECT_EQ (first.outputDelay.getLeftDelaySamples(), 500);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_EQ (first.getAlignmentDelay()->getLatencySamples(), 0);

    processor.getBroadcasters().audioThreadEvents.deliverPending();
    EXPECT_EQ (processor.getLatencySamples(), 3500);
    EXPECT_EQ (first.getAlignmentDelay()->getLatencySamples(), 3000);
    EXPECT_FALSE (first.getAlignmentDelay()->needsMessageThread());
    EXPECT_FALSE (first.outputDelay.needsMessageThread());
}

TEST (ProcessorBlock, LatencyOfTheSlowestInstrumentIsReportedAndTheOthersAligned)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    auto latent = std::make_unique<ProbePlugin> (true);
    latent->setLatencySamples (64);
    auto* latentLayer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (latent), 1.0f, 0.5f);
    processor.getLayers().activate (*latentLayer);
    prepare (processor, rate, block);

    // The check runs about every 0.2 s of audio.
    render (processor, 9600 + 2 * block, block);
    pumpMessages(); // longer delays get their room on the message thread
    render (processor, block, block);

    EXPECT_EQ (processor.getLatencySamples(), 64);
    EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->getAlignmentDelay()->getLeftDelaySamples(), 64);
    EXPECT_EQ (latentLayer->getAlignmentDelay()->getLeftDelaySamples(), 0);
    EXPECT_EQ (processor.getLayers().getInstrumentLayers()[0]->outputDelay.getLeftDelaySamples(), 0);
}

TEST (ProcessorBlock, TheFirstBlockAfterReleaseAndPrepareHoldsNothingOfTheLastActivation)
{
    using LayerTestPlugins::ArithmeticEffect;

    // Each patch still sounds in the block after a note released in the last
    // block: the synth's release, echoes, a reverb fed by a send, an
    // alignment delay, a ComboBox's own graph.
    struct Case
    {
        const char* name;
        std::function<void (PlexaProcessor&)> build;
    };

    const auto insert = [] (LayerProcessor& layer, const char* name)
    {
        ASSERT_TRUE (layer.addAudioInsert (layer.getServices().root.getBuiltinFormat().createInstanceByName (name), nullptr, false)) << name;
    };

    const Case cases[] = {
        {"the synth's release", [] (PlexaProcessor&) {}},
        {"a delay insert", [&] (PlexaProcessor& p)
         { insert (*p.getLayers().getInstrumentLayers()[0], "Dudir Adiru"); }},
        {"a reverb on an AUX layer", [&] (PlexaProcessor& p)
         {
             auto& aux = *p.getLayerCommands().createNewAudioFxLayer (1.0f, 0.5f);
             insert (aux, "Vodu Rever");
             p.getLayers().activate (aux);
             p.getLayers().getInstrumentLayers()[0]->sendParameters[1]->setValue (0.8f, true);
         }},
        {"an alignment delay behind a latent layer", [] (PlexaProcessor& p)
         {
             auto& latent = *p.getLayerCommands().createNewInstrumentLayerWithPlugin (nullptr, 1.0f, 0.5f);
             latent.addAudioInsert (std::make_unique<ArithmeticEffect> ("Latent", 1.0f, 0.0f, 3000), nullptr, true);
             p.getLayers().activate (latent);
         }},
        {"a ComboBox graph with a delay", [] (PlexaProcessor& p)
         {
             using namespace ComboBoxTestSupport;
             auto comboBox = createComboBox();
             auto& graph = comboBox->getPluginGraph();
             const auto synth = addBuiltin (graph, "Sine Wave Synth");
             const auto delay = addBuiltin (graph, "Dudir Adiru");
             ASSERT_TRUE (connectMidi (graph, ioNode (graph, "MIDI Input"), synth));
             ASSERT_TRUE (connectStereo (graph, synth, delay));
             ASSERT_TRUE (connectStereo (graph, delay, ioNode (graph, "Audio Output")));
             p.getLayers().activate (*p.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (comboBox), 1.0f, 0.5f));
         }},
    };

    // Long enough for the audio thread's latency check to set the alignment
    // delays; the note ends at the start of the last block.
    constexpr int numBlocks = 60;
    auto midi = notesOn ({69});
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), (numBlocks - 1) * block);

    // The synth's release alone (the first case), which every other case
    // adds its own tail to.
    auto synthTail = 0.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // What the next block would carry without a re-activation.
        PlexaProcessor control (PlexaProcessor::Mode::plugin);
        c.build (control);
        prepare (control, rate, block);
        render (control, numBlocks * block, block, midi);
        pumpMessages();
        const auto tail = render (control, block, block).getMagnitude (0, block);
        ASSERT_GT (tail, 1.0e-4f) << "the patch has a tail";

        if (&c == cases)
            synthTail = tail;
        else
            EXPECT_GT (tail, 1.2f * synthTail) << "a tail of its own";

        PlexaProcessor processor (PlexaProcessor::Mode::plugin);
        c.build (processor);
        prepare (processor, rate, block);
        render (processor, numBlocks * block, block, midi);
        pumpMessages();
        processor.releaseResources();
        prepare (processor, rate, block);

        const auto first = render (processor, block, block);
        EXPECT_EQ (first.getMagnitude (0, block), 0.0f) << "in either channel";

        // And the patch plays on as before.
        EXPECT_GT (render (processor, 8 * block, block, notesOn ({69})).getMagnitude (0, 8 * block), 0.05f);
    }
}

namespace
{
// Two engines, each with a root and settings of its own (set by configure
// before the roots are made), in fresh folders, with the process's UI
// services caught.
struct TwoRoots
{
    explicit TwoRoots (const std::function<void (UserSettings&, UserSettings&)>& configure)
        : configured ((configure (settingsA, settingsB), true))
    {
    }

    ScopedTestFolders folders;
    ScriptedUiServices processUi;
    const UiServices::ScopedInstall installed{processUi};
    UserSettings settingsA, settingsB;
    const bool configured;
    ScriptedUiServices uiA, uiB;
    EngineRoot rootA{settingsA, uiA}, rootB{settingsB, uiB};
    PlexaProcessor a{rootA, PlexaProcessor::Mode::plugin}, b{rootB, PlexaProcessor::Mode::plugin};
};
} // namespace

// Two engines with two roots, each root with settings of its own: every
// service and built-in of an engine follows its root's settings and tells
// the user through its root's services, whatever the other root holds or
// the process has installed. A built-in made without a root tells nobody's.
TEST (EngineRoots, TwoRootsWithTwoSettingsEachEngineFollowsAndAlertsThroughItsOwn)
{
    TwoRoots roots ([] (UserSettings& settingsA, UserSettings& settingsB)
                    {
                        settingsA.setDefaultTransportTriggerMode (1);
                        settingsB.setDefaultTransportTriggerMode (2);
                        settingsA.setAttenuationDb (-6.0);
                        settingsB.setAttenuationDb (-12.0);
                        settingsA.setMiddleCOctave (3);
                        settingsB.setMiddleCOctave (4);
                        settingsA.setPanLawTypeIndex (PanLaw::sineCosine);
                        settingsB.setPanLawTypeIndex (PanLaw::squareRoot); });
    auto &settingsA = roots.settingsA, &settingsB = roots.settingsB;
    auto &uiA = roots.uiA, &uiB = roots.uiB;
    auto &rootA = roots.rootA, &rootB = roots.rootB;
    auto &a = roots.a, &b = roots.b;

    struct Engine
    {
        PlexaProcessor& processor;
        UserSettings& settings;
        ScriptedUiServices& ui;
        int triggerMode, panLaw;
        float attenuationDb;
    };

    const Engine engines[] = {{a, settingsA, uiA, 1, PanLaw::sineCosine, -6.0f}, {b, settingsB, uiB, 2, PanLaw::squareRoot, -12.0f}};
    TemporaryFolder folder;
    const auto notChords = folder.write ("Not chords.rpc", "<other/>");

    for (const auto& engine : engines)
    {
        auto& processor = engine.processor;
        EXPECT_EQ (&processor.getRoot().getSettings(), &engine.settings);
        EXPECT_EQ (processor.getTransport().getTriggerMode(), engine.triggerMode);
        EXPECT_EQ (processor.getRoot().getPanLaw().getTypeIndex(), engine.panLaw);
        EXPECT_NEAR (processor.getMasterVolume().getDenormalisedValue(), engine.attenuationDb, 1e-3);

        // The engine's built-ins (its default instrument, one loaded into a
        // layer, one made by its root's catalogue) read its settings and
        // tell its user.
        auto* instrument = dynamic_cast<InternalPlugin*> (processor.getLayers().getInstrumentLayers()[0]->getMainPlugin());
        ASSERT_NE (instrument, nullptr);
        EXPECT_EQ (&instrument->getUserSettings(), &engine.settings);
        EXPECT_EQ (instrument->getUi(), &engine.ui);

        auto loaded = processor.getLayerPlugins().loadPlugin (DoraruroPlayer::getDescription(), 0, 0, nullptr);
        auto* chords = dynamic_cast<DoraruroPlayer*> (loaded.get());
        ASSERT_NE (chords, nullptr);
        EXPECT_EQ (chords->getUserSettings().getMiddleCOctave(), engine.settings.getMiddleCOctave());
        EXPECT_FALSE (chords->loadPresetFile (notChords));
        EXPECT_EQ (engine.ui.titles(), juce::StringArray ("Errors loading Doraruro RPC file"));

        auto made = processor.getRoot().getCatalogue().create<DoraruroPlayer>();
        ASSERT_NE (made, nullptr);
        EXPECT_EQ (&made->getUserSettings(), &engine.settings);
        EXPECT_EQ (made->getUi(), &engine.ui);
    }

    // A change of one root's settings reaches its engine alone.
    settingsB.setPanLawTypeIndex (PanLaw::linear);
    EXPECT_EQ (rootA.getPanLaw().getTypeIndex(), PanLaw::sineCosine);
    EXPECT_EQ (rootB.getPanLaw().getTypeIndex(), PanLaw::linear);

    // Without a root a built-in has no services to tell; nothing reaches the
    // process's.
    DoraruroPlayer alone (DoraruroPlayer::getDescription());
    EXPECT_EQ (alone.getUi(), nullptr);
    EXPECT_FALSE (alone.loadPresetFile (notChords));

    EXPECT_TRUE (roots.processUi.shown.empty()) << roots.processUi.titles().joinIntoString (", ");
}

// Two roots whose settings name two data folders: each engine's plug-in
// manager (the subsets of its menus, its ComboBox graphs, its scan) and its
// preset database (the patch a row names) follow its own root's settings,
// not the other root's nor the process's.
TEST (EngineRoots, TwoRootsWithTwoDataFoldersEachUsesThePluginManagerAndPresetDatabaseOfItsOwn)
{
    TemporaryFolder data;
    TwoRoots roots ([&] (UserSettings& settingsA, UserSettings& settingsB)
                    {
                        settingsA.setDataDirectoryPath (data.getFile().getChildFile ("A").getFullPathName());
                        settingsB.setDataDirectoryPath (data.getFile().getChildFile ("B").getFullPathName()); });
    auto &settingsA = roots.settingsA, &settingsB = roots.settingsB;
    auto &rootA = roots.rootA, &rootB = roots.rootB;
    auto &a = roots.a, &b = roots.b;

    struct Engine
    {
        PlexaProcessor& processor;
        UserSettings& settings;
        juce::String own, other;
    };

    const Engine engines[] = {{a, settingsA, "A", "B"}, {b, settingsB, "B", "A"}};

    // Each data folder holds an effect subset and a patch of its own name.
    for (const auto& engine : engines)
    {
        const auto subset = engine.settings.getAudioEffectSubsetsFolder().getChildFile ("Subset " + engine.own + ".xml");
        ASSERT_TRUE (subset.create() && subset.replaceWithText ("<PluginSubset/>"));

        TestPatch patch;
        patch.name = "Patch " + engine.own;
        patch.writeTo (engine.settings.getLibrariesFolder().getChildFile ("Own/" + patch.name + ".plexa"));
    }

    const auto hasItem = [] (const MenuModel& menu, const juce::String& text)
    {
        return std::any_of (menu.getItems().begin(), menu.getItems().end(), [&] (const MenuModel::Item& item)
                            { return item.text == text; });
    };

    for (const auto& engine : engines)
    {
        SCOPED_TRACE (engine.own.toStdString());
        auto& processor = engine.processor;
        auto& root = processor.getRoot();

        auto& manager = root.getPluginManager();
        EXPECT_EQ (&manager.userSettings, &engine.settings);
        const auto menu = processor.getLayerPlugins().createAudioEffectMenu();
        EXPECT_TRUE (hasItem (menu, "Add: Subset " + engine.own));
        EXPECT_FALSE (hasItem (menu, "Add: Subset " + engine.other));

        auto comboBox = root.getCatalogue().create<ComboBoxProcessor>();
        ASSERT_NE (comboBox, nullptr);
        EXPECT_EQ (&comboBox->getPluginGraph().getPluginManager(), &manager);

        // The row of its own patch, in its own database, loads that patch.
        auto& database = root.getPresetDatabase();
        EXPECT_EQ (database.getLibrariesFolder(), engine.settings.getLibrariesFolder());
        const auto file = engine.settings.getLibrariesFolder().getChildFile ("Own/Patch " + engine.own + ".plexa");
        const auto row = database.addNewPresetRecord (file, false);
        ASSERT_GT (row, 0);
        EXPECT_EQ (database.getPresetRowID ("Patch " + engine.other), -1);

        processor.getPatchState().loadPatchFromDatabaseRow (row, 0);
        EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), file);
        EXPECT_EQ (processor.getPatchState().getPatchRowId(), row);
    }

    EXPECT_NE (&rootA.getPluginManager(), &rootB.getPluginManager());
    EXPECT_NE (rootA.getPluginManager().scanState, rootB.getPluginManager().scanState);
    EXPECT_NE (&rootA.getPresetDatabase(), &rootB.getPresetDatabase());
    EXPECT_TRUE (roots.processUi.shown.empty()) << roots.processUi.titles().joinIntoString (", ");
}

// The process's plug-in manager could not read the stored list: the first
// root that takes it tells its own user, once; no other root's user and not
// the process's services hear of it.
TEST (EngineRoots, TheRootTakingThePluginManagerTellsItsUserOfAnUnreadableList)
{
    ScopedTestFolders folders;
    ScriptedUiServices processUi;
    const UiServices::ScopedInstall installed (processUi);
    ASSERT_TRUE (folders.getSettingsFolder().getChildFile ("PluginList.xml").replaceWithText ("not a plug-in list"));

    ScriptedUiServices uiA, uiB;
    {
        EngineRoot rootA (uiA);
        EngineRoot rootB (uiB);
        EXPECT_EQ (uiA.titles(), juce::StringArray ("Plug-in list unreadable"));
        EXPECT_TRUE (uiB.shown.empty());
    }

    EXPECT_TRUE (processUi.shown.empty());
}
