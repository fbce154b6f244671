/*
 * Implements the main areas of the editor: a header for patch work and gain, a body that swaps
 * between the layer stack and the other pages, a footer with exchangeable panels, and a strip of
 * icon buttons. Clicks go out to the editor, the processor and its patch files; engine and
 * database events come back and refresh what is shown. Header, body and footer register for those
 * events when built and unregister when destroyed. Saving runs from the header's Save button
 * through the metadata dialog to one of three ways of writing files.
 */
#include "EditorPanels.h"
#include "engine/EngineEvents.h"

#include "engine/EngineRoot.h"

#include "PlexaEditor.h"
#include "engine/patch/MetadataImport.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/panels/MacroPanelServices.h"
#include "gui/presets/PresetMetadataDialog.h"
#include "gui/toolkit/Icons.h"
#include "hosting/PluginScanProtocol.h"
#include "platform/UiServices.h"
#include "presets/PresetDatabase.h"

//==============================================================================
namespace
{
constexpr juce::uint32 teal = 0xff29c49f;
constexpr juce::uint32 arrowBackground = 0xff151d1b;
constexpr int arrowColumnWidth = 34, buttonColumnWidth = 90;
constexpr const char* versionText = "STD v1.10.2";

// The brand mark drawn above the Layers button.
const char* const logoSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 108 36">
<path d="M4 30 L18 6 L32 30 Z" fill="none" stroke="#29c49f" stroke-width="3" stroke-linejoin="round"/>
<path d="M22 30 L36 6 L50 30 Z" fill="none" stroke="#59fce0" stroke-width="3" stroke-linejoin="round"/>
<rect x="58" y="14" width="46" height="4" rx="2" fill="#29c49f"/>
<rect x="58" y="22" width="32" height="4" rx="2" fill="#59fce0"/>
</svg>)";

void setUpArrow (SimpleButtonWithIcon& button, const juce::String& tooltip)
{
    button.setTooltip (tooltip);
    button.backgroundColour = juce::Colour (arrowBackground);
    // The lit colour is derived from the normal one, two sevenths of the way to white, so changing
    // the background constant changes both together.
    button.backgroundOnColour = button.backgroundColour.interpolatedWith (juce::Colours::white, 2.0f / 7.0f);
}

void setUpPatchButton (SimpleButton& button, const juce::String& text, const juce::String& tooltip, juce::Colour textColour)
{
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.textColour = textColour;
}
} // namespace

void SimpleButtonWithModifiers::clicked (const juce::ModifierKeys& modifiers)
{
    // A button without a handler ignores the click. The modifier keys are passed on because Init,
    // Revert and Save behave differently with Alt held.
    if (onClickWithModifiers)
        onClickWithModifiers (modifiers);
}

PresetDatabase& presetDatabaseOf (PlexaProcessor& processor) { return processor.getRoot().getPresetDatabase(); }
PluginManager& pluginManagerOf (PlexaProcessor& processor) { return processor.getRoot().getPluginManager(); }

HeaderComponent::HeaderComponent (PlexaEditor& editorToUse, PlexaProcessor& processorToUse)
    : layersButton ("Layer", Icons::plusCircle(), juce::Colour (0.0f, 0.0f, 0.65f, 1.0f), 14, 14, 6, 0, 0)
    , nextButton ({}, Icons::chevronDown(), juce::Colour (teal), 14, 14, 0, 0, 0)
    , randomButton ({}, Icons::package(), juce::Colour (0xffcccccc), 16, 16, 0, 0, 0)
    , previousButton ({}, Icons::chevronUp(), juce::Colour (teal), 14, 14, 0, 0, 0)
    , gainSlider (&processorToUse.getMasterVolume(), "Global Gain", "Global Gain\n", "dB", {})
    , gainReadout (juce::Justification::centred)
    , editor (editorToUse)
    , processor (processorToUse)
    , settings (processorToUse.getRoot().getSettings())
    , metadataDisplay (settings, processorToUse.getPatchState().getMetadata(), settings.getShowCategoryNotLibrary())
{
    // The dialog is reached through a replaceable function, so the save logic can run with another
    // source for the user's choice. saveButtonClicked treats an empty function as a cancelled
    // dialog.
    showMetadataDialog = [this]
    { return runMetadataDialog(); };

    // If the text does not parse, logo stays null and paint leaves the mark out.
    if (auto xml = juce::parseXML (logoSvg))
        logo = juce::Drawable::createFromSVG (*xml);

    layersButton.setTooltip ("Layers menu");
    layersButton.setTriggeredOnMouseDown (true);
    layersButton.onClick = [this]
    { editor.getLayerStack().showLayersMenu(); };

    setUpArrow (nextButton, "Load next patch in list");
    nextButton.onClick = [this]
    { loadNextPatch(); };
    setUpArrow (randomButton, "Load random patch from list, according to mode");
    randomButton.onClick = [this]
    { loadRandomPatch(); };
    setUpArrow (previousButton, "Load previous patch in list");
    previousButton.onClick = [this]
    { loadPreviousPatch(); };

    const auto lightGrey = theme->lightGreyColour;
    setUpPatchButton (browseButton, "Browse", "Show/Hide preset browser (sidebar)", lightGrey);
    browseButton.setClickingTogglesState (true);
    browseButton.onClick = [this]
    {
        // With setClickingTogglesState the button has already flipped when this runs, so the state
        // read here is the new one: true asks for the browser to be shown.
        if (onBrowse)
            onBrowse (browseButton.getToggleState());
    };
    setUpPatchButton (initButton, "Init", "Initialize patch (Alt-click keeps INST1)", lightGrey);
    initButton.onClickWithModifiers = [this] (const juce::ModifierKeys& mods)
    { initPatch (mods); };

    // Read as the header is built: the tooltip and the mouse-down trigger below both follow this
    // one value, so they agree with each other.
    const auto keepsAutoSaves = settings.getNumAutoSaves() >= 1;
    setUpPatchButton (revertButton, "Revert", keepsAutoSaves ? "Revert last save or re-load current patch" : "Re-load current patch", lightGrey);
    revertButton.setTriggeredOnMouseDown (keepsAutoSaves);
    // Revert starts disabled and is enabled once a patch has been saved or loaded, or a database
    // rebuild has ended, and the patch files report something to go back to.
    revertButton.setEnabled (false);
    revertButton.onClickWithModifiers = [this] (const juce::ModifierKeys& mods)
    { processor.getPatchFiles().showPatchHistoryMenu (mods.isAltDown()); };
    setUpPatchButton (saveButton, "Save", "Save current preset to disk", lightGrey);
    saveButton.onClickWithModifiers = [this] (const juce::ModifierKeys& mods)
    { saveButtonClicked (mods); };

    // The host owns a plug-in's output level.
    gainSlider.setBarColour (juce::Colour (0xff611321));
    gainSlider.setEnabled (! processor.isPluginInstance());
    gainSlider.extraMenuText = "Save as Default";
    gainSlider.onExtraMenuItem = [this]
    {
        auto& gain = processor.getMasterVolume();
        // The parameter's value is used as a proportion of its range and turned into the range's
        // own unit before it is stored. With a range of -60 to 0, for example, a value of 0.75
        // stores -15.
        settings.setAttenuationDb (gain.getMinValue() + (gain.getMaxValue() - gain.getMinValue()) * gain.getValue());
    };
    gainReadout.setColour (juce::Label::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    gainReadout.setColour (juce::Label::textColourId, juce::Colours::white);
    // The readout follows the slider as a change listener. The destructor takes it off again, so
    // this pair has to stay matched.
    gainSlider.addChangeListener (&gainReadout);

    titleLabel.setFont (juce::Font (theme->montserratBold).withHeight (18.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (teal));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    setUpPatchButton (closeButton, "Close", "Return to layer stack view", juce::Colour (teal));
    closeButton.fontHeight = 18;
    closeButton.onClick = [this]
    { editor.returnToPreviousPage(); };

    metadataDisplay.onShowDocument = [this] (const juce::String& path)
    { editor.showLocalContent (editor.getLocalContentViewer().showDocument (path)); };
    metadataDisplay.onShowImage = [this] (const juce::URL& url)
    { editor.showLocalContent (editor.getLocalContentViewer().showImage (url.toString (true))); };

    // These go in before the readout below. Later children lie in front, and the readout is placed
    // over the right end of the metadata display.
    for (auto* c : patchControls())
        addAndMakeVisible (c);
    // Shown by the slider while its value changes, on the layer page only.
    addChildComponent (gainReadout);
    addChildComponent (titleLabel);
    addChildComponent (closeButton);

    metadataDisplay.update();
    processor.getBroadcasters().events.addListener (this);
    database.addListener (this);
}

HeaderComponent::~HeaderComponent()
{
    // Unregistering comes first, so that no event can reach a header that is already being taken
    // apart.
    database.removeListener (this);
    processor.getBroadcasters().events.removeListener (this);
    gainSlider.removeChangeListener (&gainReadout);
}

juce::Array<juce::Component*> HeaderComponent::patchControls()
{
    // This list defines which controls belong to the layer page: the constructor adds them from it
    // and setPageTitle shows or hides them by it. A control added to the header but not listed
    // here would stay visible behind a page title.
    return {&metadataDisplay, &layersButton, &nextButton, &randomButton, &previousButton, &browseButton, &initButton, &revertButton, &saveButton, &gainSlider};
}

juce::String HeaderComponent::getPatchName() const
{
    return processor.getPatchState().getMetadata().name;
}

bool HeaderComponent::setBrowseButtonState (bool on, bool notify)
{
    // The result tells whether anything changed. Asking for the state the button already has
    // neither calls onBrowse nor repaints, which also ends a loop between the button and a sidebar
    // that report to each other.
    if (browseButton.getToggleState() == on)
        return false;

    // Set silently, because a notification would run onClick and with it onBrowse, even when
    // notify is false and a second time when it is true.
    browseButton.setToggleState (on, juce::dontSendNotification);

    if (notify && onBrowse)
        onBrowse (on);

    return true;
}

bool HeaderComponent::setPageTitle (const juce::String& newTitle)
{
    // An empty title stands for the layer page. The text is set before the early return below, so
    // going from one titled page straight to another still changes the label although no control
    // has to be shown or hidden.
    titleLabel.setText (newTitle, juce::dontSendNotification);
    const auto layerPage = newTitle.isEmpty();

    if (layerPage == patchControlsVisible)
        return false;

    patchControlsVisible = layerPage;

    for (auto* c : patchControls())
        c->setVisible (layerPage);
    // Hidden in both directions: the slider brings the readout up while its value changes, so it
    // must not stay behind on a titled page or reappear on return.
    gainReadout.setVisible (false);
    titleLabel.setVisible (! layerPage);
    closeButton.setVisible (! layerPage);
    // The two states have different layouts, and changing visibility does not lay out the header
    // by itself, so resized is called by hand. It also sets middleArea, which the repaint after it
    // uses.
    resized();
    repaint();
    return true;
}

//==============================================================================
bool HeaderComponent::mayLeavePatch()
{
    // The gate in front of stepping, random loading and Init. A refusal leaves the patch and its
    // open plug-in windows untouched.
    if (! processor.getPatchFiles().confirmDiscardChanges (false))
        return false;

    // Closed after the user has agreed and before the caller replaces the patch, since the windows
    // belong to plug-ins of the patch being left.
    editor.closeAllPluginWindows();
    return true;
}

// Shared by the next, previous and random buttons: the step runs on the sidebar's browser, and
// just when mayLeavePatch agrees. The browser picks the patch, so the buttons follow its current
// list.
void HeaderComponent::stepPatch (std::function<void (PresetBrowser&)> step)
{
    if (mayLeavePatch())
        step (editor.getSidebar().getBrowser());
}

void HeaderComponent::loadNextPatch()
{
    stepPatch ([] (PresetBrowser& browser)
               { browser.getChooser().selectNext(); });
}

void HeaderComponent::loadPreviousPatch()
{
    stepPatch ([] (PresetBrowser& browser)
               { browser.getChooser().selectPrevious(); });
}

void HeaderComponent::loadRandomPatch()
{
    stepPatch ([] (PresetBrowser& browser)
               { browser.loadRandomPatch(); });
}

void HeaderComponent::initPatch (juce::ModifierKeys mods)
{
    if (! mayLeavePatch())
        return;

    // Alt is read from the click that was passed in and not from the keyboard now, because the
    // confirmation in between may have taken a while.
    processor.getPatchState().initPatch (mods.isAltDown());
    // An initialised patch does not come from the list, so no row may stay marked as if it were
    // the loaded one.
    editor.getSidebar().getBrowser().getChooser().getListBox().deselectAllRows();
}

//==============================================================================
juce::String HeaderComponent::makeSafeName (const juce::String& name)
{
    juce::String safe;

    // Replaces each of nine characters that file systems or paths treat specially with an
    // underscore, one for one, so the length stays the same: "AC/DC: Live" becomes "AC_DC_ Live".
    // An empty name stays empty.
    for (auto c : name)
        safe << (juce::String ("\\/:*?|<>\"").containsChar (c) ? juce::juce_wchar ('_') : c);

    return safe;
}

juce::String HeaderComponent::makeAutomationName (const juce::File& folder, const juce::String& name)
{
    auto base = name;

    // Digits and blanks are stripped from the end, so saving again counts on from the bare name
    // and does not pile up numbers: "Pad 3" gives "Pad", and from there "Pad 1", not "Pad 3 1".
    while (base.isNotEmpty() && (juce::CharacterFunctions::isDigit (base.getLastCharacter()) || juce::CharacterFunctions::isWhitespace (base.getLastCharacter())))
        base = base.dropLastCharacters (1);

    // A name of digits alone would leave a file named only by its extension.
    if (base.isEmpty())
        base = PresetMetadata::defaultName;

    const auto safe = makeSafeName (base);
    auto result = base;

    // Tries the bare name first, then 1, 2 and so on until no such patch file exists. With "Pad"
    // and "Pad 1" taken the result is "Pad 2". The check goes through makeSafeName because that is
    // the name the file will have on disk.
    for (int n = 1; folder.getChildFile (makeSafeName (result) + PatchFiles::patchFileExtension).exists(); ++n)
        result = safe + " " + juce::String (n);

    // The bare name is returned as typed and may still hold characters a file name cannot, while
    // numbered ones are built from the safe form. The caller therefore applies makeSafeName again
    // for the file.
    return result;
}

juce::File HeaderComponent::getPatchFolder (bool& newFolder) const
{
    const auto libraries = settings.getLibrariesFolder();
    // The library name is free text from the metadata, so it is cleaned and trimmed before it
    // becomes part of a path. A library "Keys" leads to "Keys/Patches" below the libraries folder.
    const auto library = makeSafeName (processor.getPatchState().getMetadata().library).trim();
    // An empty name or "." would still give a path inside the libraries folder, which isAChildOf
    // accepts. That is why the test below names these two cases as well.
    auto folder = libraries.getChildFile (library).getChildFile ("Patches");

    // A library name that would lead out of the libraries folder (or none)
    // saves into the presets folder, as before a library was chosen.
    if (library.isEmpty() || library == "." || library == ".." || ! folder.isAChildOf (libraries))
        folder = settings.getPresetsFolder();

    // Must be read before the folder is created: it tells the caller, and through presetSaved the
    // editor, that this save brought the folder into being.
    newFolder = ! folder.isDirectory();

    if (newFolder)
        folder.createDirectory();

    return folder;
}

int HeaderComponent::runMetadataDialog()
{
    // An importer that knows the current instrument fills in what it can
    // first; the user sees and edits the result.
    MetadataImport::ImporterRegistry importers{processor.getRoot().getSettings()};
    // The import changes the patch's own metadata before the dialog opens, which is why
    // saveButtonClicked notes the library name before it calls here.
    importers.importMetadata (processor.getLayers(), processor.getPatchState().getMetadata());

    auto patchFile = processor.getPatchFiles().getCurrentPatchFile();

    // The dialog's result is handed back unchanged; saveButtonClicked reads it as cancel, update,
    // save as new or save per layer. The two callbacks let the dialog fetch the variation names of
    // a file and recolour the footer's key zones without knowing the processor or the editor.
    return PresetMetadataDialog::show (
        editor.getEditorResources(),
        database,
        processor.getPatchState().getMetadata(),
        processor.getPatchState().getKeyZones(),
        patchFile,
        theme->deepTealColour,
        [this] (const juce::File& file)
        { return processor.getPatchFiles().loadVariationNames (file); },
        [this]
        { editor.getFooter().getMidiDisplay().updateKeyZoneColours(); });
}

void HeaderComponent::saveButtonClicked (juce::ModifierKeys mods)
{
    // Comes before the Alt branch, so both the direct save and the dialog start from metadata that
    // had the last patch's values applied.
    processor.getPatchState().applyLastPatchMetadata();

    // Alt skips the dialog and writes straight to the current patch file.
    if (mods.isAltDown())
    {
        updatePatchFile();
        return;
    }

    // A copy, not a reference, because the dialog edits the same metadata and the comparison below
    // needs the old name.
    const auto libraryBefore = processor.getPatchState().getMetadata().library;
    const auto choice = showMetadataDialog ? showMetadataDialog() : (int) cancelSave;

    if (choice == cancelSave)
        return;

    const auto libraryChanged = processor.getPatchState().getMetadata().library != libraryBefore;
    metadataDisplay.update();
    // Stored after the cancel check, so a cancelled dialog does not become the values that
    // applyLastPatchMetadata brings back at the next save.
    processor.getPatchState().storeLastPatchMetadata();

    // An update that also changed the library is saved as a new file, because the library decides
    // the folder. Changing "Keys" to "Pads" and choosing update thus goes through savePatchAs and
    // leaves the file under "Keys" as it was.
    if (choice == saveAsNew || (choice == updateSave && libraryChanged))
        savePatchAs();
    else if (choice == updateSave)
        updatePatchFile();
    else if (choice == saveLayerPatches)
        savePerLayerPatches();
}

void HeaderComponent::updatePatchFile()
{
    const auto file = processor.getPatchFiles().getCurrentPatchFile();

    // A patch that has no file on disk has nothing to update, so the method ends without writing.
    if (! file.existsAsFile())
        return;

    // A library's own patch is never overwritten: it is saved under a new
    // name.
    if (! file.hasFileExtension (PatchFiles::patchFileExtension))
    {
        savePatchAs();
        return;
    }

    // The preset record is brought up to date after a successful write, so a failed one leaves the
    // database's entry as it was.
    if (processor.getPatchFiles().savePatchStateToFile (file))
        editor.updatePresetRecord (file);
}

bool HeaderComponent::savePatchAs()
{
    bool newFolder = false;
    // Asked for first because it also creates the folder, so both the automatic file name and the
    // file chooser start from the place the patch belongs in. Returns true from this method mean
    // that a file was written.
    const auto folder = getPatchFolder (newFolder);
    auto& metadata = processor.getPatchState().getMetadata();

    if (settings.getAutomationMode())
    {
        // metadata refers to the patch's own record. The free name is put there before the state
        // is written, so the name shown and the file name agree.
        metadata.name = makeAutomationName (folder, metadata.name);
        metadataDisplay.update();
        const auto file = folder.getChildFile (makeSafeName (metadata.name) + PatchFiles::patchFileExtension);

        if (! processor.getPatchFiles().savePatchStateToFile (file))
            return false;

        editor.presetSaved (metadata.library, newFolder, file);
        // The automatic route refreshes the browser itself, after presetSaved has told the editor
        // about the new file.
        editor.getSidebar().refreshBrowser (true);
        return true;
    }

    const auto initial = folder.getChildFile (makeSafeName (metadata.name) + PatchFiles::patchFileExtension);
    auto file = processor.getRoot().getUi().chooseFileToSave ("Save new Plexa preset file", initial, "*.plexa");

    // An empty file is what the chooser returns when the user backs out. Nothing has been written
    // or reported by then.
    if (file == juce::File())
        return false;

    // The extension is forced whatever was typed, since updatePatchFile recognises the program's
    // own patches by it and would save a file with another extension under a new name.
    file = file.withFileExtension (PatchFiles::patchFileExtension);

    if (! processor.getPatchFiles().savePatchStateToFile (file))
        return false;

    editor.presetSaved (metadata.library, newFolder, file);
    return true;
}

void HeaderComponent::savePerLayerPatches()
{
    bool newFolder = false;
    const auto folder = getPatchFolder (newFolder);
    const auto& metadata = processor.getPatchState().getMetadata();
    // The current patch name is offered as a starting point; the chosen file goes to
    // savePerLayerPatchFiles, which reports in written the files it made.
    const auto initial = folder.getChildFile (makeSafeName (metadata.name) + PatchFiles::patchFileExtension);
    const auto file = processor.getRoot().getUi().chooseFileToSave ("Save per-layer Plexa preset files", initial, "*.plexa");

    if (file == juce::File())
        return;

    juce::Array<juce::File> written;
    processor.getPatchFiles().savePerLayerPatchFiles (file.withFileExtension (PatchFiles::patchFileExtension), written);

    // Each written file is reported separately so that each gets its own entry, while the browser
    // is refreshed once after the loop.
    for (const auto& f : written)
        editor.presetSaved (metadata.library, newFolder, f);

    editor.getSidebar().refreshBrowser (true);
    processor.getRoot().getUi().showAlert (UiServices::AlertKind::info, "Save completed", juce::String (written.size()) + " Layer Presets saved", "OK");
}

//==============================================================================
void HeaderComponent::setPatchButtonsEnabled (bool enabled)
{
    // Browse is left out, so the sidebar can still be opened and closed while the database
    // rebuilds.
    for (auto* b : std::initializer_list<juce::Component*>{&nextButton, &randomButton, &previousButton, &initButton, &saveButton})
        b->setEnabled (enabled);

    // Enabling is a request here: Revert also needs something to revert to or recall, so it can
    // stay grey when the others come back.
    revertButton.setEnabled (enabled && processor.getPatchFiles().canRevertOrRecall());
}

void HeaderComponent::eventReceived (EventBroadcaster* source, int eventId)
{
    // The source is checked before the number, because the database and the engine number their
    // events separately and an id means something different from each. The return keeps a database
    // event from being read as an engine event.
    if (source == &database)
    {
        if (eventId == PresetDatabase::rebuildStarted)
            setPatchButtonsEnabled (false);
        else if (eventId == PresetDatabase::rebuildFinished)
            setPatchButtonsEnabled (true);
        return;
    }

    if (eventId == EngineEvents::patchSaved || eventId == EngineEvents::patchLoaded)
    {
        // While the database rebuilds, Revert waits for its end.
        revertButton.setEnabled (saveButton.isEnabled() && processor.getPatchFiles().canRevertOrRecall());

        // Just a load needs this, as it replaces the metadata. On the save routes that change the
        // metadata, the display is updated before the file is written.
        if (eventId == EngineEvents::patchLoaded)
            metadataDisplay.update();
    }
}

//==============================================================================
void HeaderComponent::paint (juce::Graphics& g)
{
    // The bottom 32 pixels are set aside for the Layers button, which is at most 30 high. The
    // version text hangs from this edge: in a header 120 high it runs from 79 to 91, just above
    // the button's top at 90 apart from one pixel.
    const auto b = logoArea.withTrimmedBottom (juce::jmin (logoArea.getHeight(), 32));

    if (patchControlsVisible)
    {
        g.setColour (juce::Colours::white);
        g.setFont (11.0f);
        g.drawText (versionText, 10, b.getBottom() - 9, b.getWidth() - 15, 12, juce::Justification::bottomRight, true);
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (theme->robotoBlack).withHeight (19.0f));
    g.drawText ("corvantis", 10, 10, b.getWidth(), 18, juce::Justification::centredLeft, false);

    // On a titled page middleArea is empty and the title sits on the plain background, so the dark
    // panel is left out.
    if (patchControlsVisible)
    {
        g.setColour (theme->nearBlackColour);
        g.fillRect (middleArea);
    }

    // Null when the drawing could not be read; the rest of the header is painted all the same.
    if (logo != nullptr)
        logo->drawWithin (g, juce::Rectangle<int> (11, 32, 108, 36).toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void HeaderComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The left column holds the name, the mark and the Layers button. It is 120 wide in both
    // layouts, or the whole width of a narrower header.
    const auto l = juce::jmin (w, 120);
    logoArea = {0, 0, l, h};
    const auto layersHeight = juce::jmin (h, 30);
    layersButton.setBounds (0, h - layersHeight, l, layersHeight);
    const auto r = w - l;

    // On a titled page the title fills the space up to the Close button. In a header 1000 by 120
    // the title runs from 158 to 870, and the button sits at 878 with a width of 84.
    if (! patchControlsVisible)
    {
        middleArea = {};
        auto x = l + 38;
        auto rest = juce::jmax (0, w - x);
        rest -= juce::jmin (rest, 30);
        const auto closeWidth = juce::jmin (rest, 100);
        const auto closeX = x + rest - closeWidth;
        closeButton.setBounds (closeX + 8, 33, juce::jmax (0, closeWidth - 16), juce::jmax (0, h - 25 - 16));
        titleLabel.setBounds (x, 25, juce::jmax (0, closeX - x), juce::jmax (0, h - 25));
        return;
    }

    // The button column at the right: Browse, Init, Revert and Save.
    const auto c = juce::jmin (r, buttonColumnWidth);
    const auto bx = w - c;
    // A quarter of the height after two pixels for each of the two outer gaps; the last button
    // makes up the difference. With a height of 120 the first three buttons get 29 each.
    const auto q = (h - 4) / 4;
    auto y = 0;
    // Places a button at y and moves y past it and a two-pixel gap. Both are cut to what is left,
    // so in a very low header the later buttons shrink to nothing and do not run over the edge.
    auto stack = [&y, h, bx, c] (juce::Component& button, int height)
    {
        height = juce::jmax (0, juce::jmin (height, h - y));
        button.setBounds (bx, y, c, height);
        y += height;
        y += juce::jmin (2, h - y);
    };
    stack (browseButton, q);
    stack (initButton, q);
    stack (revertButton, q);
    // Save takes the whole rest, which absorbs the gaps and the rounding. At 120 high the buttons
    // start at 0, 31, 62 and 93, and Save is 27 high and ends exactly at the bottom.
    stack (saveButton, h - y);

    // The middle: the metadata, the gain and the arrows.
    const auto m = r - c - 4;
    middleArea = {l + 2, 0, juce::jmax (0, m), h};
    const auto x0 = l + 10, y0 = 8;
    const auto mi = juce::jmax (m - 16, 0), hi = juce::jmax (h - 16, 0);

    const auto a = juce::jmin (mi, arrowColumnWidth);
    const auto ax = x0 + mi - a;
    // The 22 leaves an 18-pixel random button with two pixels above and below it. With 104 pixels
    // of height the two arrows get 41 each and the middle button runs from 51 to 69, between
    // arrows ending at 49 and starting at 71.
    const auto h1 = juce::jmax (0, juce::jmin (hi, (hi - 22) / 2));
    const auto h2 = juce::jmax (0, juce::jmin (hi - h1, (hi - 22) / 2));
    previousButton.setBounds (ax, y0, a, h1);
    nextButton.setBounds (ax, y0 + hi - h2, a, h2);
    randomButton.setBounds (ax, y0 + h1 + 2, a, juce::jmax (hi - h1 - h2 - 4, 0));

    auto right = ax - theme->gap;
    gainSlider.setBounds (right - 12, y0, 12, hi);
    right -= 12 + theme->gap;
    // The readout gets no space of its own: its 96 pixels cover the right end of the metadata
    // display, which is acceptable because it is shown while the gain changes and hidden
    // otherwise.
    gainReadout.setBounds (right - 96, y0, 96, hi);
    metadataDisplay.setBounds (x0, y0, juce::jmax (0, right - x0), hi);
}

//==============================================================================
BodyComponent::BodyComponent (PlexaEditor& editorToUse, PlexaProcessor& processorToUse, bool startInAccordionMode)
    : editor (editorToUse)
    , processor (processorToUse)
    , layerStack (layerPanelServices (processorToUse), editorToUse)
    , settingsPageView ({editorToUse.getEditorResources(), processorToUse.getRoot().getUi(), processorToUse.getRoot().getSettings(), processorToUse.getVelocityCurves(), processorToUse.getMidiDevicePoll(), processorToUse.isPluginInstance()})
{
    // Both start on the same layer page, so there is a layer page to go back to even if the first
    // switch leads straight to the settings.
    currentPage = lastLayerPage = startInAccordionMode ? accordionPage : scrollingPage;

    settingsPageView.onLoadPatchFile = [this] (const juce::File& file)
    {
        // The layer stack is brought up first, so the patch loads with its layers in view and the
        // settings page out of the way.
        editor.showPage (scrollingPage);
        processor.getPatchFiles().loadPatchFile (file, PlexaProcessor::loadReplace, {}, true);
    };
    settingsPageView.onInstallContentPackage = [this] (const juce::String& path)
    { editor.installContentPackage (path); };
    // The false leaves ownership here: the page is a member, and a viewport that deleted it would
    // destroy it twice.
    settingsViewport.setViewedComponent (&settingsPageView, false);
    settingsViewport.setScrollBarsShown (true, false);
    addChildComponent (settingsViewport);

    layerStack.setScrollingMode (currentPage == scrollingPage);
    addAndMakeVisible (layerStack);
    processor.getBroadcasters().events.addListener (this);
}

BodyComponent::~BodyComponent()
{
    // After the listener is gone, the pages made on demand are destroyed while the members they
    // may use still exist.
    processor.getBroadcasters().events.removeListener (this);
    pluginListPage.reset();
    subsetPage.reset();
}

juce::String BodyComponent::getPageTitle (int page)
{
    // The layer pages fall to the default and get an empty title, which is just what
    // HeaderComponent::setPageTitle takes as the sign to show the patch controls.
    switch (page)
    {
        case settingsPage:
            return "Settings";
        case knownPluginsPage:
            return "Known Plug-ins";
        case pluginSubsetsPage:
            return "Favorite Plug-in Subsets";
        default:
            return {};
    }
}

bool BodyComponent::showPage (int page, juce::ModifierKeys mods)
{
    const auto isPage = page == accordionPage || page == scrollingPage || page == settingsPage || page == knownPluginsPage || page == pluginSubsetsPage;

    // False means that nothing was done: the page is already showing or the number is not a page.
    if (page == currentPage || ! isPage)
        return false;

    // Runs before currentPage changes and remembers layer pages alone. Going from the accordion to
    // the settings and on to the plug-in list therefore still leaves the accordion as the page to
    // return to.
    if (currentPage == accordionPage || currentPage == scrollingPage)
        lastLayerPage = currentPage;

    currentPage = page;

    const auto layerPage = page == accordionPage || page == scrollingPage;
    layerStack.setVisible (layerPage);

    if (layerPage)
        layerStack.setScrollingMode (page == scrollingPage);

    settingsViewport.setVisible (page == settingsPage);
    // Every switch, with Ctrl and Alt held or not, decides whether the
    // settings page shows its hidden option.
    settingsPageView.prepareToShow (mods.isCtrlDown() && mods.isAltDown());

    if (page == knownPluginsPage)
    {
        // Built anew at each visit and destroyed on leaving, so it starts from the current list
        // and costs nothing while another page is shown. The colour is set after construction
        // because the table belongs to the page.
        pluginListPage = std::make_unique<juce::MyPluginListComponent> (pluginManager.formatManager,
                                                                        pluginManager.knownList,
                                                                        PluginScanProtocol::getCrashListFile (pluginManager.userSettings.getSettingsFolder()),
                                                                        pluginManager.userSettings.getPluginListFile(),
                                                                        editor.getEditorResources().getScanState(),
                                                                        processor.getRoot().getUi());
        pluginListPage->getTable().setColour (juce::ListBox::backgroundColourId, theme->deepTealColour);
        addAndMakeVisible (*pluginListPage);
    }
    else
    {
        pluginListPage.reset();
    }

    if (page == pluginSubsetsPage)
    {
        // Also made per visit. Leaving the page destroys it, so edits of a subset that were not
        // saved are gone when the user returns.
        subsetPage = std::make_unique<PluginSubsetComponent> (processor.getRoot().getSettings(), processor.getRoot().getUi());
        addAndMakeVisible (*subsetPage);
    }
    else
    {
        subsetPage.reset();
    }

    // A page created above has no bounds yet, and the body's own size has not changed, so nothing
    // else would lay it out.
    resized();
    return true;
}

void BodyComponent::setCpuMetersVisible (bool show)
{
    layerStack.setCpuMetersVisible (show);
}

void BodyComponent::eventReceived (EventBroadcaster*, int eventId)
{
    // Any change in the set of layers, and a newly loaded patch, rebuilds the whole stack, also
    // while another page covers it, so it is current when shown again.
    if (eventId == EngineEvents::instrumentLayersChanged || eventId == EngineEvents::midiLayersChanged
        || eventId == EngineEvents::audioFxLayersChanged || eventId == EngineEvents::patchLoaded)
        layerStack.rebuild();
}

void BodyComponent::resized()
{
    // Pages lie on top of each other at full size, hidden ones included; showPage sees to it that
    // one of them is visible.
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

//==============================================================================
MacroPanelServices macroPanelServices (PlexaProcessor& processor)
{
    // The values are matched to the fields of MacroPanelServices by position, so their order has
    // to follow the declaration there.
    return {processor.getMacroKnobs(), processor.getParameterPaths(), processor, processor.getBroadcasters(), processor.getRoot().getUi(), processor.getRoot().getSettings(), processor.isPluginInstance()};
}

LayerPanelServices layerPanelServices (PlexaProcessor& processor)
{
    // Filled by position like the bundle above. BodyComponent builds its layer stack from this, so
    // the stack receives the engine parts and not the processor itself.
    return {processor.getRoot(), processor.getLayers(), processor.getLayerCommands(), processor.getLayerPresets(), processor.getLayerPlugins(), processor.getPatchState(), processor.getPatchFiles(), processor.getMidiInput(), processor.getBroadcasters(), processor.getRenderMeters()};
}

FooterComponent::FooterComponent (MacroLinksWindowSet& linkWindows, PlexaProcessor& processorToShow)
    : processor (processorToShow)
    , settings (processorToShow.getRoot().getSettings())
    , midiDisplay (settings, processorToShow.getMidiInput(), &processorToShow.getPatchState().getKeyZones())
    , macroKnobs (std::make_unique<MacroKnobsComponent> (linkWindows, macroPanelServices (processorToShow), settings.getNumMacroKnobsPerPage(), settings.getNumMacroKnobPages()))
    , loadUpdates (*this, processorToShow.getBroadcasters().loads, [this]
                   { showLoads(); })
{
    // Both panels are added hidden, and setMode then shows the one that the starting mode asks
    // for.
    addChildComponent (midiDisplay);
    addChildComponent (*macroKnobs);
    setMode (mode);
    processor.getBroadcasters().events.addListener (this);
}

FooterComponent::~FooterComponent()
{
    processor.getBroadcasters().events.removeListener (this);
}

void FooterComponent::createTransportPanel (Transport& transport)
{
    // The transport panel arrives after construction and is null until then, which setMode and
    // resized allow for. Both are called again here, so that a transport mode chosen earlier takes
    // effect and the new panel gets its bounds.
    transportPanel = std::make_unique<TransportComponent> (settings, transport, processor.getMidiInput(), processor.getBroadcasters(), processor.isPluginInstance());
    addChildComponent (*transportPanel);
    setMode (mode);
    resized();
}

void FooterComponent::setMode (int newMode)
{
    // At most one panel is visible. A mode that matches none of the three, such as noPanel, hides
    // them all, and the mode is kept even when its panel does not exist yet.
    mode = newMode;
    midiDisplay.setVisible (mode == midiDisplayMode);
    macroKnobs->setVisible (mode == macroKnobsMode);

    if (transportPanel != nullptr)
        transportPanel->setVisible (mode == transportMode);
}

void FooterComponent::showLoads()
{
    // Only the shown display follows the blocks; it compares with what it
    // shows, so blocks without new MIDI repaint nothing.
    if (mode == midiDisplayMode && ViewTimer::isShowing (*this))
        midiDisplay.updateControllerDisplays();
}

void FooterComponent::eventReceived (EventBroadcaster*, int eventId)
{
    if (eventId == EngineEvents::patchLoaded)
    {
        // A loaded patch can bring another transposition and other key zones, neither of which
        // arrives with the MIDI updates that showLoads follows.
        midiDisplay.refreshTranspose();
        midiDisplay.updateKeyZoneColours();
    }
}

void FooterComponent::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void FooterComponent::resized()
{
    const auto g = theme->gap;
    // A gap is kept at the left, right and bottom but not at the top. With a gap of 4, a footer of
    // 300 by 60 gives panels 292 by 56 at x 4; at a height of 8 or less the panels stay 4 high.
    const auto bounds = juce::Rectangle<int> (g, 0, juce::jmax (getWidth() - 2 * g, 0), getHeight() <= 2 * g ? g : getHeight() - g);
    midiDisplay.setBounds (bounds);
    macroKnobs->setBounds (bounds);

    if (transportPanel != nullptr)
        transportPanel->setBounds (bounds);
}

//==============================================================================
namespace
{
juce::Colour brightened (juce::Colour c, float factor)
{
    // The product is capped at 1, the top of the brightness scale: 0.25 times 3 gives 0.75, while
    // 0.5 times 3 gives 1. Hue and saturation stay as they are.
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}

void setUpIcon (IconButton& button, const juce::String& tooltip)
{
    button.setTooltip (tooltip);
}
} // namespace

// The meter's five colours are given in the order in which showCpuLoads passes its values: MIDI,
// instruments, audio effects, master and total. The last one is the light grey darkened channel by
// channel, where 200 becomes 153, with its alpha kept.
IconStrip::IconStrip (PlexaEditor& editor, PlexaProcessor& processorToUse, bool startInAccordionMode)
    : helpButton (Icons::helpCircle(), theme->lightGreyColour)
    , panicButton (Icons::alertCircle(), theme->lightGreyColour)
    , operationsButton (Icons::smallTarget(), theme->lightGreyColour)
    , stopButton (Icons::slash(), theme->lightGreyColour)
    , accordionButton (Icons::stackAccordion(), theme->lightGreyColour)
    , scrollingButton (Icons::stackScroll(), theme->lightGreyColour)
    , settingsButton (Icons::settings(), theme->lightGreyColour)
    , pluginsButton (Icons::plugUp(), theme->lightGreyColour)
    , subsetsButton (Icons::list(), theme->lightGreyColour)
    , midiFooterButton (Icons::midiConnector(), theme->lightGreyColour)
    , macroKnobsButton (Icons::knob(), theme->lightGreyColour)
    , footerButton (Icons::skipForward(), theme->lightGreyColour)
    , proportionMeter (brightened (theme->midiStandardColour, 3.0f),
                       brightened (theme->instStandardColour, 3.0f),
                       brightened (theme->auxStandardColour, 2.0f),
                       brightened (theme->masterStandardColour, 3.0f),
                       juce::Colour ((juce::uint8) (theme->lightGreyColour.getRed() * 0.7692308f),
                                     (juce::uint8) (theme->lightGreyColour.getGreen() * 0.7692308f),
                                     (juce::uint8) (theme->lightGreyColour.getBlue() * 0.7692308f),
                                     theme->lightGreyColour.getAlpha()))
    , mainEditor (editor)
    , processor (processorToUse)
    , meterUpdates (*this, processorToUse.getBroadcasters().meters, [this]
                    { showCpuLoads(); })
{
    setUpIcon (helpButton, "Help menu");
    // Opens on the press and not on the release, as menus do; the Operations button does the same.
    helpButton.setTriggeredOnMouseDown (true);
    helpButton.onClick = [&editor]
    { editor.showHelpMenu(); };
    setUpIcon (panicButton, "MIDI Panic (all notes off)");
    panicButton.setButtonText ("All Notes Off");
    panicButton.onClick = [this]
    { panic(); };
    setUpIcon (operationsButton, "Operations menu");
    operationsButton.setTriggeredOnMouseDown (true);
    operationsButton.onClick = [this, &editor]
    { editor.showOperationsMenu (operationsButton.lastClickModifiers); };
    setUpIcon (stopButton, "Stop latched notes");
    stopButton.onClick = [this]
    {
        // Stops the transport as well as the sounding notes. It is milder than panic, since it
        // asks for notes off without going through the MIDI input's panic call.
        processor.getTransport().setPlaying (false);
        processor.getMidiInput().requestAllNotesOff();
    };

    setUpIcon (accordionButton, "Accordion layer stack");
    // The two layer page buttons show their page outright. The page buttons after them go through
    // togglePage, because a second click on those leads back.
    accordionButton.onClick = [this, &editor]
    { editor.showPage (BodyComponent::accordionPage, accordionButton.lastClickModifiers); };
    setUpIcon (scrollingButton, "Scrolling layer stack");
    scrollingButton.onClick = [this, &editor]
    { editor.showPage (BodyComponent::scrollingPage, scrollingButton.lastClickModifiers); };
    setUpIcon (settingsButton, "Settings");
    settingsButton.onClick = [this]
    { togglePage (settingsButton, BodyComponent::settingsPage); };
    setUpIcon (pluginsButton, "Known Plug-Ins");
    pluginsButton.onClick = [this]
    { togglePage (pluginsButton, BodyComponent::knownPluginsPage); };
    setUpIcon (subsetsButton, "Plug-In Subsets");
    subsetsButton.onClick = [this]
    { togglePage (subsetsButton, BodyComponent::pluginSubsetsPage); };

    setUpIcon (midiFooterButton, "Show MIDI");
    midiFooterButton.onClick = [this]
    { footerButtonClicked (midiFooterButton, FooterComponent::midiDisplayMode); };
    setUpIcon (macroKnobsButton, "Macro Knobs");
    macroKnobsButton.onClick = [this]
    { footerButtonClicked (macroKnobsButton, FooterComponent::macroKnobsMode); };
    setUpIcon (footerButton, "Transport Controls");
    footerButton.onClick = [this]
    { footerButtonClicked (footerButton, FooterComponent::transportMode); };

    cpuMeter.backgroundColour = juce::Colour (0xff555555);
    cpuMeter.barColour = theme->accentColour;
    cpuMeter.overloadColour = juce::Colour (0xffff0000);
    cpuMeter.overloadZoneWidth = 10;
    // The scale runs to one and a half times full load, which leaves room to show an overload;
    // showCpuLoads cuts higher values to this.
    cpuMeter.maximum = 1.5f;

    for (auto* c : std::initializer_list<juce::Component*>{&helpButton, &panicButton, &operationsButton, &stopButton, &accordionButton, &scrollingButton, &settingsButton, &pluginsButton, &subsetsButton, &midiFooterButton, &macroKnobsButton, &footerButton, &cpuMeter, &proportionMeter})
        addAndMakeVisible (c);

    // Takes the same flag as BodyComponent's constructor, so the lit button matches the page the
    // body starts with.
    setPageButtonSelected (startInAccordionMode ? BodyComponent::accordionPage : BodyComponent::scrollingPage);
}

IconStrip::~IconStrip() = default;

void IconStrip::panic()
{
    // Notes off at the next block, every graph reset 100 ms later: the
    // engine counts the delay itself, on the audio thread's clock, so the
    // second step needs no timer that could outlive the editor.
    processor.getMidiInput().panic();
}

void IconStrip::togglePage (IconButton& button, int page)
{
    // A lit button means that its page is showing, so clicking it goes back. The strip relies on
    // setPageButtonSelected being called after page changes to keep this true.
    if (button.getToggleState())
        mainEditor.returnToPreviousPage();
    else
        mainEditor.showPage (page, button.lastClickModifiers);
}

void IconStrip::setPageButtonSelected (int page)
{
    // One call sets all five, so at most one is lit. They are set silently, as a notification
    // would run the click handler and switch the page again.
    accordionButton.setToggleState (page == BodyComponent::accordionPage, juce::dontSendNotification);
    scrollingButton.setToggleState (page == BodyComponent::scrollingPage, juce::dontSendNotification);
    settingsButton.setToggleState (page == BodyComponent::settingsPage, juce::dontSendNotification);
    pluginsButton.setToggleState (page == BodyComponent::knownPluginsPage, juce::dontSendNotification);
    subsetsButton.setToggleState (page == BodyComponent::pluginSubsetsPage, juce::dontSendNotification);
}

void IconStrip::setFooterButtonSelected (int footerMode)
{
    // As with the page buttons, noPanel matches none of them and leaves all three dark.
    midiFooterButton.setToggleState (footerMode == FooterComponent::midiDisplayMode, juce::dontSendNotification);
    macroKnobsButton.setToggleState (footerMode == FooterComponent::macroKnobsMode, juce::dontSendNotification);
    footerButton.setToggleState (footerMode == FooterComponent::transportMode, juce::dontSendNotification);
}

void IconStrip::footerButtonClicked (IconButton& button, int footerMode)
{
    auto& footer = mainEditor.getFooter();
    // A lit button closes the footer; a dark one opens it or swaps its panel. With MIDI lit,
    // clicking Macro Knobs changes the panel, and clicking it again hides the footer.
    const auto hide = button.getToggleState();

    footer.setMode (hide ? (int) FooterComponent::noPanel : footerMode);
    footer.setVisible (! hide);
    // Read back from the footer, so the buttons show the mode it really has.
    setFooterButtonSelected (footer.getMode());
    // The footer has appeared or gone, so the editor has to share out its height again.
    mainEditor.resized();
}

void IconStrip::setCpuMetersVisible (bool show)
{
    cpuMeter.setVisible (show);
    proportionMeter.setVisible (show);
}

void IconStrip::showCpuLoads()
{
    // With the meters switched off the layers are not summed at all. setCpuMetersVisible switches
    // both together, so testing one is enough.
    if (! cpuMeter.isVisible())
        return;

    const auto total = (float) processor.getRenderMeters().getCpuLoad();
    cpuMeter.setLoad (juce::jmin (total, cpuMeter.maximum));

    // The stages' shares: what their layers took (the stage's own hand-over
    // is left in the rest).
    auto sum = [] (const auto& layers, int from)
    {
        auto load = 0.0;
        // Relaxed reads suffice for a display: each value is whole, but the values may come from
        // slightly different moments, so the shares need not add up exactly to the total.
        for (int i = from; i < layers.size(); ++i)
            load += layers[i]->cpuLoad.load (std::memory_order_relaxed);
        return (float) load;
    };

    const auto& audioFx = processor.getLayers().getAudioFxLayers();
    const auto* master = processor.getLayers().getMasterLayer();
    // There may be no master layer, in which case its share is zero and the audio effects keep
    // their full sum.
    const auto masterLoad = master != nullptr ? (float) master->cpuLoad.load (std::memory_order_relaxed) : 0.0f;
    // The sum over the audio effect layers includes the master layer, so its load is taken out to
    // avoid counting it twice: a sum of 0.15 with a master of 0.05 shows as 0.10 and 0.05. The
    // total goes in uncut, unlike the value given to the bar above.
    proportionMeter.setValues (sum (processor.getLayers().getMidiLayers(), 0),
                               sum (processor.getLayers().getInstrumentLayers(), 0),
                               sum (audioFx, 0) - masterLoad,
                               masterLoad,
                               total);
}

void IconStrip::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
    g.setColour (theme->midGreyColour);
    // A one-pixel line along the top edge; resized starts its content below it.
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 1));
}

void IconStrip::resized()
{
    const auto w = juce::jmax (0, getWidth()), h = juce::jmax (0, getHeight());
    const auto t = juce::jmin (h, 1);
    // The side of the square buttons: the height less the top line and two pixels above and below.
    // A strip 33 high gives 28, with the buttons starting at y 3.
    const auto s = juce::jmax (h - t - 4, 0);
    const auto y = t + 2;

    // The middle block: Help, Operations and the panic button.
    const auto c = 2 * s + 20;
    // The block is centred on the strip, independent of the groups at either side. In a strip 800
    // wide with 28-pixel buttons it is 76 wide and starts at 362: Help to 390, Operations to 410,
    // the panic button to 438.
    const auto x0 = (w - c) / 2;
    const auto helpWidth = juce::jmin (c - juce::jmin (c, s), s);
    const auto panicWidth = juce::jmin (c, s);
    helpButton.setBounds (x0, y, helpWidth, s);
    operationsButton.setBounds (x0 + helpWidth, y, juce::jmax (0, c - helpWidth - panicWidth), s);
    panicButton.setBounds (x0 + c - panicWidth, y, panicWidth, s);

    // From the left: stop latched notes, then the footer buttons.
    auto x = juce::jmin (4, w);
    auto rightEdge = w - juce::jmin (16, w);
    // Grants the wanted width or what is left before rightEdge, and never less than zero. Both
    // edges are captured by reference, so each grant sees the positions after the last one.
    auto take = [&x, &rightEdge] (int width)
    { return juce::jmax (0, juce::jmin (rightEdge - x, width)); };

    auto width = take (s);
    stopButton.setBounds (x, y, width, s);
    x += width;
    // Half a button of space sets Stop apart from the footer buttons. In the 800-pixel strip Stop
    // covers 4 to 32, and the footer buttons run from 46 to 130.
    x += take (s / 2);

    for (auto* b : {&midiFooterButton, &macroKnobsButton, &footerButton})
    {
        width = take (s);
        b->setBounds (x, y, width, s);
        x += width;
    }

    const auto lastFooterRight = x;

    // From the right: the page buttons, accordion rightmost.
    for (auto* b : {&accordionButton, &scrollingButton, &settingsButton, &pluginsButton, &subsetsButton})
    {
        // The left group was placed first and keeps its room; in a narrow strip the page buttons
        // shrink, the last ones in the list first.
        width = juce::jmax (0, juce::jmin (rightEdge - x, s));
        b->setBounds (rightEdge - width, y, width, s);
        rightEdge -= width;
    }

    // The CPU bar fills the space between the footer buttons and the middle block, 20 pixels from
    // each: 150 to 342 in the 800-pixel strip. If there is no such space its width becomes zero.
    const auto meterRight = x0 - 20;
    const auto meterLeft = juce::jmin (lastFooterRight + 20, meterRight);
    cpuMeter.setBounds (meterLeft, y + (s - 3) / 2, juce::jmax (0, meterRight - meterLeft), 3);
    const auto proportionLeft = x0 + c + 20;
    // The mirror image on the other side, between the middle block and the leftmost page button,
    // here 458 to 624. It depends on subsetsButton having been placed by the loop above.
    proportionMeter.setBounds (proportionLeft, y + (s - 2) / 2, juce::jmax (0, subsetsButton.getX() - 20 - proportionLeft), 2);
}
