/*
 * Runs a paged row of macro knobs with name labels, learn buttons and menus on top of the engine's
 * macros. Knobs, labels and attachments are parallel arrays over all pages, indexed by macro
 * number; paging only changes which are visible and laid out. User actions go from the widgets to
 * the macros, and engine events return through eventReceived(), which rereads the macros into the
 * widgets. Parameter learning is kept in the macros as a pending number, MIDI learning here in
 * ccLearnKnob. Both menus pass the chosen id to a separate method, which the modifier shortcuts
 * call directly.
 */
#include "gui/panels/MacroKnobsComponent.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "core/EngineEdition.h"
#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "engine/macros/MacroKnobs.h"
#include "engine/paths/ParameterPaths.h"
#include "gui/panels/MacroLinksEditor.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/Sliders.h"
#include "platform/UiServices.h"

namespace
{
const juce::String macroPresetFolder ("Macro Presets");
const juce::String ccPresetFolder ("Midi Controller Presets");

juce::File presetFolder (UserSettings& settings, const juce::String& name)
{
    auto folder = settings.getPresetsFolder().getChildFile (name);
    // Created on demand, so the chooser has a folder to start in before the first preset is saved.
    folder.createDirectory();
    return folder;
}

// A failed write is not reported.
void savePresetFile (UiServices& ui, UserSettings& settings, const juce::String& title, const juce::String& folderName, const juce::XmlElement& preset)
{
    // A cancelled chooser gives an empty file, and then nothing is written.
    const auto file = ui.chooseFileToSave (title, presetFolder (settings, folderName), "*.xml");

    if (file != juce::File())
        XmlWriter::writeToFile (preset, file);
}

// An invalid file when cancelled.
juce::File choosePresetFile (UiServices& ui, UserSettings& settings, const juce::String& title, const juce::String& folderName)
{
    return ui.chooseFileToOpen (title, presetFolder (settings, folderName), "*.xml");
}
} // namespace

// Both counts are raised to at least one: knobsPerPage is a divisor in showPage(), and with no
// page there would be no knob to lay out. The number of knobs is fixed here for the component's
// lifetime.
MacroKnobsComponent::MacroKnobsComponent (MacroLinksWindowSet& linkWindows, const MacroPanelServices& p, int perPage, int numPages)
    : operationsButton (Icons::smallTarget(), theme->lightGreyColour)
    , learnButton (Icons::learnPlus(), theme->lightGreyColour, theme->aquaColour)
    , windows (linkWindows)
    , engine (p)
    , knobsPerPage (juce::jmax (1, perPage))
    , pages (juce::jmax (1, numPages))
{
    operationsButton.setTooltip ("Operations menu for all knobs");
    operationsButton.onClick = [this]
    { showOperationsMenu(); };
    learnButton.setTooltip ("Learn parameter to first free knob");
    learnButton.onClick = [this]
    { toggleFirstFreeLearn(); };
    addAndMakeVisible (operationsButton);

    // Without macro learning the button exists but is never added, so the layout and blinking code
    // can go on using it without a check.
    if (EngineEdition::features.macroLearning)
        addAndMakeVisible (learnButton);

    for (int n = 0; n < pages; ++n)
    {
        auto* button = pageButtons.add (new SimpleButton());
        button->setButtonText (juce::String (n + 1));
        button->outlineColour = theme->dimTextColour;
        button->cornerSize = 4.0f;
        button->setTooltip ("Knobs page " + juce::String (n + 1));
        button->onClick = [this, n]
        { showPage (n); };
        addAndMakeVisible (button);
    }

    auto& macros = engine.macros;

    for (int i = 0; i < knobsPerPage * pages; ++i)
    {
        // There may be no macro for this index. The knob is still made, with an empty name and no
        // attachment, so that an index means the same thing in each array.
        auto* macro = macros.getMacro (i);
        auto* knob = knobs.add (new MidiKnob (0.0f, 1.0f, {}));
        knob->setTooltip ("Drag to adjust, Right-click for options");
        knob->setMidiCc (macros.getMacroCcNumber (i));

        // A null entry is added for a knob without a host parameter, which keeps attachments in
        // step with knobs.
        attachments.add (macro != nullptr && macro->hostParameter != nullptr
                             ? new ParameterSliderAttachment (*macro->hostParameter, *knob)
                             : nullptr);

        knob->onMenuRequest = [this, i] (juce::ModifierKeys mods)
        { showKnobMenu (i, mods); };
        knob->learnButton.setVisible (EngineEdition::features.macroLearning);
        // The returned flag tells the knob whether its own learn is now pending.
        knob->onLearnClicked = [this, i]
        { return toggleKnobLearn (i); };
        knob->onAltClick = [this, i]
        { windows.open (i); };
        knob->onUserValueChange = [this, i] (float value)
        { engine.macros.sendMacroMidi (i, value); };
        addAndMakeVisible (knob);

        auto* label = nameLabels.add (new juce::Label());
        label->setText (macro != nullptr ? macro->name : juce::String(), juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        // A double click starts editing, a single click does not, and losing the focus keeps the
        // typed text.
        label->setEditable (false, true, false);
        label->onTextChange = [this, i, label]
        { engine.macros.setMacroName (i, label->getText()); };
        addAndMakeVisible (label);
    }

    // The first layout and the first values are set before the listeners are added, so an event
    // finds the arrays complete.
    showPage (0);
    refreshKnobs();

    engine.broadcasters.controllers.addListener (this);
    engine.broadcasters.events.addListener (this);
}

MacroKnobsComponent::~MacroKnobsComponent()
{
    // The attachments were made on the knobs, so they are removed while the knobs still exist,
    // without relying on the order of the members.
    for (int i = attachments.size(); --i >= 0;)
        attachments.remove (i);

    engine.broadcasters.events.removeListener (this);
    engine.broadcasters.controllers.removeListener (this);
}

//==============================================================================
void MacroKnobsComponent::showPage (int page)
{
    // The page is limited to the existing ones. With 8 knobs per page, knob 19 belongs to page 19
    // / 8 = 2, the third button.
    currentPage = juce::jlimit (0, pages - 1, page);

    for (int j = 0; j < pageButtons.size(); ++j)
        pageButtons.getUnchecked (j)->setToggleState (j == currentPage, juce::dontSendNotification);

    for (int i = 0; i < knobs.size(); ++i)
    {
        const auto shown = i / knobsPerPage == currentPage;
        knobs.getUnchecked (i)->setVisible (shown);
        nameLabels.getUnchecked (i)->setVisible (shown);
    }

    // resized() places only the knobs of the current page, so those just made visible would
    // otherwise keep the bounds of an earlier size or have none.
    resized();
}

// Brings values, names and linked state over from the macros. It leaves the CC labels alone:
// whoever changes the assignments must update those too, as setAllCcLabels() does.
void MacroKnobsComponent::refreshKnobs()
{
    auto& macros = engine.macros;

    for (int i = 0; i < nameLabels.size(); ++i)
    {
        auto* macro = macros.getMacro (i);
        auto& knob = *knobs.getUnchecked (i);
        auto& label = *nameLabels.getUnchecked (i);
        const auto linked = macro != nullptr && ! macro->links.isEmpty();

        knob.linked = linked;
        knob.repaint();

        // A knob whose macro is missing keeps its last value but loses its name and its linked
        // look.
        if (macro != nullptr)
            knob.setValue (macro->value.load(), juce::sendNotificationAsync);

        label.setColour (juce::Label::textColourId, linked ? theme->textColour : theme->dimTextColour);
        label.setText (macro != nullptr ? macro->name : juce::String(), juce::dontSendNotification);
    }
}

// Knobs hold their own copy of the CC number, so this must follow any call that replaces the
// assignments as a whole, such as loading a preset.
void MacroKnobsComponent::setAllCcLabels()
{
    for (int i = 0; i < knobs.size(); ++i)
    {
        knobs.getUnchecked (i)->setMidiCc (engine.macros.getMacroCcNumber (i));
        knobs.getUnchecked (i)->repaint();
    }
}

//==============================================================================
// Learning.

void MacroKnobsComponent::toggleFirstFreeLearn()
{
    auto& macros = engine.macros;

    // The pending number is -2 when nothing is being learned, -1 when the first free knob is to
    // take the parameter, and otherwise the index of the knob that waits. If another learn is
    // pending, this click only replaces it with -1.
    macros.setPendingMacroLearn (macros.getPendingMacroLearn() == -2 ? -1 : -2);
    updateLearnBlinking();
}

bool MacroKnobsComponent::toggleKnobLearn (int knob)
{
    auto& macros = engine.macros;

    // Any pending learn, even another knob's or the first-free one, is cancelled by this click and
    // a second click is needed to start this knob's. With knob 3 waiting, a click on knob 5 gives
    // -2 and returns false; the next one gives 5 and returns true.
    macros.setPendingMacroLearn (macros.getPendingMacroLearn() == -2 ? knob : -2);
    updateLearnBlinking();
    return macros.getPendingMacroLearn() == knob;
}

void MacroKnobsComponent::updateLearnBlinking()
{
    // A button blinks exactly while its learn is pending: a learn cancelled
    // by another button must not leave its own still blinking.
    const auto pending = engine.macros.getPendingMacroLearn();

    // A button already in the right state is left untouched, so this can be called after any
    // change without disturbing the one that is blinking.
    auto set = [] (FlashingIconButton& button, bool on)
    {
        if (button.isFlashing() != on)
            button.setFlashing (on);
    };

    set (learnButton, pending == -1);

    for (int i = 0; i < knobs.size(); ++i)
        set (knobs.getUnchecked (i)->learnButton, pending == i);
}

//==============================================================================
// Events.

void MacroKnobsComponent::eventReceived (EventBroadcaster* source, int eventId)
{
    // Controller messages matter only while a knob waits for MIDI learn; at other times
    // ccLearnKnob is -1 and they are dropped.
    if (source == &engine.broadcasters.controllers)
    {
        // (controller << 8) | value; channel pressure is 0x8000 | value and
        // so reads as controller 128.
        if (! juce::isPositiveAndBelow (ccLearnKnob, knobs.size()))
            return;

        // Controller 7 with value 100 arrives as 7 * 256 + 100 = 1892, and the shift gives 7 back.
        const auto cc = eventId >> 8;
        knobs.getUnchecked (ccLearnKnob)->setMidiCc (cc);
        engine.macros.setMacroCcNumber (ccLearnKnob, cc);
        // The first message ends the learn, so the rest of the same controller movement cannot
        // assign it again.
        ccLearnKnob = -1;
        return;
    }

    if (source != &engine.broadcasters.events)
        return;

    // A new patch can bring other CC numbers as well as other macros. refreshKnobs() does not
    // reread the former, hence the loop before it.
    if (eventId == EngineEvents::patchLoaded)
    {
        auto& macros = engine.macros;

        for (int i = 0; i < nameLabels.size(); ++i)
        {
            auto* macro = macros.getMacro (i);
            nameLabels.getUnchecked (i)->setText (macro != nullptr ? macro->name : juce::String(), juce::dontSendNotification);
            knobs.getUnchecked (i)->setMidiCc (macros.getMacroCcNumber (i));
        }

        refreshKnobs();
    }
    else if (eventId == EngineEvents::macrosChanged || eventId == EngineEvents::macroLinkAdded
             || eventId == EngineEvents::macroLinkRemoved)
    {
        refreshKnobs();
    }
    else if (eventId == EngineEvents::macroAssigned)
    {
        // An assignment can complete a pending learn, so the blinking is read again from the
        // macros.
        updateLearnBlinking();
    }
}

//==============================================================================
// The operations menu.

void MacroKnobsComponent::showOperationsMenu()
{
    // Alt-click is a shortcut for pasting all definitions without opening the menu.
    if (operationsButton.lastClickModifiers.isAltDown())
    {
        operationsMenuChosen (pasteAllItem);
        return;
    }

    juce::PopupMenu menu;
    menu.addItem (saveMacroPresetItem, "Save Macro Definitions preset...");
    menu.addItem (loadMacroPresetItem, "Load Macro Definitions preset...");
    menu.addItem (copyAllItem, "Copy ALL Macro Definitions");
    menu.addItem (pasteAllItem, "Paste ALL Macro Definitions");
    menu.addSeparator();
    menu.addItem (saveCcPresetItem, "Save CC Assignments preset...");
    menu.addItem (loadCcPresetItem, "Load CC Assignments preset...");
    menu.addSeparator();
    menu.addItem (addEmbeddedAllItem, "Add Embedded Plexa links (ALL)");
    menu.addItem (addEmbeddedOptimizedItem, "Add Embedded Plexa links (optimized)");
    menu.addItem (removeEmbeddedAllItem, "Remove Embedded Plexa links (ALL)");
    menu.addItem (removeEmbeddedOptimizedItem, "Remove Embedded Plexa links (optimized)");
    menu.addSeparator();
    menu.addItem (removeInvalidLinksItem, "Remove all invalid links");
    menu.addItem (initializeAllItem, "INITIALIZE (Clear ALL) macro links");
    menu.addSeparator();
    menu.addItem (duplicateAllToAllLayersItem, "DUPLICATE links to ALL layers");

    // The choice is handled apart from the menu, so a shortcut and a menu item run the same code.
    // An id without a case there does nothing.
    operationsMenuChosen (engine.ui.showMenu (menu));
}

// Carries out one operation on all macros. Changes that send an engine event reach the knobs
// through eventReceived(); the cases that need more refresh them here.
void MacroKnobsComponent::operationsMenuChosen (int itemId)
{
    auto& ui = engine.ui;
    auto& macros = engine.macros;

    switch (itemId)
    {
        case saveMacroPresetItem:
            savePresetFile (engine.ui, settings, "Save new Macro Definitions preset file", macroPresetFolder, *macros.createMacroPresetXml());
            break;

        case loadMacroPresetItem:
        {
            const auto file = choosePresetFile (engine.ui, settings, "Select a Macro Definitions preset file", macroPresetFolder);

            if (file != juce::File())
            {
                const auto xml = OutsideXml::read (file);
                // The parse result may be null. The error text passed along then stops
                // loadMacroPreset() before it uses the pointer.
                loadMacroPreset (xml.get(), false, xml == nullptr ? "Not a valid XML file" : juce::String());
            }
            break;
        }

        case copyAllItem:
            ui.copyTextToClipboard (XmlWriter::toText (*macros.createMacroPresetXml()));
            break;

        case pasteAllItem:
        {
            const auto xml = OutsideXml::parse (ui.getTextFromClipboard(), "the pasted text");
            // No error text is needed here: for the clipboard, unreadable text and a wrong root
            // tag get the same message.
            loadMacroPreset (xml.get(), true, {});
            break;
        }

        case saveCcPresetItem:
            savePresetFile (engine.ui, settings, "Save new MIDI CC Assignments preset file", ccPresetFolder, *macros.createMidiCcPresetXml());
            break;

        case loadCcPresetItem:
        {
            const auto file = choosePresetFile (engine.ui, settings, "Select a MIDI CC Assignments preset file", ccPresetFolder);

            if (file != juce::File())
                loadCcPreset (file);
            break;
        }

        case addEmbeddedAllItem:
            macros.addEmbeddedInstanceMacroLinks (true, true);
            break;

        case addEmbeddedOptimizedItem:
            macros.addEmbeddedInstanceMacroLinks (false, true);
            break;

        case removeEmbeddedAllItem:
            macros.removeEmbeddedInstanceLinksForAll();
            break;

        case removeEmbeddedOptimizedItem:
            // Takes the embedded links away first and then makes the same call as the optimized
            // add item, so this item is a replacement and not a plain removal.
            macros.removeEmbeddedInstanceLinksForAll();
            macros.addEmbeddedInstanceMacroLinks (false, true);
            break;

        case removeInvalidLinksItem:
            macros.removeUnresolvableLinks();
            break;

        case initializeAllItem:
            macros.resetMacros();
            refreshKnobs();
            break;

        case duplicateAllToAllLayersItem:
            // Run before the loop so that links which lead nowhere are not copied to further
            // layers, and again at the end for copies that do not resolve there.
            macros.removeUnresolvableLinks();

            for (int i = 0; i < macros.getNumMacros(); ++i)
                macros.extendMacroLinksToAllLayers (i, false);

            // One event after the loop covers all macros, so the panel refreshes once for the
            // whole operation.
            engine.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
            macros.removeUnresolvableLinks();
            break;

        default:
            break;
    }
}

// Checks the preset, reports the first problem in an alert and otherwise replaces the macros. The
// source decides the wording; fileError counts only for files. Nothing is changed when the check
// fails, so a bad file or clipboard leaves the current macros as they are.
void MacroKnobsComponent::loadMacroPreset (const juce::XmlElement* xml, bool fromClipboard, const juce::String& fileError)
{
    juce::String error;

    if (fromClipboard)
    {
        if (xml == nullptr || ! xml->hasTagName ("PlexaMacroPreset"))
            error = "You must Copy macro definitions before you can Paste.";
    }
    else if (fileError.isNotEmpty())
    {
        error = fileError;
    }
    else if (xml == nullptr || ! xml->hasTagName ("PlexaMacroPreset"))
    {
        error = "Selected file does not contain a valid Macro Definitions preset";
    }

    if (error.isNotEmpty())
    {
        engine.ui.showAlert (UiServices::AlertKind::info,
                             fromClipboard ? "Errors pasting Macro Definitions" : "Errors loading Macro Definitions preset file",
                             error);
        return;
    }

    // Open link windows let go of their links before the links are replaced.
    windows.refreshAll (true, false);
    // Past the error return xml cannot be null: each branch above sets an error for a null
    // pointer, or was given one by its caller.
    engine.macros.loadMacroPresetXml (*xml);
    setAllCcLabels();

    for (int i = 0; i < nameLabels.size(); ++i)
        if (auto* macro = engine.macros.getMacro (i))
            nameLabels.getUnchecked (i)->setText (macro->name, juce::sendNotificationSync);
}

void MacroKnobsComponent::loadCcPreset (const juce::File& file)
{
    // Here the file is read inside the method, so a parse failure and a wrong root tag are told
    // apart on the spot. Either one returns before any assignment changes.
    const auto xml = OutsideXml::read (file);
    juce::String error;

    if (xml == nullptr)
        error = "Not a valid XML file";
    else if (! xml->hasTagName ("PlexaMidiCCPreset"))
        error = "Selected file does not contain a valid MIDI CC Assignments preset";

    if (error.isNotEmpty())
    {
        engine.ui.showAlert (UiServices::AlertKind::info, "Errors loading MIDI CC Assignments file", error);
        return;
    }

    engine.macros.loadMidiCcPresetXml (*xml);
    // The knobs still show the old numbers until they are told, since loading changes only the
    // macros.
    setAllCcLabels();

    for (int i = 0; i < nameLabels.size(); ++i)
        if (auto* macro = engine.macros.getMacro (i))
            nameLabels.getUnchecked (i)->setText (macro->name, juce::dontSendNotification);
}

//==============================================================================
// A knob's menu.

void MacroKnobsComponent::showKnobMenu (int knob, juce::ModifierKeys mods)
{
    // The order of these tests matters. Shift comes first, so Shift with Ctrl copies the knob
    // instead of opening its links, and Shift alone pastes. Alt initializes at once, without
    // asking.
    if (mods.isShiftDown())
    {
        knobMenuChosen (knob, mods.isCtrlDown() ? copyKnobItem : pasteKnobItem);
        return;
    }

    if (mods.isAltDown())
    {
        knobMenuChosen (knob, initializeKnobItem);
        return;
    }

    if (mods.isCtrlDown() || mods.isRightButtonDown())
    {
        knobMenuChosen (knob, linkedParametersItem);
        return;
    }

    juce::PopupMenu controllers;

    for (int c = 0; c < 128; ++c)
    {
        const auto text = UnidirectionalSlider::getControllerItemText (c);

        // Item ids run on from firstCcItem in controller order, so controller 74 is firstCcItem +
        // 74 and knobMenuChosen() gets it back by subtraction.
        controllers.addItem (firstCcItem + c, text);
    }

    controllers.addItem (channelAftertouchItem, "Channel Aftertouch");

    juce::PopupMenu menu;
    menu.addItem (linkedParametersItem, "Linked Parameters...");
    menu.addSeparator();
    menu.addItem (copyValueItem, "Copy Value");
    menu.addItem (pasteValueItem, "Paste Value");
    menu.addSeparator();
    menu.addItem (copyKnobItem, "Copy Knob");
    menu.addItem (pasteSwapKnobItem, "Paste/Swap Knob");
    menu.addItem (pasteKnobItem, "Paste Knob");
    menu.addSeparator();
    menu.addItem (initializeKnobItem, "INITIALIZE");
    menu.addSeparator();
    // The text depends on whether any knob of the panel is learning, not just this one, because
    // there is a single ccLearnKnob.
    menu.addItem (midiLearnItem, ccLearnKnob >= 0 ? "CANCEL MIDI Learn" : "MIDI Learn");
    menu.addSubMenu ("Assign CC", controllers);
    menu.addItem (unassignCcItem, "Unassign CC");
    menu.addSeparator();
    menu.addItem (duplicateToAllLayersItem, "Duplicate links to ALL layers");

    knobMenuChosen (knob, engine.ui.showMenu (menu));
}

// Carries out one item for one knob, whether it came from the menu or from a modifier click. An
// index outside the knobs is ignored.
void MacroKnobsComponent::knobMenuChosen (int knob, int itemId)
{
    if (! juce::isPositiveAndBelow (knob, knobs.size()))
        return;

    auto& macros = engine.macros;
    auto& ui = engine.ui;

    // Channel aftertouch passes through the same subtraction, so its id has to lie 128 above
    // firstCcItem to be stored as the number MIDI learn gives it in eventReceived().
    if (itemId >= firstCcItem && itemId <= channelAftertouchItem)
    {
        // The knob's label and the macros each hold the number, so both are set; the same goes for
        // unassigning, where -1 stands for no controller.
        knobs.getUnchecked (knob)->setMidiCc (itemId - firstCcItem);
        macros.setMacroCcNumber (knob, itemId - firstCcItem);
        return;
    }

    switch (itemId)
    {
        case linkedParametersItem:
            windows.open (knob);
            break;

        case copyValueItem:
            if (auto* macro = macros.getMacro (knob))
                ui.copyTextToClipboard (BasicKnob::formatGeneral (macro->value.load()));
            break;

        case pasteValueItem:
            macros.setMacroValueFromClipboard (knob);
            knobs.getUnchecked (knob)->repaint();
            break;

        case copyKnobItem:
            macros.copyMacroToClipboard (knob);
            break;

        case pasteSwapKnobItem:
            macros.pasteMacroFromClipboard (knob, true);
            break;

        case pasteKnobItem:
            macros.pasteMacroFromClipboard (knob, false);
            break;

        case initializeKnobItem:
            macros.resetMacro (knob);
            // Tells the other listeners that the macro changed; the direct refresh below does not
            // depend on when this event is delivered.
            engine.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
            refreshKnobs();
            break;

        case midiLearnItem:
            if (ccLearnKnob < 0)
            {
                knobs.getUnchecked (knob)->setLearning (true);
                ccLearnKnob = knob;
            }
            else
            {
                // Cancels the knob that is waiting, which need not be the one whose menu was
                // opened. Choosing the item on knob 5 while knob 2 learns stops knob 2 and starts
                // nothing on 5.
                knobs.getUnchecked (ccLearnKnob)->setLearning (false);
                ccLearnKnob = -1;
            }
            break;

        case unassignCcItem:
            knobs.getUnchecked (knob)->setMidiCc (-1);
            macros.setMacroCcNumber (knob, -1);
            break;

        case duplicateToAllLayersItem:
            macros.extendMacroLinksToAllLayers (knob, true);
            break;

        default:
            break;
    }
}

//==============================================================================
void MacroKnobsComponent::paint (juce::Graphics& g)
{
    g.setColour (theme->instStandardColour);
    // The strip ends 14 above the bottom edge. resized() keeps the learn button 22 above it, which
    // leaves 8 of the strip below the button, as there is above the operations button.
    g.fillRect (getWidth() - iconColumnWidth, 0, iconColumnWidth, juce::jmax (0, getHeight() - 14));
}

// Takes the icon column off the right and the page buttons off the left, then spreads the current
// page's knobs over what is left. Knobs of other pages keep their old bounds until showPage()
// calls this again.
void MacroKnobsComponent::resized()
{
    auto area = getLocalBounds();

    auto icons = area.removeFromRight (iconColumnWidth);
    icons.removeFromTop (8);
    icons.removeFromBottom (22);
    operationsButton.setBounds (icons.removeFromTop (24).reduced (2));
    learnButton.setBounds (icons.removeFromBottom (24));

    area.removeFromRight (14);

    // Rounds up to columns of four buttons: 4 pages need (4 + 3) / 4 = 1 column and 5 pages need
    // 2.
    const auto columns = (pageButtons.size() + 3) / 4;

    for (int column = 0; column < columns; ++column)
    {
        auto strip = area.removeFromLeft (pageButtonWidth);
        area.removeFromLeft (pageButtonGap);

        for (int n = column * 4; n < juce::jmin (pageButtons.size(), column * 4 + 4); ++n)
        {
            pageButtons.getUnchecked (n)->setBounds (strip.removeFromTop (pageButtonHeight));
            strip.removeFromTop (pageButtonGap);
        }
    }

    const auto x0 = area.getX() + 10;
    const auto available = juce::jmax (0, area.getWidth() - 20);
    const auto n = knobsPerPage;
    auto w = theme->auxSize4;
    auto gap = 0;

    // A single knob skips this, since n - 1 would divide by zero; it keeps the theme's size at the
    // left.
    if (n > 1)
    {
        // Knobs keep their size while the gap between them is wide enough: 8 knobs of 60 in 600
        // leave 120 / 7 = 17. In 480 that gap would be 0, so with a smallest gap of 6 the knobs
        // shrink to (480 - 42) / 8 = 54.
        gap = (available - n * w) / (n - 1);

        if (gap < theme->gap)
        {
            gap = theme->gap;
            w = (available - (n - 1) * theme->gap) / n;
        }
    }

    const auto h = getHeight();

    for (int j = 0; j < n; ++j)
    {
        const auto i = j + n * currentPage;

        if (! juce::isPositiveAndBelow (i, knobs.size()))
            break;

        const auto x = x0 + j * (w + gap);
        // In a very narrow panel w can turn negative, so it is held at zero here. The bottom 20
        // pixels are kept for the name label.
        knobs.getUnchecked (i)->setBounds (x, 0, juce::jmax (0, w), juce::jmax (0, h - 20));
        nameLabels.getUnchecked (i)->setBounds (x, h - 20, juce::jmax (0, w), 20);
    }
}
