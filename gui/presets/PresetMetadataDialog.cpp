/*
 * Runs two modal dialogs: one edits a patch's metadata, the other asks for the name of a new
 * library. PresetMetadataDialog::show builds the first, waits for its result and returns it;
 * writing preset files is left to the caller. The text fields reach the metadata only at the end,
 * through copyFieldsToMetadata, while the library and file menus write to the caller's objects at
 * once, so show keeps copies for cancelling. The three save buttons stay disabled until a library
 * is chosen.
 */
#include "PresetMetadataDialog.h"
#include "gui/toolkit/EditorResources.h"

#include "engine/patch/KeyZoneSet.h"
#include "gui/toolkit/WindowPlacement.h"
#include "platform/UiServices.h"
#include "presets/ContentPackage.h"
#include "presets/PresetDatabase.h"

namespace
{
constexpr const char* noVariationsText = "Click to choose variations text file...";
constexpr const char* noKeyZonesText = "Click to choose key-zones text file...";
// What the key-zones button says after its reset items (a text of its own).
constexpr const char* clearedKeyZonesText = "Click to choose key-zones file...";

// A folder's ".txt" files as menu items (sub-folders as sub-menus holding at
// least one file), their ids from files.size() + 1 in menu order.
bool addFileTree (juce::PopupMenu& menu, const juce::File& folder, juce::Array<juce::File>& files, bool skipLinks)
{
    auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    // The directory search promises no order. Sorting by full path without regard to case gives a
    // stable menu, with files and sub-folders mixed.
    std::sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

    auto added = false;

    for (const auto& entry : entries)
    {
        if (entry.isDirectory())
        {
            juce::PopupMenu subMenu;
            // The same files array goes down into the recursion, so ids stay unique across
            // sub-menus. If one file is already listed, the two files of a sub-folder get ids 2
            // and 3. A folder without a usable file adds no sub-menu.
            if (addFileTree (subMenu, entry, files, skipLinks))
            {
                menu.addSubMenu (entry.getFileName(), subMenu);
                added = true;
            }
            continue;
        }

        // With skipLinks, a file named "links" in any case is left out. The variations menu asks
        // for this, the key-zones menu does not.
        if (entry.getFileExtension() != ".txt" || (skipLinks && entry.getFileNameWithoutExtension().equalsIgnoreCase ("links")))
            continue;

        files.add (entry);
        menu.addItem (files.size(), entry.getFileNameWithoutExtension());
        added = true;
    }

    return added;
}

// A listed file, or for "Open..." the file chosen in folder; none otherwise.
juce::File fileForMenuItem (UiServices& ui, int id, const juce::Array<juce::File>& files, const juce::String& chooserTitle, const juce::File& folder)
{
    if (id == 1001)
        return ui.chooseFileToOpen (chooserTitle, folder, "*.txt");

    // Ids start at 1 while the array starts at 0, so id 3 is files[2]. An id outside the list,
    // such as 0, yields an empty File, which the callers take as no choice.
    return id >= 1 && id <= files.size() ? files[id - 1] : juce::File();
}

juce::String relativePath (const juce::File& file, const juce::File& folder)
{
    // Forward slashes keep the stored path the same on each platform, and fileTitle relies on them
    // to find the last path part.
    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
}
} // namespace

//==============================================================================
NewFolderNameDialog::NewFolderNameDialog (const juce::StringArray& namesInUse)
    : names (namesInUse)
{
    promptLabel.setText ("Enter a new name:", juce::dontSendNotification);
    addAndMakeVisible (promptLabel);

    nameEditor.setText (proposeName (names), false);
    nameEditor.selectAll();
    // Under a window manager the prompt's window may get the keyboard only
    // after the grab below has run: whenever it gets it, it goes to the name,
    // with the proposal selected, so what is typed replaces the proposal.
    nameEditor.setExplicitFocusOrder (1);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.onReturnKey = [this]
    { confirm(); };
    nameEditor.onEscapeKey = [this]
    { cancel(); };
    addAndMakeVisible (nameEditor);

    cancelButton.onClick = [this]
    { cancel(); };
    confirmButton.onClick = [this]
    { confirm(); };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (confirmButton);

    setSize (400, 140);
    // The keyboard can go to a window only once the display shows it, which
    // happens some time after the window was made visible: until then a grab
    // is lost, and with it what is typed. So the name field asks for it until
    // it has it.
    startTimer (10);
}

juce::String NewFolderNameDialog::proposeName (const juce::StringArray& namesInUse)
{
    // Takes the lowest free number: with "User Library 1" and "User Library 3" in use it proposes
    // "User Library 2". The loop ends because the list of used names is finite.
    for (int n = 1;; ++n)
        if (const auto name = "User Library " + juce::String (n); ! namesInUse.contains (name))
            return name;
}

void NewFolderNameDialog::confirm()
{
    // Trimming comes before both tests, so a name of blanks counts as empty and " Pads " collides
    // with "Pads". The comparison is case-sensitive. A rejected name changes the prompt text and
    // leaves the dialog open.
    const auto name = nameEditor.getText().trim();

    if (name.isEmpty())
        promptLabel.setText ("Please enter a non-blank name.", juce::dontSendNotification);
    else if (names.contains (name))
        promptLabel.setText ("That name is already used. Please enter another.", juce::dontSendNotification);
    else
    {
        acceptedName = name;
        closeWith (1);
    }
}

void NewFolderNameDialog::cancel()
{
    // Clearing the name means no earlier accepted text can be read after a cancel.
    acceptedName.clear();
    closeWith (0);
}

void NewFolderNameDialog::closeWith (int result)
{
    // Ending the modal state hands the result to whoever runs the dialog. Outside a DialogWindow
    // this does nothing.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void NewFolderNameDialog::timerCallback()
{
    // The attempts end once the field has the keyboard or the time limit has passed, so the timer
    // cannot take the focus back later. The unsigned subtraction stays correct when the
    // millisecond counter wraps round to 0.
    if (nameEditor.hasKeyboardFocus (false) || juce::Time::getMillisecondCounter() - madeAt > (juce::uint32) focusTryMs)
    {
        stopTimer();
        return;
    }

    if (nameEditor.isShowing())
    {
        nameEditor.grabKeyboardFocus();
        nameEditor.selectAll();
    }
}

void NewFolderNameDialog::resized()
{
    // At the size of 400 by 140 the reduced area is 100 high, and the rows and gaps use it up
    // exactly: 24 + 10 + 28 + 10 + 28.
    auto area = getLocalBounds().reduced (20);
    promptLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (10);
    nameEditor.setBounds (area.removeFromTop (28));
    area.removeFromTop (10);
    auto buttons = area.removeFromTop (28);
    cancelButton.setBounds (buttons.removeFromLeft (100));
    confirmButton.setBounds (buttons.removeFromRight (100));
}

//==============================================================================
int PresetMetadataDialog::show (EditorResources& resources,
                                PresetDatabase& database,
                                PresetMetadata& metadata,
                                KeyZoneSet& keyZones,
                                juce::File& patchFile,
                                juce::Colour background,
                                VariationsLoader variationsLoader,
                                KeyZonesChanged keyZonesChanged)
{
    // The dialog stays owned here and the window gets only a non-owning pointer, so its fields can
    // still be read after the modal run. Both callbacks are set before the run because the menus
    // use them during it.
    auto content = std::make_unique<PresetMetadataDialog> (resources, database, metadata, keyZones, patchFile);
    content->variationsLoader = std::move (variationsLoader);
    content->keyZonesChanged = std::move (keyZonesChanged);

    // The fields sit a shade darker than the window; the colour is the
    // dialog's own, so no other window of the process takes it.
    const auto fieldBackground = juce::Colour ((juce::uint8) (background.getRed() * 0.8333333),
                                               (juce::uint8) (background.getGreen() * 0.8333333),
                                               (juce::uint8) (background.getBlue() * 0.8333333),
                                               background.getAlpha());

    for (auto* editor : {&content->nameEditor, &content->categoriesEditor, &content->tagsEditor, &content->authorsEditor, &content->commentEditor})
        editor->setColour (juce::TextEditor::backgroundColourId, fieldBackground);

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (content.get());
    options.dialogTitle = "Preset Metadata";
    options.dialogBackgroundColour = background;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.escapeKeyTriggersCloseButton = true;
    options.componentToCentreAround = nullptr;

    // Cancel means what its tooltip says: the record and the key zones are
    // put back as they were, also where the menus changed them at once.
    const auto metadataBefore = metadata;
    const auto zonesBefore = keyZones.zones;
    const auto alphaBefore = keyZones.defaultAlpha;
    const auto result = WindowPlacement::runModalOnScreen (resources, options);

    if (result == cancelled)
    {
        metadata = metadataBefore;
        keyZones.zones = zonesBefore;
        keyZones.defaultAlpha = alphaBefore;

        // The key-zones menu has already announced its changes while the dialog was open, so the
        // restored zones have to be announced as well.
        if (content->keyZonesChanged)
            content->keyZonesChanged();
        return result;
    }

    // Any result other than cancelled takes over the fields, so the caller finds the edited
    // metadata ready when it acts on the returned code.
    content->copyFieldsToMetadata();
    return result;
}

PresetMetadataDialog::PresetMetadataDialog (EditorResources& resourcesToUse,
                                            PresetDatabase& databaseToUse,
                                            PresetMetadata& metadataToEdit,
                                            KeyZoneSet& keyZoneSet,
                                            juce::File& currentPatchFile)
    : resources (resourcesToUse)
    , database (databaseToUse)
    , metadata (metadataToEdit)
    , keyZones (keyZoneSet)
    , patchFile (currentPatchFile)
{
    // Trimming comes first so that blank names become empty and are removed, and names differing
    // only in outer spaces count as duplicates. Names differing in case remain separate entries.
    database.populateStringArrayFromColumn (libraryNames, "library", nullptr, {});
    libraryNames.trim();
    libraryNames.removeEmptyStrings();
    libraryNames.removeDuplicates (false);
    libraryNames.sortNatural();

    // This is -1 when the patch's library is not in the list, and the box then shows its prompt
    // text.
    selectedLibrary = libraryNames.indexOf (metadata.library);
    libraryBox.setTextWhenNothingSelected ("Click to select a library or create a new one");
    // onChange is assigned only below, yet this selection still reaches it, because the
    // notification is asynchronous and arrives after the constructor has finished.
    fillLibraryBox (true);
    libraryBox.onChange = [this]
    { libraryChosen(); };
    addAndMakeVisible (libraryBox);

    const auto right = juce::Justification::right;
    const std::pair<juce::Label*, const char*> labels[] = {
        {&nameLabel, "Patch Name:"}, {&libraryLabel, "Library Name:"}, {&categoriesLabel, "Categories:"}, {&tagsLabel, "Tags:"}, {&authorsLabel, "Authors:"}, {&variationsLabel, "Variations:"}, {&keyZonesLabel, "Key Zones:"}};
    for (auto& [label, text] : labels)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (right);
        addAndMakeVisible (*label);
    }
    commentLabel.setText ("Comment:", juce::dontSendNotification);
    commentLabel.setJustificationType (juce::Justification::bottomLeft);
    addAndMakeVisible (commentLabel);

    const std::pair<juce::TextEditor*, const juce::String*> editors[] = {
        {&nameEditor, &metadata.name}, {&categoriesEditor, &metadata.category}, {&tagsEditor, &metadata.tags}, {&authorsEditor, &metadata.author}};
    for (auto& [editor, text] : editors)
    {
        editor->setText (*text, false);
        addAndMakeVisible (*editor);
    }
    commentEditor.setMultiLine (true);
    commentEditor.setReturnKeyStartsNewLine (true);
    commentEditor.setText (metadata.comment, false);
    addAndMakeVisible (commentEditor);

    variationsButton.setButtonText (metadata.variationsFilePath.isNotEmpty() ? fileTitle (metadata.variationsFilePath) : juce::String (noVariationsText));
    variationsButton.onClickWithModifiers = [this] (juce::ModifierKeys mods)
    { showVariationsMenu (mods); };
    addAndMakeVisible (variationsButton);
    keyZonesButton.setButtonText (metadata.keyZonesFilePath.isNotEmpty() ? fileTitle (metadata.keyZonesFilePath) : juce::String (noKeyZonesText));
    keyZonesButton.onClickWithModifiers = [this] (juce::ModifierKeys mods)
    { showKeyZonesMenu (mods); };
    addAndMakeVisible (keyZonesButton);

    lockMasterToggle.setTooltip ("Check to enable Master Effects even in embedded Plexa instances");
    lockMasterToggle.setToggleState (metadata.masterFxLocked, juce::dontSendNotification);
    addAndMakeVisible (lockMasterToggle);

    const std::tuple<juce::TextButton*, const char*, int> buttons[] = {
        {&cancelButton, "Cancel, change nothing", cancelled},
        {&updateButton, "Update EXISTING preset file", update},
        {&saveAsButton, "Save as a NEW preset file", saveAs},
        {&saveLayersButton, "Save one patch per layer", saveLayerPatches}};
    for (auto& [button, tooltip, result] : buttons)
    {
        button->setTooltip (tooltip);
        // The result is copied into the lambda under a new name, as the structured binding belongs
        // to this loop and the click comes much later.
        button->onClick = [this, code = result]
        { closeWith (code); };
        addAndMakeVisible (*button);
    }
    // The buttons start disabled. If the patch's library was found, the pending notification from
    // fillLibraryBox runs libraryChosen, which enables those that apply; otherwise they wait for
    // the user's choice.
    updateButton.setEnabled (false);
    saveAsButton.setEnabled (false);
    saveLayersButton.setEnabled (false);

    // The prompt sits behind a replaceable function, so libraryChosen can be run with another
    // source of names. An empty result means no name was given.
    askNewLibraryName = [this] (const juce::StringArray& namesInUse)
    { return runNewLibraryPrompt (resources, libraryBox, namesInUse); };

    setSize (700, 574);
}

PresetMetadataDialog::~PresetMetadataDialog() = default;

juce::String PresetMetadataDialog::fileTitle (const juce::String& path)
{
    // Keeps the last path part up to its first dot: "Pads/Soft.v2.txt" becomes "Soft". A path
    // without a slash is used from its start.
    return path.fromLastOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (".", false, false);
}

void PresetMetadataDialog::fillLibraryBox (bool withSeparator)
{
    // Clearing sends no notification, as the empty box in between would otherwise reach
    // libraryChosen as a choice.
    libraryBox.clear (juce::dontSendNotification);

    for (int i = 0; i < libraryNames.size(); ++i)
        libraryBox.addItem (libraryNames[i], i + 1);

    if (withSeparator)
        libraryBox.addSeparator();

    // Ids are the index plus 1, because a combo box reserves id 0 for no selection. With 3
    // libraries this entry has id 4 and index 3; the separator has no id and does not count as an
    // index.
    libraryBox.addItem ("New Library...", libraryNames.size() + 1);

    if (selectedLibrary >= 0)
        libraryBox.setSelectedItemIndex (selectedLibrary, juce::sendNotificationAsync);
}

void PresetMetadataDialog::libraryChosen()
{
    const auto index = libraryBox.getSelectedItemIndex();

    // The index just past the library names is the "New Library..." entry, with or without the
    // separator.
    if (index == libraryNames.size())
    {
        const auto name = askNewLibraryName ? askNewLibraryName (libraryNames) : juce::String();

        if (name.isNotEmpty())
        {
            // The new name goes at the end without sorting again, so existing indices stay valid.
            // Only the name is recorded here; no folder is created.
            metadata.library = name;
            libraryNames.add (name);
            selectedLibrary = libraryNames.size() - 1;
            fillLibraryBox (false);
        }
        else if (selectedLibrary >= 0)
        {
            // The prompt was abandoned, so the box goes back from "New Library..." to the previous
            // library. The notification brings control here again, this time into the branch that
            // stores the index.
            libraryBox.setSelectedItemIndex (selectedLibrary, juce::sendNotificationAsync);
        }
        else
        {
            // With no earlier library to return to, the box is emptied silently, and updateButtons
            // below then disables the save buttons.
            libraryBox.setSelectedItemIndex (-1, juce::dontSendNotification);
        }
    }
    else
    {
        selectedLibrary = index;
    }

    updateButtons();
}

void PresetMetadataDialog::updateButtons()
{
    // The upper bound excludes "New Library...", which is an entry of the box but not a library.
    const auto chosen = selectedLibrary >= 0 && libraryBox.getSelectedItemIndex() >= 0 && libraryBox.getSelectedItemIndex() < libraryNames.size();
    const auto path = patchFile.getFullPathName();

    // Updating also needs an existing file to write over, while the two other ways of saving need
    // only a library.
    updateButton.setEnabled (chosen && path.isNotEmpty() && patchFile.existsAsFile());
    saveAsButton.setEnabled (chosen);
    saveLayersButton.setEnabled (chosen);
}

juce::String PresetMetadataDialog::runNewLibraryPrompt (EditorResources& resources, juce::Component& centreAround, const juce::StringArray& namesInUse)
{
    ThemeRef theme{centreAround};
    // The prompt lives on this stack frame and the window does not own it, so acceptedName can be
    // read once the modal run is over.
    NewFolderNameDialog prompt (namesInUse);

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (&prompt);
    options.dialogTitle = "New library";
    options.dialogBackgroundColour = theme->buttonColour;
    options.componentToCentreAround = &centreAround;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.escapeKeyTriggersCloseButton = true;

    // Only result 1, which confirm sends after its checks, yields a name. Any other way of closing
    // gives an empty string.
    return WindowPlacement::runModalOnScreen (resources, options) == 1 ? prompt.acceptedName : juce::String();
}

void PresetMetadataDialog::closeWith (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void PresetMetadataDialog::copyFieldsToMetadata()
{
    // The variations and key-zones paths are absent here because their menus have already written
    // them to the metadata.
    metadata.name = nameEditor.getText();
    metadata.library = libraryBox.getText();
    metadata.category = categoriesEditor.getText();
    metadata.tags = tagsEditor.getText();
    metadata.author = authorsEditor.getText();
    metadata.hasBpmData = true;
    metadata.masterFxLocked = lockMasterToggle.getToggleState();
    metadata.comment = commentEditor.getText();
}

//==============================================================================
void PresetMetadataDialog::showVariationsMenu (juce::ModifierKeys mods)
{
    auto& ui = resources.getUi();
    // The folder must follow the library now shown in the box, which may differ from the one the
    // patch came with. When the dialog is cancelled, show restores the old value.
    metadata.library = libraryBox.getText();
    const auto folder = settings.getLibrariesFolder().getChildFile (metadata.library).getChildFile ("Media");

    juce::PopupMenu menu;
    menu.addItem (1000, ">> NO VARIATIONS <<");
    // Browsing for a file elsewhere is offered only while Alt is held during the click.
    if (mods.isAltDown())
        menu.addItem (1001, "Open...");
    menu.addSeparator();

    juce::Array<juce::File> files;
    // The replacement entries are disabled, so they explain an empty menu but cannot be picked.
    if (! folder.isDirectory())
        menu.addItem (900, "This library does not have a Media folder", false);
    else if (! addFileTree (menu, folder, files, true))
        menu.addItem (900, "This library's Media file does not contain any variations files", false);

    const auto id = ui.showMenu (menu);

    if (id == 1000)
    {
        metadata.clearVariations();
        variationsButton.setButtonText (noVariationsText);
        return;
    }

    const auto chosen = fileForMenuItem (ui, id, files, "Choose variations-list file", folder);

    // A dismissed menu or file chooser leaves the metadata and the button text as they were.
    if (chosen == juce::File())
        return;

    // The path is stored relative to the Media folder, so a file in its sub-folder "Pads" is kept
    // as "Pads/" plus the file name.
    metadata.variationsFilePath = relativePath (chosen, folder);

    // The loader decides whether the file is usable. If it returns false, or none is set, the
    // choice is dropped and the button shows its initial text again.
    if (variationsLoader && variationsLoader (chosen))
    {
        variationsButton.setButtonText (fileTitle (metadata.variationsFilePath));
    }
    else
    {
        metadata.clearVariations();
        variationsButton.setButtonText (noVariationsText);
    }
}

void PresetMetadataDialog::showKeyZonesMenu (juce::ModifierKeys mods)
{
    auto& ui = resources.getUi();
    metadata.library = libraryBox.getText();
    const auto libraries = settings.getLibrariesFolder();
    const auto folder = libraries.getChildFile (metadata.library).getChildFile ("Key Zones");

    juce::PopupMenu menu;
    menu.addItem (1000, ">> NO KEY ZONES <<");
    if (mods.isAltDown())
        menu.addItem (1001, "Open...");
    menu.addSeparator();
    menu.addSectionHeader (metadata.library);

    juce::Array<juce::File> files;
    if (! folder.isDirectory())
        menu.addItem (900, "This library does not have a Key Zones folder", false);
    else if (! addFileTree (menu, folder, files, false))
        menu.addItem (900, "This library's Key Zones folder does not contain any zone files", false);

    // The standard library's zone files are offered beside those of the chosen library. This is
    // skipped when that library is the chosen one, as its files would be listed twice.
    if (metadata.library != ContentPackage::standardLibraryName)
    {
        const auto standard = libraries.getChildFile (ContentPackage::standardLibraryName).getChildFile ("Key Zones");
        menu.addSectionHeader ("Standard Library");

        if (! standard.isDirectory())
            menu.addItem (901, "Standard Library does not have a Key Zones folder", false);
        else if (! addFileTree (menu, standard, files, false))
            menu.addItem (901, "Standard Library's Key Zones folder does not contain any zone files", false);
    }

    const auto id = ui.showMenu (menu);

    if (id == 1000)
    {
        metadata.keyZonesFilePath.clear();
        // The caller's zone set is emptied at once, and the callback below tells the listener
        // without waiting for the dialog to close.
        keyZones.clear();
        keyZonesButton.setButtonText (clearedKeyZonesText);
        if (keyZonesChanged)
            keyZonesChanged();
        return;
    }

    const auto chosen = fileForMenuItem (ui, id, files, "Choose key-zones file", folder);

    if (chosen == juce::File())
        return;

    // The path is relative to the chosen library's folder even for a file of the standard library,
    // which then begins with "../../" to climb out of that library.
    metadata.keyZonesFilePath = relativePath (chosen, folder);

    // The file is read straight into the caller's zone set. A failed read clears the set, so no
    // partly read zones stay in use.
    if (keyZones.parseZoneFile (chosen))
    {
        keyZonesButton.setButtonText (fileTitle (metadata.keyZonesFilePath));
    }
    else
    {
        keyZones.clear();
        keyZonesButton.setButtonText (clearedKeyZonesText);
    }

    // Runs after a successful and a failed read alike, since the zones have changed in both cases.
    if (keyZonesChanged)
        keyZonesChanged();
}

//==============================================================================
void PresetMetadataDialog::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The fields begin at 150 and leave 20 free on the right: at a width of 700 they are 530 wide
    // and end at 680.
    const auto rowWidth = w - 20 - 150;

    juce::Component* rows[][2] = {{&nameLabel, &nameEditor}, {&libraryLabel, &libraryBox}, {&categoriesLabel, &categoriesEditor}, {&tagsLabel, &tagsEditor}, {&authorsLabel, &authorsEditor}, {&variationsLabel, &variationsButton}, {&keyZonesLabel, &keyZonesButton}};

    auto y = 20;
    for (auto& row : rows)
    {
        row[0]->setBounds (20, y, 120, 24);
        row[1]->setBounds (150, y, rowWidth, 24);
        y += 34;
    }

    commentLabel.setBounds (20, y, 130, 24);
    // The comment field takes whatever height is left. At a height of 574 the seven rows end at y
    // = 258, the button row lies at 530, and the field runs from 286 to 510.
    const auto bottomY = h - 44;
    commentEditor.setBounds (20, y + 28, w - 40, bottomY - 20 - (y + 28));

    lockMasterToggle.setBounds (36, bottomY, 150, 24);
    // The buttons are placed from right to left, each step taking a gap of 20 plus the button's
    // width. At a width of 700 their left edges are 500, 390, 298 and 206, just clear of the
    // toggle, which ends at 186.
    auto x = w - 20;
    for (auto [button, width] : {std::pair<juce::Component*, int>{&saveLayersButton, 160}, {&saveAsButton, 90}, {&updateButton, 72}, {&cancelButton, 72}})
    {
        x -= 20 + width;
        button->setBounds (x, bottomY, width, 24);
    }
}
