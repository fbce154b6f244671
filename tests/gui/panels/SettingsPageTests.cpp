// The settings page: every control stores its key the moment it changes,
// the standalone rows exist only outside the plug-in builds, and the
// actions (OSC, the data folder, the velocity curves) follow their rules.
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/panels/SettingsComponent.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "platform/ScriptedUiServices.h"
#include "presets/ContentPackageTestSupport.h"
#include "presets/PresetDatabase.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The page's services of an engine, as the editor hands them.
SettingsComponent::Services pageServices (PlexaProcessor& processor, EditorResources& resources)
{
    // The aggregate is filled in field order. Everything except the resources comes from the
    // processor, and the last value decides whether the page takes its plug-in or its standalone
    // form.
    return {resources, processor.getRoot().getUi(), processor.getRoot().getSettings(), processor.getVelocityCurves(), processor.getMidiDevicePoll(), processor.isPluginInstance()};
}
} // namespace

namespace
{
// The settings object is shared across the process, so a value one test stores is still there for
// the next. That is why the tests below remove or restore the keys they touch.
class SettingsPageTest : public ::testing::Test
{
protected:
    // Declared before install, because members are destroyed in reverse order and the scripted
    // services must outlive their installation.
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    TestEditorResources resources;
    // TemporaryFile only picks a unique path; SetUp turns that path into a directory. TearDown
    // deletes it with its contents, which the destructor could not do, as it removes only a file
    // or an empty directory.
    juce::TemporaryFile folder;

    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    // Reads the raw text under the key rather than a typed getter's result, so a true toggle reads
    // "1" and a missing key reads as an empty string.
    juce::String stored (const char* key) const { return settings->getSettingsFile().getValue (key); }

    // Reads the settings events that the page's changes send.
    struct EventLog final : public EventListener
    {
        std::vector<int> ids;
        void eventReceived (EventBroadcaster*, int eventId) override { ids.push_back (eventId); }
    };
};

// Used to clear the keys both before and after the control test. Every key in that test's case
// table must be listed here, or a leftover value would trip its "stored before" check.
// networkParams has no case there; it is only cleared.
const char* const everyKey[] = {"doMidiDevicePolling", "showTooltips", "guiScaleFactor", "autoOpenBrowser", "startInAccordionMode", "forceStandardLayerColours", "warnBeforeQuit", "pluginWindowsAlwaysOnTop", "pluginWindowsUseNativeTitleBars", "clearParameterLinksOnInit", "ignoreVst3MidiCcParams", "addEmbeddedPlexaLinks", "addEmbeddedPlexaLinksForPatches", "forceEmbeddedPlexaMasterLayerOn", "forceFollowHost", "warnAboutChanges", "numAutoSaves", "rememberLastLibrary", "rememberLastCategory", "rememberLastTags", "rememberLastAuthor", "showPatchCount", "showPatchLoadOptions", "defaultTransportTriggerMode", "middleCOctave", "showMidiLayersByDefault", "showCpuMetersByDefault", "inPlaceLayerRangeSetting", "midiFunctionsToEmbedded", "midiVolumeCC", "midiExpressionCC", "midiProgramChangeEnable", "midiProgramChangeMessagesEnable", "panLawTypeIndex", "loadHtmlInDefaultBrowser", "networkParams"};
} // namespace

TEST_F (SettingsPageTest, EveryControlStoresItsKey)
{
    // Runs before the processor and the page exist, so both come up on the defaults whatever an
    // earlier test left behind.
    for (auto* key : everyKey)
        settings->getSettingsFile().removeValue (key);

    // Standalone, because three of the toggles in the table, such as "MIDI device polling", are
    // not on the page of a plug-in.
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);
    SettingsComponent page (pageServices (processor, resources));
    // Passing true makes the "Native title bars" toggle visible, which its case needs in order to
    // click it.
    page.prepareToShow (true);
    MouseDriver mouse (page);
    // Delivers the size combo's deferred change now, so that removing guiScaleFactor further down
    // clears what it stored. Left pending, it could store the key again after the removal.
    pumpMessages();

    // Toggles are clicked (each starts at its default, so a click stores the
    // other value); combos get an item picked. Nothing is stored before.
    struct Case
    {
        const char* control;                      // a toggle's text, or null for the combo
        // A pointer to member, applied to the page with .* in the loop, since combos have no text
        // of their own to search for. The index is ignored for toggles.
        juce::ComboBox SettingsComponent::*combo; // with the item index to pick
        int index;
        const char* key;
        const char* expected;
    };
    // For a plain toggle, "0" means it was on by default and "1" that it was off. The CC toggles
    // store their controller number instead, 7 or 11. "Note-range pop-ups" is the inverse of its
    // key: ticking it stores "0" for inPlaceLayerRangeSetting. A combo's index is not necessarily
    // its value: index 2 of middleCBox stores 5, index 4 of guiSizeBox stores 1.5.
    const Case cases[] = {
        {"MIDI device polling", nullptr, 0, "doMidiDevicePolling", "0"},
        {"Show tooltips", nullptr, 0, "showTooltips", "0"},
        {nullptr, &SettingsComponent::guiSizeBox, 4, "guiScaleFactor", "1.5"},
        {"Auto-Open Browser", nullptr, 0, "autoOpenBrowser", "0"},
        {"Prefer Accordion Mode (Restart required)", nullptr, 0, "startInAccordionMode", "1"},
        {"Ignore layer colors in patches/presets", nullptr, 0, "forceStandardLayerColours", "1"},
        {"Ask \"are you sure?\" before quitting", nullptr, 0, "warnBeforeQuit", "0"},
        {"Always on top (in DAW only)", nullptr, 0, "pluginWindowsAlwaysOnTop", "0"},
        {"Native title bars", nullptr, 0, "pluginWindowsUseNativeTitleBars", "1"},
        {"Clear All on INIT patch", nullptr, 0, "clearParameterLinksOnInit", "0"},
        {"Don't list VST3 \"MIDI CC\" params", nullptr, 0, "ignoreVst3MidiCcParams", "0"},
        {"Link ALL macro knobs", nullptr, 0, "addEmbeddedPlexaLinks", "0"},
        {"Add missing Macro links", nullptr, 0, "addEmbeddedPlexaLinksForPatches", "1"},
        {"Enable Master layer", nullptr, 0, "forceEmbeddedPlexaMasterLayerOn", "0"},
        {"Set follow host = When Running", nullptr, 0, "forceFollowHost", "0"},
        {"Ask \"are you sure?\"", nullptr, 0, "warnAboutChanges", "1"},
        {nullptr, &SettingsComponent::autoSaveBox, 0, "numAutoSaves", "0"},
        {"Library", nullptr, 0, "rememberLastLibrary", "0"},
        {"Category", nullptr, 0, "rememberLastCategory", "0"},
        {"Tags", nullptr, 0, "rememberLastTags", "0"},
        {"Author", nullptr, 0, "rememberLastAuthor", "0"},
        {"Show patch count", nullptr, 0, "showPatchCount", "0"},
        {"Show patch-load options menu", nullptr, 0, "showPatchLoadOptions", "0"},
        {nullptr, &SettingsComponent::triggerModeBox, 3, "defaultTransportTriggerMode", "3"},
        {nullptr, &SettingsComponent::middleCBox, 2, "middleCOctave", "5"},
        {"MIDI Layers", nullptr, 0, "showMidiLayersByDefault", "1"},
        {"CPU Meters", nullptr, 0, "showCpuMetersByDefault", "0"},
        {"Note-range pop-ups       (all require restart)", nullptr, 0, "inPlaceLayerRangeSetting", "0"},
        {"Interpret in Embedded Plexa only (multi-timbral setups)", nullptr, 0, "midiFunctionsToEmbedded", "1"},
        {"CC7 Main Volume", nullptr, 0, "midiVolumeCC", "7"},
        {"CC11 Expression", nullptr, 0, "midiExpressionCC", "11"},
        {"Bank/Program Change", nullptr, 0, "midiProgramChangeEnable", "1"},
        {"Bank/Prog error messsages", nullptr, 0, "midiProgramChangeMessagesEnable", "1"},
        {nullptr, &SettingsComponent::panMethodBox, 2, "panLawTypeIndex", "2"},
        {"Open in default Web browser", nullptr, 0, "loadHtmlInDefaultBrowser", "0"},
    };

    // The size combo stores its own value once after construction.
    settings->getSettingsFile().removeValue ("guiScaleFactor");

    for (const auto& c : cases)
    {
        // Checked just before each change, so this also shows that none of the controls handled
        // earlier wrote this row's key as a side effect.
        EXPECT_FALSE (settings->getSettingsFile().containsKey (c.key)) << c.key << " stored before its control changed";

        // The synchronous notification runs the combo's handler before the call returns, so the
        // stored value can be compared below without pumping messages.
        if (c.combo != nullptr)
        {
            (page.*c.combo).setSelectedItemIndex (c.index, juce::sendNotificationSync);
        }
        else
        {
            // The lookup goes by the shown text, so a table entry has to match its label exactly,
            // down to the run of spaces in the note-range one. The assertions end the test before
            // a null control is used.
            auto* control = page.findControl (c.control);
            ASSERT_NE (control, nullptr) << c.control;
            ASSERT_TRUE (control->isVisible()) << c.control;
            // Clicks 8 pixels in from the toggle's left edge, halfway down. The point is converted
            // to page coordinates because the driver was built on the page.
            mouse.click (page.getLocalPoint (control, juce::Point<int> (8, control->getHeight() / 2)));
        }

        EXPECT_EQ (stored (c.key), c.expected) << c.key;
    }

    // The pan method reaches the mixing at once, through the engine's root.
    EXPECT_EQ (processor.getRoot().getPanLaw().getTypeIndex(), 2);
    // This change bypasses the page, which shows that the root follows the settings and not the
    // combo box.
    settings->setPanLawTypeIndex (0);
    EXPECT_EQ (processor.getRoot().getPanLaw().getTypeIndex(), 0);

    // The volume toggle stores -1 when switched off again.
    mouse.click (page.getLocalPoint (page.findControl ("CC7 Main Volume"), juce::Point<int> (8, 10)));
    // The loop has already switched this toggle on and stored 7, so the second click is the one
    // that switches it off.
    EXPECT_EQ (settings->getMidiVolumeCC(), -1);

    // "None" and "All" store each of the four keys.
    page.noneButton.triggerClick();
    // triggerClick only posts the click, so the handler has not run until the messages are pumped.
    pumpMessages();
    EXPECT_FALSE (settings->getRememberLastLibrary() || settings->getRememberLastCategory() || settings->getRememberLastTags() || settings->getRememberLastAuthor());
    page.allButton.triggerClick();
    pumpMessages();
    EXPECT_TRUE (settings->getRememberLastLibrary() && settings->getRememberLastCategory() && settings->getRememberLastTags() && settings->getRememberLastAuthor());

    for (auto* key : everyKey)
        settings->getSettingsFile().removeValue (key);
}

TEST_F (SettingsPageTest, StoredValuesAreShownAndMisfitsSelectNothing)
{
    // Zero is a valid controller number, so the toggle must show as on; only -1 stands for off
    // here.
    settings->setMidiVolumeCC (0);
    settings->setInPlaceLayerRangeSetting (true);
    // Neither 11 auto-saves nor a scale of 1.1 has an item in its combo box. Both are chosen to
    // show what a value outside the list does.
    settings->setNumAutoSaves (11);
    settings->setMiddleCOctave (4);
    settings->setGuiScaleFactor (1.1);

    EventLog events;
    // The listener lives on this test's stack while the settings live on, so it has to be removed
    // before the test returns.
    settings->addListener (&events);
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    {
        SettingsComponent page (pageServices (processor, resources));
        EXPECT_TRUE (page.volumeCcToggle.getToggleState());
        // The stored value is true and the toggle is off, because the toggle asks for pop-ups
        // while the key asks for in-place editing.
        EXPECT_FALSE (page.noteRangeToggle.getToggleState());
        // A selected id of 0 is how a JUCE combo box reports no selection: 11 is not moved to the
        // nearest item.
        EXPECT_EQ (page.autoSaveBox.getSelectedId(), 0);
        EXPECT_EQ (page.middleCBox.getText(), "C4 (Roland)");
        EXPECT_EQ (page.guiSizeBox.getSelectedId(), 0);

        // The size combo's change after construction finds no item: the
        // factor stays as it was.
        pumpMessages();
        // If the misfit were written back, merely opening the page would change the user's scale.
        EXPECT_DOUBLE_EQ (settings->getGuiScaleFactor(), 1.1);

        // Picking "C5 (FL Studio)" stores 5 and announces it at once.
        events.ids.clear();
        // The ids of this box are the octaves themselves, so id 5 stores 5. No messages are pumped
        // before the checks, so the event has to arrive within this call.
        page.middleCBox.setSelectedId (5, juce::sendNotificationSync);
        EXPECT_EQ (settings->getMiddleCOctave(), 5);
        EXPECT_FALSE (events.ids.empty());
    }

    // A factor with an item is stored again after construction.
    settings->setGuiScaleFactor (1.25);
    // Cleared after the setter, so that its own event is not mistaken for one sent by the page.
    events.ids.clear();
    {
        SettingsComponent page (pageServices (processor, resources));
        EXPECT_EQ (page.guiSizeBox.getText(), "125%");
        // Construction itself announces nothing; the store waits for the message loop, which the
        // next line runs.
        EXPECT_TRUE (events.ids.empty());
        pumpMessages();
        EXPECT_FALSE (events.ids.empty()) << "the size is stored once after construction";
        EXPECT_DOUBLE_EQ (settings->getGuiScaleFactor(), 1.25);
    }

    // A factor stored elsewhere before that notice runs stays.
    {
        // The combo was filled from 1.25 and its notice is still pending when 1.5 is stored.
        // Writing back the old selection at that point would lose the newer value.
        SettingsComponent page (pageServices (processor, resources));
        settings->setGuiScaleFactor (1.5);
        pumpMessages();
        EXPECT_DOUBLE_EQ (settings->getGuiScaleFactor(), 1.5);
    }

    settings->removeListener (&events);
    // Puts plain values back for the tests that follow. inPlaceLayerRangeSetting is left at true,
    // which is its default, as the "0" stored by the first click in the control test shows.
    settings->setGuiScaleFactor (1.0);
    settings->setMidiVolumeCC (-1);
    settings->setNumAutoSaves (5);
    settings->setMiddleCOctave (3);
}

TEST_F (SettingsPageTest, ThePluginBuildsHideTheStandaloneRows)
{
    PlexaProcessor plugin (PlexaProcessor::Mode::plugin);
    SettingsComponent page (pageServices (plugin, resources));
    page.prepareToShow (false);

    for (auto* text : {"MIDI device polling", "Ignore layer colors in patches/presets", "Ask \"are you sure?\" before quitting", "Enable"})
        EXPECT_EQ (page.findControl (text), nullptr) << text;
    // In a plug-in these members still exist but are not added to the page, so they have no
    // parent. That differs from nativeTitleBarsToggle below, which is merely invisible.
    EXPECT_EQ (page.audioButton.getParentComponent(), nullptr);
    EXPECT_EQ (page.oscAddressBox.getParentComponent(), nullptr);

    // Version at 8, "Show tooltips" 16 below it; the empty accessibility row
    // keeps its place before "Plugin Windows".
    EXPECT_EQ (page.versionLabel.getBounds(), juce::Rectangle<int> (158, 8, 4000 - 16 - 150, 24));
    // 8 + 24 + 16 = 48. The toggle ends at 68, and a gap of 10 puts the size box at 78.
    EXPECT_EQ (page.tooltipsToggle.getBounds(), juce::Rectangle<int> (158, 48, 120, 20));
    EXPECT_EQ (page.guiSizeBox.getY(), 78);
    // This comes to 146: the 24-high size row, a gap, the empty 24-high row and another gap. If
    // the empty row gave up its place, the toggle would sit at 112.
    EXPECT_EQ (page.alwaysOnTopToggle.getY(), 78 + 24 + 10 + 24 + 10);
    EXPECT_FALSE (page.nativeTitleBarsToggle.isVisible());

    PlexaProcessor standalone (PlexaProcessor::Mode::standalone);
    SettingsComponent full (pageServices (standalone, resources));
    full.prepareToShow (true);
    EXPECT_TRUE (full.nativeTitleBarsToggle.isVisible());
    EXPECT_EQ (full.nativeTitleBarsToggle.getX(), full.alwaysOnTopToggle.getRight());
    // The position depends on the heights and gaps of the rows above, so adding or resizing one of
    // them changes this number.
    EXPECT_EQ (full.webBrowserToggle.getBottom(), 940);
    EXPECT_EQ (full.oscAddressBox.getX(), full.oscEnableToggle.getRight() + 20);
    EXPECT_EQ (full.velocityChannelBox.getBounds().getHeight(), 24);
    EXPECT_EQ (full.velocityCurveButton.getHeight(), 40);
    // The argument is applied on each call, not fixed by the first, so the same page can hide the
    // toggle again.
    full.prepareToShow (false);
    EXPECT_FALSE (full.nativeTitleBarsToggle.isVisible());
}

TEST_F (SettingsPageTest, OscFieldsAreStoredWhenEnabled)
{
    settings->getSettingsFile().removeValue ("networkParams");
    PlexaProcessor processor (PlexaProcessor::Mode::standalone);

    // Returns a copy, because the parsed document that owns the osc element is destroyed when the
    // lambda returns. The result is null when the key or the element is absent.
    auto storedOsc = [this]
    {
        auto xml = settings->getSettingsFile().getXmlValue ("networkParams");
        auto* osc = xml != nullptr ? xml->getChildByName ("osc") : nullptr;
        return osc != nullptr ? std::make_unique<juce::XmlElement> (*osc) : nullptr;
    };

    {
        SettingsComponent page (pageServices (processor, resources));
        EXPECT_EQ (page.oscAddressBox.getText(), "ANY IP");
        EXPECT_TRUE (page.oscPortEditor.isEnabled());
        // Item 1 is the loopback address; the test selects it by this index further down.
        EXPECT_EQ (page.oscAddressBox.getItemText (1), "127.0.0.1");

        page.oscPortEditor.setText ("8000");
        page.oscEnableToggle.setToggleState (true, juce::sendNotificationSync);
        auto osc = storedOsc();
        ASSERT_NE (osc, nullptr);
        // "ANY IP" is only the shown text; what gets stored is the wildcard address.
        EXPECT_EQ (osc->getStringAttribute ("ipAddress"), "0.0.0.0");
        EXPECT_EQ (osc->getIntAttribute ("portNumber"), 8000);
        EXPECT_TRUE (osc->getBoolAttribute ("connectAtStartup"));
        // Both fields are locked while OSC is on, so the test switches it off before entering
        // other values.
        EXPECT_FALSE (page.oscPortEditor.isEnabled());
        EXPECT_FALSE (page.oscAddressBox.isEnabled());

        // Off keeps address and port; on again with a port below 1024 keeps
        // the previous port.
        page.oscEnableToggle.setToggleState (false, juce::sendNotificationSync);
        osc = storedOsc();
        EXPECT_FALSE (osc->getBoolAttribute ("connectAtStartup"));
        EXPECT_EQ (osc->getIntAttribute ("portNumber"), 8000);
        EXPECT_TRUE (page.oscPortEditor.isEnabled());

        page.oscPortEditor.setText ("80");
        // Sends no notification, so the address can reach the settings only when the toggle is
        // switched on.
        page.oscAddressBox.setSelectedItemIndex (1, juce::dontSendNotification);
        page.oscEnableToggle.setToggleState (true, juce::sendNotificationSync);
        osc = storedOsc();
        // The fields are judged separately: port 80 is refused and 8000 stays, while the new
        // address from the same step is accepted.
        EXPECT_EQ (osc->getIntAttribute ("portNumber"), 8000);
        EXPECT_EQ (osc->getStringAttribute ("ipAddress"), "127.0.0.1");
    }

    // A stored address this machine does not have shows "ANY IP".
    NetworkParams params;
    params.oscIP = "10.255.255.254";
    params.oscPort = 9100;
    // Stored before the page is built, because the page is expected to show these values from
    // construction.
    settings->setNetworkParams (params);
    SettingsComponent page (pageServices (processor, resources));
    EXPECT_EQ (page.oscAddressBox.getText(), "ANY IP");
    // Only the address falls back; the stored port is still shown.
    EXPECT_EQ (page.oscPortEditor.getText(), "9100");
    settings->getSettingsFile().removeValue ("networkParams");
}

TEST_F (SettingsPageTest, TheDataFolderMustHoldLibrariesAndPresets)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    SettingsComponent page (pageServices (processor, resources));
    // Kept so that the shared settings can be given their real folder back at the end.
    const auto before = settings->getDataDirectoryPath();

    // Has Libraries but no Presets, so it fails just one half of the rule.
    const auto partial = folder.getFile().getChildFile ("Partial");
    partial.getChildFile ("Libraries").createDirectory();
    const auto good = folder.getFile().getChildFile ("Good");
    good.getChildFile ("Libraries").createDirectory();
    good.getChildFile ("Presets").createDirectory();

    // The current folder again: nothing happens.
    ui.fileAnswers.push_back (juce::File (before));
    page.changeDataFolder();
    // The last thing shown is still the chooser, so no warning followed it.
    EXPECT_EQ (ui.shown.back().kind, "folder");
    EXPECT_EQ (ui.shown.back().title, "Choose the root folder you want to use");

    ui.fileAnswers.push_back (partial);
    page.changeDataFolder();
    EXPECT_EQ (ui.shown.back().title, "Possible incorrect root folder");
    EXPECT_EQ (ui.shown.back().text, "That folder can't be used, because it does not contain expected sub-folders \"Libraries\" and \"Presets\".");
    EXPECT_EQ (settings->getDataDirectoryPath(), before);

    const auto shownBefore = ui.shown.size();
    ui.fileAnswers.push_back (good);
    page.changeDataFolder();
    // The count grows by one for the chooser itself; a warning would have made it two.
    EXPECT_EQ (ui.shown.size(), shownBefore + 1) << "only the chooser";
    EXPECT_EQ (settings->getDataDirectoryPath(), good.getFullPathName());
    EXPECT_EQ (page.dataFolderLabel.getText(), good.getFullPathName());

    page.openDataFolder();
    ASSERT_FALSE (ui.openedUrls.isEmpty());
    EXPECT_TRUE (ui.openedUrls[ui.openedUrls.size() - 1].endsWith ("Good"));

    settings->setDataDirectoryPath (before);
    // The path was changed behind the page's back, and showing the page again brings the label up
    // to date.
    page.prepareToShow (false);
    EXPECT_EQ (page.dataFolderLabel.getText(), before);
}

TEST_F (SettingsPageTest, TheVelocityRowShowsAndEditsAChannelsCurve)
{
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);
    SettingsComponent page (pageServices (processor, resources));
    page.setBounds (0, 0, 1000, 1000);
    EXPECT_EQ (page.velocityCurveButton.getTooltip(), "Adjust curve for MIDI Ch.1");
    // Compares addresses, not contents: the plot has to draw the processor's own table, so that an
    // edit is seen by both. Tables count from 0 and channels from 1, so index 9 below is MIDI
    // channel 10.
    EXPECT_EQ (page.velocityCurveButton.plot.getTable(), &processor.getVelocityCurves().getTable (0));

    page.velocityChannelBox.setSelectedItemIndex (9, juce::sendNotificationSync);
    EXPECT_EQ (page.velocityCurveButton.getTooltip(), "Adjust curve for MIDI Ch.10");
    EXPECT_EQ (page.velocityCurveButton.plot.getTable(), &processor.getVelocityCurves().getTable (9));

    MouseDriver mouse (page);
    mouse.click (page.getLocalPoint (&page.velocityCurveButton, page.velocityCurveButton.getLocalBounds().getCentre()));
    // The editor does not have to be open when the click returns, so this polls the message loop
    // for up to 2000 ms. On a timeout found stays null and the assertion below ends the test.
    auto* popup = [&]
    {
        PopupCurveEditor* found = nullptr;
        runMessageLoopUntil ([&]
                             { return (found = findOpenEditor<PopupCurveEditor>()) != nullptr; },
                             2000);
        return found;
    }();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->titleLabel.getText(), "MIDI Ch.10 Velocity Curve");
    // Closes the editor while the page and the processor, whose curve it edits, still exist.
    EXPECT_TRUE (closeAllCallOutBoxes());
}

//==============================================================================
// The content rows: installing a package, the database table and the rename
// list, each in fresh folders.
namespace
{
// Member order matters. The test folders come first, so they are in place before anything that
// works with the data folder, and settings must precede database, whose initialiser dereferences
// it.
class SettingsContentRowsTest : public ::testing::Test
{
protected:
    ScopedTestFolders folders;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    juce::SharedResourcePointer<UserSettings> settings;
    const std::shared_ptr<PresetDatabase> database = PresetDatabase::shareFor (*settings);
    TestEditorResources resources;
    PlexaProcessor processor{PlexaProcessor::Mode::standalone};

    juce::File data() const { return folders.getDataFolder(); }

    void SetUp() override { ignoreHarmlessXErrors(); }

    // The assertions need a void function and return only from this helper, so the calling test
    // carries on after a failed click.
    void clickControl (SettingsComponent& page, const juce::String& text)
    {
        auto* control = page.findControl (text);
        ASSERT_NE (control, nullptr) << text;
        ASSERT_TRUE (control->isVisible()) << text;
        MouseDriver (page).click (page.getLocalPoint (control, control->getLocalBounds().getCentre()));
    }
};

// TestServices has to be the first base: bases are initialised in the order listed, and the
// handler's constructor is given the settings and the UI that it holds.
struct InstallRecorder final : private TestServices, public DroppedFilesHandler
{
    InstallRecorder()
        : DroppedFilesHandler (*TestServices::settings, *TestServices::ui)
    {
    }

    juce::StringArray libraries;
    void librariesInstalled (const juce::StringArray& names) override { libraries = names; }
};
} // namespace

TEST_F (SettingsContentRowsTest, SelectVeskFileInstallsThroughTheDropHandler)
{
    SettingsComponent page (pageServices (processor, resources));
    page.setBounds (0, 0, 1000, 1200);
    InstallRecorder installer;
    page.onInstallContentPackage = [&installer] (const juce::String& path)
    { installer.installContentPackage (path); };

    EXPECT_EQ (page.installContentButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff104e3f));
    EXPECT_EQ (page.installContentButton.getBounds().getWidth(), 140);
    EXPECT_EQ (page.loadPatchButton.getX(), page.installContentButton.getRight() + 10);

    // Cancelled chooser: nothing.
    clickControl (page, "Select .vesk file...");
    // No answer was queued, which the scripted chooser treats as a cancel. The count of one shows
    // that no message followed.
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Choose your .vesk content file");
    EXPECT_EQ (ui.shown[0].patterns, "*.vesk");

    // The entry's path inside the zip is also its path below the data folder, which is checked
    // after the install.
    ui.fileAnswers.push_back (writeZip (folders.getRoot().getChildFile ("Keys.vesk"), {{"Libraries/Keys/Patches/K.plexa", "k"}}));
    // Queued before the click, because the install asks for confirmation while the click is still
    // being handled.
    ui.okCancelAnswers.push_back (true);
    clickControl (page, "Select .vesk file...");
    EXPECT_EQ (installer.libraries, juce::StringArray ("Keys"));
    EXPECT_TRUE (data().getChildFile ("Libraries/Keys/Patches/K.plexa").existsAsFile());
    EXPECT_EQ (ui.titles()[ui.titles().size() - 1], "New content installed successfully");
}

TEST_F (SettingsContentRowsTest, ViewDatabaseOpensTheTableTitledWithTheLibrariesFolder)
{
    SettingsComponent page (pageServices (processor, resources));
    page.setBounds (0, 0, 1000, 1200);

    juce::String shownTitle;
    struct Closer final : juce::Timer
    {
        juce::String& title;
        explicit Closer (juce::String& t)
            : title (t)
        {
            // Has to be running before the button is clicked: the click does not return while the
            // modal table is open, and the timer fires from within that wait.
            startTimer (20);
        }
        void timerCallback() override
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); window != nullptr && window->isCurrentlyModal())
                {
                    // The name is copied before the window is told to close, and into a string
                    // that outlives this timer.
                    title = window->getName();
                    stopTimer();
                    window->exitModalState (0);
                }
        }
    } closer (shownTitle);

    clickControl (page, "View Database...");
    EXPECT_EQ (shownTitle, settings->getLibrariesFolder().getFullPathName());
    EXPECT_EQ (page.viewDatabaseButton.getTooltip(), "View entire database in tabular form");
}

TEST_F (SettingsContentRowsTest, RenamePluginsAppearsOnlyWithAListAndConsumesIt)
{
    const auto listFile = data().getChildFile ("RenamePlugins.xml");
    juce::StringArray logged;
    // The logger captures a local list, while the database is shared and may outlive this test.
    // The last two lines therefore detach it.
    database->setLogger ([&logged] (const juce::String& line)
                         { logged.add (line); });

    {
        SettingsComponent page (pageServices (processor, resources));
        // The page looks for the list when it is built, which is why each stage below writes the
        // file first and then makes a new page.
        EXPECT_EQ (page.findControl ("Rename Plugins..."), nullptr);
    }

    // An empty list: consumed, the button hides, no rebuild.
    listFile.replaceWithText ("<RenameList/>");
    {
        SettingsComponent page (pageServices (processor, resources));
        page.setBounds (0, 0, 1000, 1200);
        EXPECT_EQ (page.renamePluginsButton.getX(), page.fullRebuildButton.getRight() + 10);
        clickControl (page, "Rename Plugins...");
        EXPECT_FALSE (listFile.exists());
        EXPECT_FALSE (page.renamePluginsButton.isVisible());
        // With no entries there is nothing to rewrite, so the costly rebuild is skipped even
        // though the list is deleted.
        EXPECT_FALSE (logged.joinIntoString ("\n").contains ("forceFullRebuild"));
    }

    // A list that renames a stored layer preset: rewritten, then a full
    // rebuild.
    const auto preset = settings->getLayerPresetsFolder().getChildFile ("Instrument/P.xml");
    // The folder is made first, because writing the text does not create missing parent folders.
    preset.getParentDirectory().createDirectory();
    preset.replaceWithText ("<Layer><Instrument><PLUGIN name=\"Old\" descriptiveName=\"Old\" format=\"VST3\" category=\"\" manufacturer=\"M\" version=\"1\" file=\"/x/Old.vst3\" uniqueId=\"1\" isInstrument=\"1\" numInputs=\"0\" numOutputs=\"2\" isShell=\"0\"/></Instrument></Layer>");
    // oldName="Old" matches the name in the preset above, and the remaining attributes describe
    // the plug-in that replaces it.
    listFile.replaceWithText ("<RenameList><PLUGIN oldName=\"Old\" name=\"New\" descriptiveName=\"New\" format=\"VST3\" category=\"\" manufacturer=\"M\" version=\"2\" file=\"/x/New.vst3\" uniqueId=\"2\" isInstrument=\"1\" numInputs=\"0\" numOutputs=\"2\" isShell=\"0\"/></RenameList>");
    {
        SettingsComponent page (pageServices (processor, resources));
        page.setBounds (0, 0, 1000, 1200);
        clickControl (page, "Rename Plugins...");
        EXPECT_FALSE (listFile.exists());
        EXPECT_TRUE (logged.joinIntoString ("\n").contains ("forceFullRebuild"));
        // Parsed again from disk, so this proves that the preset file itself was rewritten and not
        // just the database entry.
        EXPECT_EQ (juce::parseXML (preset)->getChildByName ("Instrument")->getChildByName ("PLUGIN")->getStringAttribute ("name"), "New");
    }
    // The thread is stopped before the logger is cleared, so that it cannot log a line while the
    // logger is being replaced or after the list is gone.
    database->stopThread (5000);
    database->setLogger (nullptr);
}
