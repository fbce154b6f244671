/*
 * Lets a user narrow the preset browser to a set of libraries, kept as text files of library
 * names. The selected rows of the list are the subset itself; subsetName and subsetPath only
 * record where it came from, and the path is stored in the settings so that the constructor can
 * restore it. Loading and restoring end in applySubsetFile or clearSubsetPreset, and close hands
 * the name and the selected libraries to subsetChosen. Library names have to be in the list before
 * a subset is applied, because the lines of its file are matched against the rows.
 */
#include "gui/presets/LibrarySelector.h"

#include "platform/PlatformPaths.h"
#include "platform/UiServices.h"

namespace
{
constexpr juce::uint32 selectedRowColour = 0x6666cdaa;
constexpr juce::uint32 rowColour = 0xff151d1b;
constexpr const char* unsavedSubsetName = "Unsaved Library Subset";
constexpr const char* allLibrariesText = "Preset: All Libraries";
} // namespace

//==============================================================================
juce::File LibrarySubsets::getFolder (const UserSettings& settings)
{
    return settings.getPresetsFolder().getChildFile ("Library Subsets");
}

juce::File LibrarySubsets::resolve (const UserSettings& settings, const juce::String& relativePath)
{
    // A blank stored path means no subset; restoreSubsetPreset takes the invalid File as a reason
    // to clear.
    if (relativePath.trim().isEmpty())
        return {};

    return PlatformPaths::resolveInside (getFolder (settings), relativePath);
}

juce::StringArray LibrarySubsets::readLibraries (const juce::File& file)
{
    juce::StringArray lines;
    // Both kinds of line end become "\n", so that no name keeps a trailing "\r", which would stop
    // it matching its library.
    const auto text = file.loadFileAsString().replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

    for (auto& line : juce::StringArray::fromTokens (text, "\n", {}))
        if (line.trim().isNotEmpty())
            lines.add (line);

    return lines;
}

juce::String LibrarySubsets::nameOf (const juce::String& relativePath)
{
    // lastIndexOfChar gives -1 when there is no separator, and the name then starts at 0.
    // "Sets/My.Best.txt" has its separator at 4 and, in the file name, its last dot at 7, which
    // gives "My.Best".
    const auto separator = juce::jmax (relativePath.lastIndexOfChar ('/'), relativePath.lastIndexOfChar ('\\'));
    const auto fileName = relativePath.substring (separator + 1);
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot >= 0 ? fileName.substring (0, dot) : fileName;
}

//==============================================================================
void LibrarySelector::LibraryList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (juce::Colour (selected ? selectedRowColour : rowColour));

    // A list box also paints the empty rows below its last item; those get the background alone.
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;

    g.setColour (juce::Colours::white);
    g.drawText (names[row], 10, 0, width - 20, height, juce::Justification::centredLeft, true);
}

void LibrarySelector::LibraryList::selectedRowsChanged (int)
{
    if (onSelectionChanged)
        onSelectionChanged();
}

//==============================================================================
LibrarySelector::LibrarySelector (EditorResources& resourcesToUse)
    : resources (resourcesToUse)
{
    titleLabel.setText ("Library Subset", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f));
    titleLabel.setColour (juce::Label::textColourId, theme->accentColour);
    addAndMakeVisible (titleLabel);

    closeButton.setButtonText ("Close");
    closeButton.onClick = [this]
    { close(); };
    addAndMakeVisible (closeButton);

    presetLabel.setText (allLibrariesText, juce::dontSendNotification);
    addAndMakeVisible (presetLabel);

    allLibrariesButton.onClick = [this]
    { clearSubsetPreset(); };
    loadButton.onClick = [this]
    { showSubsetPresetMenu(); };
    saveButton.onClick = [this]
    { saveSubsetPreset(); };
    addAndMakeVisible (allLibrariesButton);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (saveButton);

    loadLibraryNames();
    libraryList.onSelectionChanged = [this]
    { librarySelectionChanged(); };
    listBox.setModel (&libraryList);
    listBox.setMultipleSelectionEnabled (true);
    addAndMakeVisible (listBox);

    // Comes last because it selects rows, which needs both the names and the model in place.
    restoreSubsetPreset (settings.getLibrarySubsetPresetPath());
}

LibrarySelector::~LibrarySelector()
{
    // The list box must not keep a pointer to libraryList while the members are being destroyed.
    listBox.setModel (nullptr);
}

void LibrarySelector::loadLibraryNames()
{
    // A rebuild holds the database for its whole run; the names come when it
    // has finished (the browser refreshes this list then), rather than an
    // editor opened meanwhile waiting for it.
    if (libraryList.database->isThreadRunning())
        return;

    libraryList.database->populateStringArrayFromColumn (libraryList.names, "library", nullptr, {});
    libraryList.names.sortNatural();
    // The list box does not watch the names, so it has to be told that its row count may have
    // changed.
    listBox.updateContent();
}

juce::StringArray LibrarySelector::getSelectedLibraries() const
{
    juce::StringArray selected;

    for (int row = 0; row < libraryList.names.size(); ++row)
        if (listBox.isRowSelected (row))
            selected.add (libraryList.getName (row));

    return selected;
}

// Runs for selection changes made by code as well as by the user, so code that selects rows sets
// the name afterwards. The path and the setting stay as they are: a selection that was never saved
// is not restored at the next start.
void LibrarySelector::librarySelectionChanged()
{
    subsetName = listBox.getNumSelectedRows() > 0 ? juce::String (unsavedSubsetName) : juce::String();
    presetLabel.setText (subsetName.isEmpty() ? juce::String (allLibrariesText) : "Preset: " + subsetName, juce::dontSendNotification);
}

void LibrarySelector::setSubset (const juce::String& name, const juce::String& path)
{
    subsetName = name;
    subsetPath = path;
    presetLabel.setText ("Preset: " + subsetName, juce::dontSendNotification);
    settings.setLibrarySubsetPresetPath (subsetPath);
}

// Emptying the setting too makes the next start open with all libraries.
void LibrarySelector::clearSubsetPreset()
{
    listBox.deselectAllRows();
    subsetName.clear();
    subsetPath.clear();
    settings.setLibrarySubsetPresetPath ({});
    presetLabel.setText (allLibrariesText, juce::dontSendNotification);
}

void LibrarySelector::applySubsetFile (const juce::File& file)
{
    const auto lines = LibrarySubsets::readLibraries (file);

    listBox.deselectAllRows();

    // Lines that name no listed library are skipped: a file with A, B and X against the rows A, C,
    // B selects rows 0 and 2. The final false keeps the rows selected earlier in the loop.
    for (int row = 0; row < libraryList.names.size(); ++row)
        if (lines.contains (libraryList.getName (row)))
            listBox.selectRow (row, true, false);

    // The name is set only now, since selecting the rows has just replaced it with the unsaved
    // one.
    const auto path = PlatformPaths::toStoredRelativePath (LibrarySubsets::getFolder (settings), file);
    setSubset (LibrarySubsets::nameOf (file.getFileName()), path);
}

void LibrarySelector::restoreSubsetPreset (const juce::String& relativePath)
{
    const auto file = LibrarySubsets::resolve (settings, relativePath);

    // A subset file that has been deleted or moved since falls back to all libraries, and its path
    // is forgotten.
    if (file == juce::File() || ! file.existsAsFile())
    {
        clearSubsetPreset();
        return;
    }

    applySubsetFile (file);
}

// One files array serves every level of the recursion, so item numbers stay unique across the
// sub-menus and a file's index is its item number minus 2.
void LibrarySelector::addSubsetFilesToMenu (juce::PopupMenu& menu, juce::Array<juce::File>& files, const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (entry.isDirectory())
        {
            juce::PopupMenu subMenu;
            addSubsetFilesToMenu (subMenu, files, file);
            menu.addSubMenu (file.getFileName(), subMenu);
        }
        else if (file.getFileExtension() == ".txt")
        {
            files.add (file);
            // Item 1 clears the subset, so the files start at 2.
            menu.addItem (files.size() + 1, file.getFileNameWithoutExtension());
        }
    }
}

void LibrarySelector::showSubsetPresetMenu()
{
    const auto folder = LibrarySubsets::getFolder (settings);
    // Before the first save the folder may not exist yet.
    folder.createDirectory();

    juce::PopupMenu menu;
    menu.addItem (1, "ALL Libraries");
    menu.addSeparator();
    juce::Array<juce::File> files;
    addSubsetFilesToMenu (menu, files, folder);

    if (files.isEmpty())
    {
        resources.getUi().showAlert (UiServices::AlertKind::info, "No saved presets", "You haven't saved any library-subset presets yet.");
        return;
    }

    const auto chosen = resources.getUi().showMenu (menu);

    // Item 4 picks files[2]. A result of 0 becomes -2, which isPositiveAndBelow rejects, so the
    // subset stays as it was.
    if (chosen == 1)
        clearSubsetPreset();
    else if (juce::isPositiveAndBelow (chosen - 2, files.size()))
        applySubsetFile (files[chosen - 2]);
}

void LibrarySelector::saveSubsetPreset()
{
    const auto folder = LibrarySubsets::getFolder (settings);
    folder.createDirectory();

    auto file = resources.getUi().chooseFileToSave ("Save/replace libraries preset file", folder, "*.txt");

    if (file == juce::File())
        return;

    // A name typed without an extension would never be offered by the load
    // menu, which lists ".txt" files only.
    if (! file.hasFileExtension ("txt"))
        file = file.withFileExtension (".txt");

    const auto libraries = getSelectedLibraries();
    // A and B give "A\r\nB\r\n". With nothing selected the file holds a lone line break, which
    // readLibraries reads as no libraries.
    const auto text = libraries.joinIntoString ("\r\n") + "\r\n";

    // The text goes to a temporary file that replaces the target only once it is written, so a
    // failed write leaves an existing preset intact.
    juce::TemporaryFile temporary (file);
    if (temporary.getFile().replaceWithText (text, false, false, nullptr))
        temporary.overwriteTargetFileWithTemporary();

    setSubset (file.getFileNameWithoutExtension(), PlatformPaths::toStoredRelativePath (folder, file));
}

// The selection is carried over by name, because new libraries shift the rows: B at row 1 moves to
// row 2 when a library sorts in before it. Selected libraries that no longer exist drop out.
void LibrarySelector::refreshLibraryList()
{
    const auto rememberedName = subsetName;
    const auto selected = getSelectedLibraries();

    listBox.deselectAllRows();
    loadLibraryNames();

    for (int row = 0; row < libraryList.names.size(); ++row)
        if (selected.contains (libraryList.getName (row)))
            listBox.selectRow (row, true, false);

    // Deselecting and selecting the rows went through librarySelectionChanged, which overwrote the
    // name.
    subsetName = rememberedName;
    presetLabel.setText (subsetName.isEmpty() ? juce::String (allLibrariesText) : "Preset: " + subsetName, juce::dontSendNotification);
}

void LibrarySelector::close()
{
    setVisible (false);

    // The subset is handed on at each close, whether or not it was changed.
    if (subsetChosen)
        subsetChosen (subsetName, getSelectedLibraries());
}

void LibrarySelector::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);
}

void LibrarySelector::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Cuts a height to what is left below y: with h = 110, a 24 high row at 102 gets 8, and one
    // starting below the panel gets 0.
    auto clipH = [h] (int y, int height)
    { return juce::jlimit (0, juce::jmax (0, h - y), height); };

    const auto top = juce::jmin (26, h);
    const auto titleHeight = clipH (top, 36);
    titleLabel.setBounds (0, top, juce::jmax (0, w - 60), titleHeight);
    closeButton.setBounds (juce::jmax (0, w - 60), top + (36 - 24) / 2, juce::jmin (60, w), clipH (top + 6, 24));

    presetLabel.setBounds (0, 72, w, clipH (72, 24));

    // For w = 245, u is 75: the first button is 112 wide, Load takes 56 from 122, and Save takes
    // 56 from 189. In a very narrow panel u turns negative and the limits below make the widths 0.
    const auto u = (w - 20) / 3;
    const auto rowHeight = clipH (102, 24);
    const auto allWidth = juce::jlimit (0, w, (int) (1.5 * u));
    allLibrariesButton.setBounds (0, 102, allWidth, rowHeight);
    auto rest = juce::jmax (0, w - allWidth - 10);
    const auto loadWidth = juce::jlimit (0, rest, (int) (0.75 * u));
    loadButton.setBounds (allWidth + 10, 102, loadWidth, rowHeight);
    rest = juce::jmax (0, rest - loadWidth);
    const auto saveWidth = juce::jlimit (0, rest, (int) (0.75 * u));
    saveButton.setBounds (w - saveWidth, 102, saveWidth, rowHeight);

    listBox.setBounds (0, 142, w, juce::jmax (0, h - 142));
}
