// Patch files: saving and loading ".plexa" files, per-layer patch files,
// change detection, the auto-saved history with its pruning and its
// REVERT/Recall menu, loading into a new layer, and the program-change
// guard.
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"
#include "engine/EngineEvents.h"

#include "builtins/BuiltinTestSupport.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "core/PatchLimits.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerXml.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// A test's own data folder (auto-saves and libraries there), with a
// scripted UI for the process.
struct PatchFileFolders
{
    PatchFileFolders() { clearSettings(); }
    ~PatchFileFolders() { clearSettings(); }

    void clearSettings()
    {
        for (auto* key : {"numAutoSaves", "warnAboutChanges", "forceLibraryNames"})
            settings->getSettingsFile().removeValue (key);
    }

    juce::StringArray autoSaveNames() const
    {
        juce::StringArray names;

        for (auto& file : settings->getAutoSavedPatchesFolder().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }

    // Settings and data folders of the test's own: the test process's
    // settings name a data folder, which every test would otherwise share.
    ScopedTestFolders folders{ScopedTestFolders::laterStart};
    TemporaryFolder dataFolder{"plexa-patch-files"};
    juce::SharedResourcePointer<UserSettings> settings;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
};

// A processor in the folders.
struct PatchFileFixture : testing::Test, PatchFileFolders
{
    PatchFileFixture() { prepare (processor, rate, block); }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        return data;
    }

    PlexaProcessor processor{PlexaProcessor::Mode::plugin};
};

// The engine's services with no processor, in the folders.
struct PatchFileKit : testing::Test, PatchFileFolders
{
    EngineServicesKit kit;
};

// A folder nothing can be written to, whoever runs the tests: a locked
// temporary folder, or /proc where the user may write anywhere.
juce::File readOnlyFolder (const TemporaryFolder& temporary)
{
    auto locked = temporary / "locked";
    locked.createDirectory();
    locked.setReadOnly (true);

    if (! locked.hasWriteAccess())
        return locked;

    return juce::File ("/proc");
}
} // namespace

//==============================================================================
TEST_F (PatchFileFixture, ASavedFileIsTheStateAndMakesThePatchUnchanged)
{
    ProcessorEventLog events (processor.getBroadcasters().events);
    processor.getMidiInput().setGlobalTranspose (4);
    EXPECT_TRUE (processor.getPatchFiles().isPatchModified());

    const auto file = dataFolder / "Patches/Mine.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file));

    EXPECT_EQ (events.ids, std::vector<int>{EngineEvents::patchSaved}) << "sent at once";
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (written, state());
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), file);
    EXPECT_FALSE (processor.getPatchFiles().isPatchModified());

    // Unchanged: going ahead needs no question and writes no auto-save.
    settings->setWarnAboutChanges (true);
    EXPECT_TRUE (processor.getPatchFiles().confirmDiscardChanges (false));
    EXPECT_TRUE (ui.shown.empty());
    EXPECT_TRUE (autoSaveNames().isEmpty());

    // Loaded into another processor in mode 0 it becomes that one's current
    // file, unchanged.
    PlexaProcessor other (PlexaProcessor::Mode::plugin);
    ASSERT_TRUE (other.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (other.getMidiInput().getGlobalTranspose(), 4);
    EXPECT_EQ (other.getPatchFiles().getCurrentPatchFile(), file);
    EXPECT_FALSE (other.getPatchFiles().isPatchModified());

    // The same patch as XML text loads as well.
    auto xml = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    ASSERT_NE (xml, nullptr);
    const auto textFile = dataFolder / "Patches/Text.plexa";
    ASSERT_TRUE (xml->writeTo (textFile));
    other.getMidiInput().setGlobalTranspose (0);
    ASSERT_TRUE (other.getPatchFiles().loadPatchFile (textFile, PlexaProcessor::loadReplace, {}, true));
    EXPECT_EQ (other.getMidiInput().getGlobalTranspose(), 4);
    EXPECT_EQ (other.getPatchFiles().getCurrentPatchFile(), juce::File()) << "a forgetting load keeps no file";
}

TEST_F (PatchFileFixture, AFailedSaveChangesNothingAndIsReported)
{
    const auto saved = dataFolder / "Saved.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (saved));
    processor.getMidiInput().setGlobalTranspose (9);

    ProcessorEventLog events (processor.getBroadcasters().events);
    const auto target = readOnlyFolder (dataFolder).getChildFile ("Plexa patch test.plexa");

    EXPECT_FALSE (processor.getPatchFiles().savePatchStateToFile (target));
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (ui.titles(), juce::StringArray{"Unable to save patch"});
    EXPECT_TRUE (events.ids.empty()) << "no saved event";
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), saved);
    EXPECT_TRUE (processor.getPatchFiles().isPatchModified()) << "the digest is still the saved patch's";

    // Per-layer files fail the same way.
    juce::Array<juce::File> written;
    EXPECT_FALSE (processor.getPatchFiles().savePerLayerPatchFiles (target, written));
    EXPECT_TRUE (written.isEmpty());
    (dataFolder / "locked").setReadOnly (false);
}

TEST_F (PatchFileFixture, AFileThatDoesNotLoadDoesNotBecomeCurrent)
{
    const auto good = dataFolder / "Good.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (good));
    const auto bad = dataFolder.write ("Bad.plexa", "<PlexaPreset formatVersion=\"0.1\"/>");
    const auto before = state();

    EXPECT_FALSE (processor.getPatchFiles().loadPatchFile (bad, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (processor.getPatchState().getLoadErrors(), juce::StringArray{"preset Format version is '0.1', '0.3' expected"});
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), good);
    EXPECT_EQ (state(), before);
    EXPECT_FALSE (processor.getPatchFiles().isPatchModified());

    EXPECT_FALSE (processor.getPatchFiles().loadPatchFile (dataFolder / "Missing.plexa", PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (processor.getPatchState().getLoadErrors(), juce::StringArray{"getXmlFromBinary returned null (invalid data format)"});
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), good);

    // Files beyond the limits are refused before they are read whole, with
    // the reason as the one error (it once came second, after the general
    // words for a state that could not be read). (The large one is sparse:
    // it takes no room on the disk.)
    const auto huge = dataFolder / "Huge.plexa";
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition ((juce::int64) PatchLimits::maxPatchBytes + 1));
        out.writeByte (0);
    }

    auto deepText = "<PlexaPreset formatVersion=\"0.3\">" + juce::String::repeatedString ("<a>", 10000);
    const auto deep = dataFolder.write ("Deep.plexa", deepText);

    for (auto& file : {huge, deep})
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_FALSE (processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
        ASSERT_EQ (processor.getPatchState().getLoadErrors().size(), 1) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
        EXPECT_TRUE (processor.getPatchState().getLoadErrors()[0].contains (file == huge ? "larger than the limit of 256 MB" : "more than 256 levels deep"))
            << processor.getPatchState().getLoadErrors()[0];
        EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), good);
        EXPECT_EQ (state(), before);
    }

    huge.deleteFile();
}

// Nothing is saved that will not load. With the size limit lowered to 2 MB
// (readers and writers keep to the same one), a plug-in whose state is 1.6
// MB, over 2 MB as the base-64 text a patch holds, makes every save of the
// patch refused before a byte is written: the patch file, the per-layer
// files, a layer preset and the auto-save. The message names the layer and
// the plug-in; the file that would have been replaced is kept as it was, and
// the state a host saves raises a warning for the editor. A
// plug-in state over the limit once passed unnoticed (about 190 MB at the
// real limit), and the next load refused the file: the user's work was lost.
TEST_F (PatchFileFixture, ASaveThatWouldNotLoadAgainIsRefusedAndTheFileKept)
{
    struct LargeState final : InternalPlugin
    {
        LargeState()
            : InternalPlugin (makeDescription ("Large State", true, 0, 2))
        {
        }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
        void getStateInformation (juce::MemoryBlock& state) override { state.setSize (stateSize, true); }
        void setStateInformation (const void*, int) override {}

        size_t stateSize = 100 * 1024;
    };

    const PatchLimits::ScopedPatchBytes limit (2 * 1024 * 1024);
    auto owned = std::make_unique<LargeState>();
    auto* plugin = owned.get();
    auto* layer = processor.getLayerCommands().createNewInstrumentLayerWithPlugin (std::move (owned), 1.0f, 0.5f);
    ASSERT_NE (layer, nullptr);
    layer->title = "Strings";
    settings->setNumAutoSaves (3);

    const auto file = dataFolder / "Kept.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file));
    juce::MemoryBlock kept;
    ASSERT_TRUE (file.loadFileAsData (kept));

    plugin->stateSize = 1600 * 1024;
    ui.shown.clear();
    EXPECT_FALSE (processor.getPatchFiles().savePatchStateToFile (file));
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Unable to save patch");
    EXPECT_EQ (ui.shown[0].text, "The patch would be 2.1 MB, more than the 2.0 MB it may be to load again: INST 2 \"Strings\", Built-In/Large State "
                                 "has a state of 1.6 MB. Nothing was written; \""
                                     + file.getFullPathName() + "\" is as it was.");
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, kept);
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), file);

    // The layer's own files and its preset: refused alike, nothing written.
    juce::Array<juce::File> written;
    EXPECT_FALSE (processor.getPatchFiles().savePerLayerPatchFiles (dataFolder / "Split.plexa", written));
    EXPECT_EQ (written, juce::Array<juce::File>{dataFolder / "Split L1.plexa"});
    EXPECT_FALSE ((dataFolder / "Split L2.plexa").exists());

    const auto preset = dataFolder / "Strings.xml";
    EXPECT_FALSE (processor.getPatchFiles().saveLayerPresetFile (*layer->createXml(), preset));
    EXPECT_FALSE (preset.exists());
    EXPECT_EQ (ui.shown.back().title, "Unable to save layer preset");
    EXPECT_TRUE (ui.shown.back().text.startsWith ("The layer preset would be 2.1 MB, more than the 2.0 MB it may be to load again: the layer \"Strings\", "
                                                  "Built-In/Large State has a state of 1.6 MB. Nothing was written."))
        << ui.shown.back().text;

    // A host keeps whatever state it is given; the plug-in says at once that
    // this one will not load again, for its editor to show.
    processor.getPatchState().takeKeptAlerts();
    juce::MemoryBlock hostState;
    processor.getStateInformation (hostState);
    const auto alerts = processor.getPatchState().takeKeptAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_EQ (alerts[0].title, "This state will not load again");
    EXPECT_TRUE (alerts[0].message.startsWith ("The state the host saves would be 2.1 MB, more than the 2.0 MB it may be to load again: INST 2 \"Strings\", "
                                               "Built-In/Large State has a state of 1.6 MB."))
        << alerts[0].message;

    // Discarding the changes writes no auto-save that would not load.
    const auto saves = autoSaveNames();
    EXPECT_TRUE (processor.getPatchFiles().confirmDiscardChanges (false));
    EXPECT_EQ (autoSaveNames(), saves);

    // Within the limit again: saved, and the file loads; the host's state
    // raises nothing.
    plugin->stateSize = 1400 * 1024;
    processor.getStateInformation (hostState);
    EXPECT_TRUE (processor.getPatchState().takeKeptAlerts().empty());
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file));
    EXPECT_NE (readPatchXml (file), nullptr);
    EXPECT_TRUE (processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false))
        << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
}

TEST_F (PatchFileFixture, AFailedLoadInAnyModeLeavesThePatchAsItWas)
{
    processor.getPatchState().getMetadata().variation = 0.5f;
    processor.getPatchState().getMetadata().variationNames = {"Soft", "Hard"};
    const auto good = dataFolder / "Good.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (good));
    processor.getPatchState().setPatchRowId (7);

    struct BadFile
    {
        const char* name;
        juce::String text; // empty: the file does not exist
        const char* reason;
    };

    const BadFile files[] = {
        {"Old.plexa", "<PlexaPreset formatVersion=\"0.1\"/>", "preset Format version is '0.1', '0.3' expected"},
        {"Other.plexa", "<SomethingElse/>", "preset XML does not have expected tag name PlexaPreset"},
        {"Text.plexa", "just some text", "the patch is not well-formed XML (line 1, column 0: syntax error) and was not read"},
        {"Missing.plexa", {}, "getXmlFromBinary returned null (invalid data format)"},
    };

    for (int mode = PlexaProcessor::loadReplace; mode <= PlexaProcessor::loadIntoNewLayerNoPitchShift; ++mode)
    {
        for (auto forget : {false, true})
        {
            for (const auto& bad : files)
            {
                SCOPED_TRACE (juce::String ("mode ") + juce::String (mode) + (forget ? " forgetting the file, " : ", ") + bad.name);
                const auto file = bad.text.isEmpty() ? dataFolder / bad.name : dataFolder.write (bad.name, bad.text);
                const auto before = state();

                EXPECT_FALSE (processor.getPatchFiles().loadPatchFile (file, mode, "Layer", forget));
                EXPECT_TRUE (processor.getPatchState().getLoadErrors().contains (bad.reason)) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");
                EXPECT_EQ (state(), before);
                EXPECT_FALSE (processor.getPatchFiles().isPatchModified());
                EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), good);
                EXPECT_EQ (processor.getPatchState().getPatchRowId(), 7);
                EXPECT_EQ (processor.getPatchState().getMetadata().variation, 0.5f);
                EXPECT_EQ (processor.getPatchState().getMetadata().variationNames, (juce::StringArray{"Soft", "Hard"}));
                EXPECT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
            }
        }
    }
}

TEST_F (PatchFileFixture, ALoadIntoANewLayerReportsWhatTheEmbeddedEngineCouldNotLoad)
{
    // A patch whose layer names a plug-in nobody has: the embedded engine
    // puts a stand-in there and says so, and so does the load.
    auto patch = processor.getPatchState().createPatchXml();
    auto* layer = patch->getChildByName ("Layer");
    ASSERT_NE (layer, nullptr);
    auto* instrument = layer->getChildByName (LayerXml::instrumentTag);
    ASSERT_NE (instrument, nullptr);
    auto* plugin = instrument->getChildByName (LayerXml::pluginTag);
    ASSERT_NE (plugin, nullptr);
    plugin->setAttribute ("name", "Nowhere Synth");
    plugin->setAttribute ("descriptiveName", "Nowhere Synth");
    plugin->setAttribute ("format", "VST3");
    plugin->setAttribute ("file", "/nowhere/Nowhere.vst3");
    const auto file = dataFolder.write ("Nowhere.plexa", patch->toString());

    PlexaProcessor host (PlexaProcessor::Mode::plugin);
    EXPECT_TRUE (host.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadIntoNewLayer, "Nowhere", false));
    EXPECT_EQ (host.getLayers().getInstrumentLayers().size(), 2);
    EXPECT_TRUE (host.getPatchState().getLoadErrors().joinIntoString ("\n").contains ("Nowhere Synth")) << host.getPatchState().getLoadErrors().joinIntoString ("\n");
}

TEST_F (PatchFileFixture, PerLayerFilesHoldOneInstrumentEachWithEveryOtherLayer)
{
    for (int i = 0; i < 2; ++i)
        ASSERT_NE (processor.getLayerCommands().addInstrumentLayer(), nullptr);

    ASSERT_NE (processor.getLayerCommands().addMidiLayer(), nullptr);
    processor.getPatchState().getMetadata().name = "Band";

    juce::Array<juce::File> written;
    ASSERT_TRUE (processor.getPatchFiles().savePerLayerPatchFiles (dataFolder / "Band.plexa", written));
    ASSERT_EQ (written.size(), 3);

    for (int n = 1; n <= 3; ++n)
    {
        const auto& file = written.getReference (n - 1);
        EXPECT_EQ (file, dataFolder / ("Band L" + juce::String (n) + ".plexa"));

        PlexaProcessor single (PlexaProcessor::Mode::plugin);
        ASSERT_TRUE (single.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
        EXPECT_EQ (single.getLayers().getInstrumentLayers().size(), 1);
        EXPECT_EQ (single.getLayers().getMidiLayers().size(), 1);
        EXPECT_EQ (single.getLayers().getAudioFxLayers().size(), 1);
        EXPECT_EQ (single.getPatchState().getMetadata().name, "Band L" + juce::String (n));
    }

    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), juce::File()) << "the current patch is untouched";
}

TEST_F (PatchFileFixture, AutoSavesArePrunedToTheNewestWithoutTouchingOtherFiles)
{
    settings->setNumAutoSaves (2);
    const auto folder = settings->getAutoSavedPatchesFolder();
    folder.createDirectory();

    juce::StringArray earlier{"2021-03-04 05-06-07 Old.plexa", "2022-01-01 00-00-00 Older.plexa", "2023-12-31 23-59-59 Newer.plexa"};
    juce::StringArray foreign{"notes.txt", "My Patch.plexa", "2020-01-01 Broken.plexa", "1999-01-01 00-00-00 Not a patch.txt"};

    for (auto& name : earlier)
        folder.getChildFile (name).replaceWithText ("x");

    for (auto& name : foreign)
        folder.getChildFile (name).replaceWithText ("keep me");

    processor.getPatchState().getMetadata().name = "Current/Patch";
    processor.getMidiInput().setGlobalTranspose (1);
    EXPECT_TRUE (processor.getPatchFiles().confirmDiscardChanges (false));

    juce::StringArray expected (foreign);
    expected.add ("2023-12-31 23-59-59 Newer.plexa");
    const auto saves = processor.getPatchFiles().getAutoSavedPatches();
    ASSERT_EQ (saves.size(), 2);
    EXPECT_EQ (saves[0].getFileName(), "2023-12-31 23-59-59 Newer.plexa");
    EXPECT_TRUE (saves[1].getFileName().endsWith (" CurrentPatch.plexa")) << saves[1].getFileName();
    expected.add (saves[1].getFileName());
    expected.sort (false);
    EXPECT_EQ (autoSaveNames(), expected);

    // The auto-save holds the discarded state.
    juce::MemoryBlock content;
    ASSERT_TRUE (saves[1].loadFileAsData (content));
    EXPECT_EQ (content, state());

    // None at all when auto-saving is off; the history then only reverts.
    settings->setNumAutoSaves (0);
    processor.getMidiInput().setGlobalTranspose (2);
    EXPECT_TRUE (processor.getPatchFiles().confirmDiscardChanges (false));
    EXPECT_EQ (processor.getPatchFiles().getAutoSavedPatches().size(), 2);
    EXPECT_FALSE (processor.getPatchFiles().canRevertOrRecall());
    processor.getPatchFiles().showPatchHistoryMenu (false);
    EXPECT_TRUE (ui.shown.empty()) << "no menu without auto-saves";
}

TEST_F (PatchFileFixture, TheDiscardQuestionCanKeepThePatch)
{
    settings->setWarnAboutChanges (true);
    processor.getMidiInput().setGlobalTranspose (3);
    ui.okCancelAnswers = {false};

    EXPECT_FALSE (processor.getPatchFiles().confirmDiscardChanges (false));
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Are you sure?");
    EXPECT_EQ (ui.shown[0].text, "The current patch has been changed. Are you sure you want to discard the changes?");
    EXPECT_TRUE (autoSaveNames().isEmpty()) << "nothing saved when the user keeps the patch";
}

// The patch files as a service of their own: handed a kit's patch state,
// layer services and root (no processor), they write the state their host
// gives and ask the user through the root's UI services, not the process's.
TEST_F (PatchFileKit, AServiceWritesItsHostsStateAndAsksThroughItsRoot)
{
    struct FakeHost : PatchFiles::Host
    {
        std::unique_ptr<juce::XmlElement> getStateXml() override { return std::make_unique<juce::XmlElement> (state); }
        PluginWindowHost* getPluginWindowHost() override { return nullptr; }

        juce::MemoryBlock bytes() const
        {
            juce::MemoryBlock written;
            juce::AudioProcessor::copyXmlToBinary (state, written);
            return written;
        }

        juce::XmlElement state{"HostState"};
    } host;

    auto& rootUi = kit.ui;
    PatchFiles files (host,
                      kit.root,
                      kit.patchState,
                      kit.layers,
                      kit.commands,
                      kit.plugins,
                      kit.macros,
                      kit.input,
                      kit.broadcasters,
                      *kit.pluginManager,
                      *settings,
                      kit);

    ProcessorEventLog events (kit.broadcasters.events);
    const auto saved = dataFolder / "Host State.plexa";
    ASSERT_TRUE (files.savePatchStateToFile (saved));
    juce::MemoryBlock written;
    ASSERT_TRUE (saved.loadFileAsData (written));
    EXPECT_EQ (written, host.bytes());
    EXPECT_EQ (files.getCurrentPatchFile(), saved);
    EXPECT_EQ (events.ids, std::vector<int>{EngineEvents::patchSaved});
    EXPECT_EQ (kit.patchFiles.getCurrentPatchFile(), juce::File()) << "the kit's own files are another service";

    // Its host's state is what it saved: no question, nothing auto-saved.
    settings->setWarnAboutChanges (true);
    settings->setNumAutoSaves (3);
    EXPECT_TRUE (files.confirmDiscardChanges (false));
    EXPECT_TRUE (rootUi.shown.empty());

    host.state.setAttribute ("changed", 1);
    rootUi.okCancelAnswers = {false, true};
    const auto savesBefore = files.getAutoSavedPatches().size();
    EXPECT_FALSE (files.confirmDiscardChanges (false));
    EXPECT_EQ (files.getAutoSavedPatches().size(), savesBefore);
    EXPECT_TRUE (files.confirmDiscardChanges (false));
    const auto saves = files.getAutoSavedPatches();
    ASSERT_FALSE (saves.isEmpty());
    juce::MemoryBlock autoSaved;
    ASSERT_TRUE (saves.getLast().loadFileAsData (autoSaved));
    EXPECT_EQ (autoSaved, host.bytes());

    EXPECT_FALSE (files.savePatchStateToFile (readOnlyFolder (dataFolder).getChildFile ("Plexa patch test.plexa")));
    EXPECT_EQ (rootUi.titles(), juce::StringArray ({"Are you sure?", "Are you sure?", "Unable to save patch"}));
    EXPECT_TRUE (ui.shown.empty()) << ui.titles().joinIntoString (", ");
    (dataFolder / "locked").setReadOnly (false);
}

TEST_F (PatchFileFixture, TheHistoryMenuRevertsAndRecallsTheNewestFirst)
{
    // After INIT there is nothing to revert to.
    processor.getPatchState().initPatch (false);
    auto menu = toPopupMenu (processor.getPatchFiles().createPatchHistoryMenu());
    juce::PopupMenu::MenuItemIterator first (menu);
    ASSERT_TRUE (first.next());
    EXPECT_EQ (first.getItem().text, "REVERT: Can't revert after INIT");
    EXPECT_FALSE (first.getItem().isEnabled);
    EXPECT_FALSE (processor.getPatchFiles().canRevertOrRecall());

    // Two auto-saves (transpose 1, then 2; the first dated back, as the
    // stamps only count seconds), and a saved file (transpose 5).
    for (int transpose : {1, 2})
    {
        processor.getMidiInput().setGlobalTranspose (transpose);
        processor.getPatchState().getMetadata().name = "Take " + juce::String (transpose);
        ASSERT_TRUE (processor.getPatchFiles().confirmDiscardChanges (false));

        if (transpose == 1)
        {
            auto made = processor.getPatchFiles().getAutoSavedPatches().getFirst();
            ASSERT_TRUE (made.moveFileTo (made.getSiblingFile ("2020-05-06 07-08-09 Take 1.plexa")));
        }
    }

    processor.getMidiInput().setGlobalTranspose (5);
    processor.getPatchState().getMetadata().name = "Song";
    const auto song = dataFolder / "Song.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (song));
    EXPECT_TRUE (processor.getPatchFiles().canRevertOrRecall());

    ui.menuAnswers = {2};
    processor.getPatchFiles().showPatchHistoryMenu (false);
    ASSERT_EQ (ui.shown.size(), 1u);
    const auto lines = juce::StringArray::fromLines (ui.shown[0].text.trim());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], "REVERT:  Song [Alt-click] [1]");
    EXPECT_EQ (lines[1], "---");
    EXPECT_TRUE (lines[2].startsWith ("Recall:  Take 2 (")) << lines[2];
    EXPECT_EQ (lines[3], "Recall:  Take 1 (" + juce::Time (2020, 4, 6, 7, 8, 9, 0, true).toString (true, true, true, false) + ") [3]");

    // Item 2 loaded the newest auto-save, which is now the current file.
    EXPECT_EQ (processor.getMidiInput().getGlobalTranspose(), 2);
    EXPECT_EQ (processor.getPatchFiles().getCurrentPatchFile(), processor.getPatchFiles().getAutoSavedPatches().getLast());

    // Item 1 reverts to it; Alt reverts without the menu.
    processor.getMidiInput().setGlobalTranspose (11);
    processor.getPatchFiles().patchHistoryMenuChosen (PatchFiles::revertMenuId);
    EXPECT_EQ (processor.getMidiInput().getGlobalTranspose(), 2);

    processor.getPatchFiles().setCurrentPatchFile (song);
    processor.getMidiInput().setGlobalTranspose (11);
    ui.shown.clear();
    processor.getPatchFiles().showPatchHistoryMenu (true);
    EXPECT_TRUE (ui.shown.empty());
    EXPECT_EQ (processor.getMidiInput().getGlobalTranspose(), 5);
}

TEST_F (PatchFileFixture, LibraryNamesPicturesAndVariationsComeFromTheLibraryFolders)
{
    const auto libraries = settings->getLibrariesFolder();
    const auto patch = libraries.getChildFile ("Strings/Patches/Cello.plexa");
    processor.getPatchState().getMetadata().name = "Cello";
    processor.getPatchState().getMetadata().library = "Elsewhere";
    processor.getPatchState().getMetadata().variationsFilePath = "Cello variations.txt";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (patch));

    libraries.getChildFile ("Strings/Media").createDirectory();
    libraries.getChildFile ("Elsewhere/Media").createDirectory();
    libraries.getChildFile ("Elsewhere/Media/Cello variations.txt").replaceWithText ("Soft\n\nHard\n");

    juce::Image picture (juce::Image::RGB, 4, 3, true);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (libraries.getChildFile ("Strings/Media/Cello.png"));
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (png.writeImageToStream (picture, out));
    out.flush();

    PlexaProcessor other (PlexaProcessor::Mode::plugin);
    ASSERT_TRUE (other.getPatchFiles().loadPatchFile (patch, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (other.getPatchState().getMetadata().library, "Elsewhere");
    EXPECT_EQ (other.getPatchState().getMetadata().variationNames, (juce::StringArray{"Soft", "Hard"}));
    EXPECT_EQ (other.getPatchState().getMetadata().image.getWidth(), 4);

    settings->getSettingsFile().setValue ("forceLibraryNames", true);
    ASSERT_TRUE (other.getPatchFiles().loadPatchFile (patch, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (other.getPatchState().getMetadata().library, "Strings");
    EXPECT_TRUE (other.getPatchState().getMetadata().variationNames.isEmpty()) << "Strings has no such file";

    // A variations path that climbs out of the libraries finds nothing.
    (dataFolder / "Outside.txt").replaceWithText ("Secret\n");
    other.getPatchState().getMetadata().variationsFilePath = "../../../Outside.txt";
    other.getPatchFiles().savePatchStateToFile (patch);
    ASSERT_TRUE (other.getPatchFiles().loadPatchFile (patch, PlexaProcessor::loadReplace, {}, false));
    EXPECT_TRUE (other.getPatchState().getMetadata().variationNames.isEmpty());
}

TEST_F (PatchFileFixture, APatchLoadsIntoANewLayerAroundAnEmbeddedEngine)
{
    processor.getMidiInput().setGlobalTranspose (6);
    processor.getPatchState().getMetadata().name = "Inner";
    const auto file = dataFolder / "Inner.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file));

    PlexaProcessor host (PlexaProcessor::Mode::plugin);
    prepare (host, rate, block);
    ProcessorEventLog events (host.getBroadcasters().events);
    EXPECT_TRUE (host.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadIntoNewLayerNoPitchShift, "From file", false));

    ASSERT_EQ (host.getLayers().getInstrumentLayers().size(), 2);
    auto& layer = *host.getLayers().getInstrumentLayers()[1];
    EXPECT_EQ (layer.programName, "From file");
    auto* engine = dynamic_cast<PlexaProcessor*> (layer.getMainPlugin());
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (engine->getMidiInput().getGlobalTranspose(), 6);
    EXPECT_EQ (engine->getPatchState().getMetadata().name, "Inner");
    EXPECT_EQ (engine->getPatchState().getNumNoPitchShiftPatches(), 1);
    EXPECT_FALSE (engine->getPatchFiles().isPatchModified());
    EXPECT_EQ (host.getPatchFiles().getCurrentPatchFile(), juce::File()) << "the host's own patch file stays";

    const auto ids = events.take();
    EXPECT_NE (std::find (ids.begin(), ids.end(), EngineEvents::patchLoaded), ids.end());

    // It plays: the inner Sine Wave Synth sounds through the new layer.
    auto out = render (host, 9600, block, notesOn ({57}));
    EXPECT_GT (out.getMagnitude (0, 4800, 4800), 0.01f);
}

TEST_F (PatchFileFixture, ProgramChangesTooCloseToALoadOrEachOtherAreRefused)
{
    processor.getMidiInput().setLastPatchLoadTime (juce::Time::currentTimeMillis() - 600);
    EXPECT_TRUE (processor.getMidiInput().isProgramChangeAllowed());
    EXPECT_FALSE (processor.getMidiInput().isProgramChangeAllowed()) << "the second, at once after the first";

    const auto file = dataFolder / "P.plexa";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file));
    processor.getMidiInput().setLastPatchLoadTime (juce::Time::currentTimeMillis() - 600);
    ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
    EXPECT_FALSE (processor.getMidiInput().isProgramChangeAllowed()) << "at once after a load";
}

// A lane holds up to the 256 inserts a layer loads: a patch with exactly
// that many in both lanes of a layer loads whole, without a word, and saves
// as a patch and as a layer preset; one more insert in either lane makes
// both saves refused, naming the layer and the lane, and the files kept.
TEST_F (PatchFileFixture, ALaneWithAsManyInsertsAsALayerLoadsSavesAndOneMoreIsRefused)
{
    auto* layer = processor.getLayers().getInstrumentLayers()[0];
    ASSERT_NE (layer, nullptr);
    layer->title = "Chain";
    ASSERT_TRUE (layer->addInsert (false, BuiltinTestSupport::create ("PassThru"), nullptr, false));
    ASSERT_TRUE (layer->addInsert (true, BuiltinTestSupport::create ("MIDI Filter"), nullptr, false));

    // The patch with the insert of each lane copied up to the limit, loaded
    // as a file: a load reads a lane in one go, where adding inserts one by
    // one rebuilds the layer's graph each time.
    const auto file = dataFolder / "Chain.plexa";
    {
        auto patch = juce::AudioProcessor::getXmlFromBinary (state().getData(), (int) state().getSize());
        ASSERT_NE (patch, nullptr);
        auto* layerXml = patch->getChildByName (LayerXml::instrumentLayerTag);
        ASSERT_NE (layerXml, nullptr);

        for (const auto* lane : {LayerXml::audioInsertsTag, LayerXml::midiInsertsTag})
        {
            auto* inserts = layerXml->getChildByName (lane);
            ASSERT_TRUE (inserts != nullptr && inserts->getNumChildElements() == 1) << lane;
            const juce::XmlElement insert (*inserts->getFirstChildElement());

            while (inserts->getNumChildElements() < PatchLimits::maxInsertsPerLane)
                inserts->addChildElement (new juce::XmlElement (insert));
        }

        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (*patch, data);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    ASSERT_TRUE (processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, false));
    EXPECT_EQ (processor.getPatchState().getLoadErrors(), juce::StringArray());
    layer = processor.getLayers().getInstrumentLayers()[0];
    ASSERT_EQ (layer->getNumInserts (false), PatchLimits::maxInsertsPerLane);
    ASSERT_EQ (layer->getNumInserts (true), PatchLimits::maxInsertsPerLane);

    const auto preset = dataFolder / "Chain.xml";
    ASSERT_TRUE (processor.getPatchFiles().savePatchStateToFile (file)) << (ui.shown.empty() ? juce::String() : ui.shown.back().text);
    ASSERT_TRUE (processor.getPatchFiles().saveLayerPresetFile (*layer->createXml(), preset)) << (ui.shown.empty() ? juce::String() : ui.shown.back().text);
    EXPECT_TRUE (ui.shown.empty());

    for (const auto midi : {false, true})
    {
        SCOPED_TRACE (midi ? "MIDI lane" : "audio lane");
        ASSERT_TRUE (layer->addInsert (midi, BuiltinTestSupport::create (midi ? "MIDI Filter" : "PassThru"), nullptr, false));
        juce::MemoryBlock kept;
        ASSERT_TRUE (file.loadFileAsData (kept));
        ui.shown.clear();

        EXPECT_FALSE (processor.getPatchFiles().savePatchStateToFile (file));
        ASSERT_EQ (ui.shown.size(), 1u);
        EXPECT_TRUE (ui.shown[0].text.contains ("INST 1 \"Chain\" holds 257 " + juce::String (midi ? "MIDI" : "audio") + " inserts, more than the 256 a layer loads"))
            << ui.shown[0].text;
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after, kept);

        EXPECT_FALSE (processor.getPatchFiles().saveLayerPresetFile (*layer->createXml(), dataFolder / "Longer.xml"));
        EXPECT_FALSE ((dataFolder / "Longer.xml").exists());

        layer->removeInsert (midi, 0);
    }
}
