// The main window's Operations and Help menus.
#include "PlexaEditor.h"

#include "AboutBox.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/UiServices.h"

namespace
{
// The maker's pages the Help menu opens.
constexpr const char* updatesUrl = "https://www.corvantis.com/plexa/versions";
constexpr const char* newsUrl = "https://www.corvantis.com/plexa/news";
constexpr const char* manualUrl = "https://www.corvantis.com/plexa/manual";
constexpr const char* forumsUrl = "https://forum.corvantis.com";
constexpr const char* webSiteUrl = "https://www.corvantis.com";
} // namespace

// Alt skips the menu and toggles the CPU meters through the same dispatcher that handles a menu
// choice, so both ways run the same code. Otherwise the id that showMenu returns goes straight
// into operationsMenuChosen.
void PlexaEditor::showOperationsMenu (juce::ModifierKeys mods)
{
    if (mods.isAltDown())
    {
        operationsMenuChosen (toggleCpuMetersItem);
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (toggleCpuMetersItem, "Toggle CPU meters");
    menu.addSeparator();
    menu.addItem (saveWindowSizeItem, "Save preferred window size");
    menu.addItem (revertWindowSizeItem, "Revert to default window size");
    menu.addSeparator();
    menu.addItem (closeAllPluginWindowsItem, "Close all plug-in windows");
    menu.addItem (pluginWindowsToFrontItem, "All plug-in windows to front");

    if (processor.isEmbeddedInstance())
    {
        menu.addSeparator();
        // The last argument is the tick, not the enabled state: with 2 such patches the item shows
        // ticked, with 0 it shows plain, and it can be clicked either way.
        menu.addItem (loadNoPitchShiftItem, "Load patches 'No Pitch Shift'", true, patchState.getNumNoPitchShiftPatches() != 0);
    }

    operationsMenuChosen (processor.getRoot().getUi().showMenu (menu));
}

// An id without a case falls to the default and changes nothing, so a new menu item needs a case
// here as well as its addItem call.
void PlexaEditor::operationsMenuChosen (int itemId)
{
    switch (itemId)
    {
        case toggleCpuMetersItem:
            setCpuMetersShown (! showCpuMeters);
            break;
        case saveWindowSizeItem:
            saveWindowSize();
            break;
        case revertWindowSizeItem:
            revertWindowSize();
            break;
        case closeAllPluginWindowsItem:
            closeAllPluginWindows();
            break;
        case pluginWindowsToFrontItem:
            pluginWindows.bringAllToFront();
            break;
        case loadNoPitchShiftItem:
            // Flips the setting using the same count that the menu's tick is drawn from: with 0
            // patches it passes true, with 2 it passes false.
            patchState.setLoadNoPitchShift (patchState.getNumNoPitchShiftPatches() == 0);
            break;
        default:
            break;
    }
}

// The flag is what the next toggle inverts, while the icon strip and the body each have to be told
// separately. Change the meters through this method, or the three fall out of step.
void PlexaEditor::setCpuMetersShown (bool show)
{
    showCpuMeters = show;
    iconStrip.setCpuMetersVisible (show);
    body.setCpuMetersVisible (show);
}

void PlexaEditor::showHelpMenu()
{
    juce::PopupMenu menu;
    // The label names what the click will do, so it reads as the opposite of the current setting:
    // with tooltips on it says "Hide Tooltips". It is right on each opening because the menu is
    // built anew.
    menu.addItem (tooltipsItem, settings.getShowTooltips() ? "Hide Tooltips" : "Show Tooltips");
    menu.addItem (aboutItem, "About Plexa...");
    menu.addItem (updatesItem, "Check for Updates...");
    menu.addItem (newsItem, "Plexa News...");
    menu.addItem (manualItem, "Plexa Manual...");
    menu.addItem (forumsItem, "Corvantis Forums...");
    menu.addItem (webSiteItem, "Corvantis Web site...");
    helpMenuChosen (processor.getRoot().getUi().showMenu (menu));
}

void PlexaEditor::helpMenuChosen (int itemId)
{
    switch (itemId)
    {
        case tooltipsItem:
            // Inverts the stored setting, which is also what the label was chosen from.
            settings.setShowTooltips (! settings.getShowTooltips());
            break;
        case aboutItem:
            AboutBox::show (resources);
            break;
        case updatesItem:
            processor.getRoot().getUi().openUrl (updatesUrl);
            break;
        case newsItem:
            processor.getRoot().getUi().openUrl (newsUrl);
            break;
        case manualItem:
            processor.getRoot().getUi().openUrl (manualUrl);
            break;
        case forumsItem:
            processor.getRoot().getUi().openUrl (forumsUrl);
            break;
        case webSiteItem:
            processor.getRoot().getUi().openUrl (webSiteUrl);
            break;
        default:
            break;
    }
}
