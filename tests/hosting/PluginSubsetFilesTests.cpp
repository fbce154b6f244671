// The subset editor's file work: which typed names are refused, how
// subset files of every form read, the order of a subset, and the create,
// rename, delete and save operations, which never reach outside the kind's
// folder.
#include "HostingTestSupport.h"

#include "hosting/PluginSubsetFiles.h"

namespace
{
// Each test works on a small tree: the kind folder given to the operations as their boundary, and
// a second folder beyond it for escape attempts. write() lays down raw file text, snapshot()
// records the tree around a refused call, and entries() and names() convert between list entries
// and "name/format" labels.
class SubsetFilesTest : public HostingTest
{
protected:
    juce::File kindFolder, outside;

    void SetUp() override
    {
        // The names are chosen to tell sorting rules apart. Plain text order would put "Synth 10"
        // before "Synth 2", natural order puts it after, and the two entries for "Synth 2" differ
        // both in letter case and in format.
        addKnownTypes ({makeType ("Synth 10", "VST3", "Acme Audio", true),
                        makeType ("synth 2", "VST3", "Acme Audio", true),
                        makeType ("Synth 2", "VST", "Acme Audio", true),
                        makeType ("Comp", "VST3", "Acme Audio", false)});
        // createDirectory() also makes the missing parents. The fatal checks here keep a test body
        // from running on a half-built tree.
        kindFolder = folders.getDataFolder().getChildFile ("Presets/Plugin Subsets/Instruments");
        ASSERT_TRUE (kindFolder.createDirectory());
        outside = folders.getRoot().getChildFile ("Outside");
        ASSERT_TRUE (outside.createDirectory());
        // The file gives escape attempts something real to overwrite, rename or delete, and its
        // known text shows up in snapshots.
        ASSERT_TRUE (outside.getChildFile ("keep.xml").replaceWithText ("keep"));
    }

    // Creates missing parent folders, so a path such as "Keys/Inner.xml" works in one call, and
    // replaces any earlier text. The check is EXPECT because the fatal ASSERT form cannot be used
    // in a function that returns a value.
    juce::File write (const juce::String& relativePath, const juce::String& text)
    {
        auto file = kindFolder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Every file and folder below the test's root with its contents, to show
    // that a refused operation changed nothing anywhere.
    juce::StringArray snapshot() const
    {
        juce::StringArray lines;

        // Linked folders are listed but not entered, so a link to the outside folder adds one line
        // instead of a second copy of its contents. A linked file is read through the link, so its
        // line shows the target's text.
        for (auto& f : folders.getRoot().findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            lines.add (f.getRelativePathFrom (folders.getRoot()) + (f.existsAsFile() ? " = " + f.loadFileAsString() : juce::String ("/")));

        // Directory listings come in no fixed order, so two snapshots can only be compared after
        // sorting.
        lines.sort (false);
        return lines;
    }

    // Looks up known entries by labels such as "synth 2/VST3", matching letter case exactly. The
    // outer loop runs over the labels, so the result keeps the caller's order, which the ordering
    // test needs in order to feed entries in unsorted.
    juce::Array<PluginListEntry> entries (std::initializer_list<const char*> names)
    {
        juce::Array<PluginListEntry> selection;

        for (auto* name : names)
            for (auto& entry : manager().sortedTypes)
                if (entry.description.name + "/" + entry.description.pluginFormatName == name)
                    selection.add (entry);

        // Catches a label that matched nothing, which would otherwise quietly weaken the test
        // using the selection.
        EXPECT_EQ (selection.size(), (int) names.size());
        return selection;
    }

    // The reverse of entries(). It keeps order and letter case, so comparing two of these lists
    // checks the sequence as well as the content.
    static juce::StringArray names (const juce::Array<PluginListEntry>& selection)
    {
        juce::StringArray result;
        for (auto& entry : selection)
            result.add (entry.description.name + "/" + entry.description.pluginFormatName);
        return result;
    }
};
} // namespace

// checkItemName() answers with an empty string for a good name and a message for a bad one. The
// table checks that answer alone; the second half shows that renameItem() refuses in the same way
// and touches nothing on disk.
TEST_F (SubsetFilesTest, TypedNamesAreCheckedBeforeAnythingIsRenamed)
{
    const struct
    {
        const char* name;
        // True for a subset, whose file name gets ".xml" appended, and false for a folder, which
        // keeps the name as typed.
        bool isSubset;
        bool accepted;
    } cases[] = {
        {"Pads", true, true},
        {"My Pads (2)", true, true},
        {"Über Flächen", true, true},
        {"a..b", true, true}, // dots inside a name reach nothing
        {"~", true, true},    // no home-folder shortcut: a plain name
        {"v1.2", false, true},
        {"", true, false},
        {"..", false, false},
        {".", false, false},
        {".hidden", true, false},
        {"../Outside", true, false},
        {"a/b", false, false},
        {"/tmp/x", true, false},
        {"a\\b", true, false},
        {"C:\\Windows", false, false},
        {"a:b", true, false},
        {"a*", true, false},
        {"why?", true, false},
        {"<b>", true, false},
        {"a|b", true, false},
        {"say \"hi\"", true, false},
        {"tab\there", true, false},
        {"line\nbreak", false, false},
        {"bell\x07", true, false},
        {"ends with dot.", false, false},
        {"CON", true, false},
        {"lpt1", false, false},
        {"Aux.txt", true, false},
        {"COM0", true, true}, // not a device
        {"Console", true, true},
    };

    for (auto& c : cases)
    {
        // The table holds names with umlauts, so the bytes must be decoded as UTF-8 rather than
        // taken as plain ASCII.
        const auto problem = PluginSubsetFiles::checkItemName (juce::String::fromUTF8 (c.name), c.isSubset);
        EXPECT_EQ (problem.isEmpty(), c.accepted) << c.name << ": " << problem;
    }

    // A name is measured with the ".xml" a subset gets.
    EXPECT_TRUE (PluginSubsetFiles::checkItemName (juce::String::repeatedString ("x", 251), true).isEmpty());
    // 251 characters plus the four of ".xml" make 255 and pass; 252 make 256 and are refused.
    EXPECT_FALSE (PluginSubsetFiles::checkItemName (juce::String::repeatedString ("x", 252), true).isEmpty());
    // A folder gets no extension, so it may use all 255 itself.
    EXPECT_TRUE (PluginSubsetFiles::checkItemName (juce::String::repeatedString ("x", 255), false).isEmpty());

    // Refused names leave every file and folder as it was, with a message.
    auto subset = write ("Pads.xml", "<pluginSelections/>");
    auto folder = kindFolder.getChildFile ("Folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto before = snapshot();

    // Each name is tried on a subset and on a folder, since only one of them gets an extension.
    // The entry of three spaces has nothing left once the surrounding white space is removed.
    for (auto* typed : {"", "   ", "..", "../Outside/keep", "/tmp/escape", "..\\up", "sub/dir", "CON", ".x"})
        for (auto& item : {subset, folder})
        {
            // Declared afresh for each attempt, so the comparison below shows that a refused
            // rename leaves no path in the output argument.
            juce::File renamed;
            auto result = PluginSubsetFiles::renameItem (kindFolder, item, typed, renamed);
            EXPECT_TRUE (result.failed()) << typed;
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << typed;
            EXPECT_EQ (renamed, juce::File());
        }

    EXPECT_EQ (snapshot(), before);

    // White space around a good name goes.
    juce::File renamed;
    // "  Strings \t" is trimmed to "Strings" before the extension is added, giving "Strings.xml".
    ASSERT_TRUE (PluginSubsetFiles::renameItem (kindFolder, subset, "  Strings \t", renamed).wasOk());
    EXPECT_EQ (renamed, kindFolder.getChildFile ("Strings.xml"));
    EXPECT_TRUE (renamed.existsAsFile());
}

// Every case overwrites the same file and reads it back, checking the detected form, the resolved
// entries and whether the editor may change the file.
TEST_F (SubsetFilesTest, SubsetFilesOfEveryFormRead)
{
    // Listed as 10, Comp, 2, which is not the expected order, so a reader that merely kept the
    // file's order would fail.
    const juce::String selectors = "<PluginSelector descriptiveName=\"Synth 10\" pluginFormatName=\"VST3\"/>"
                                   "<PluginSelector descriptiveName=\"Comp\" pluginFormatName=\"VST3\"/>"
                                   "<PluginSelector descriptiveName=\"synth 2\" pluginFormatName=\"VST3\"/>";
    juce::String deep;
    // The tags are never closed, so this text is malformed as well as deep. The expected form is
    // still "other" and not "unreadable", which means depth has to be judged before a parse error
    // is reported. The difference matters because an unreadable file may be overwritten.
    for (int i = 0; i < 1000; ++i)
        deep << "<a>";

    using Form = PluginSubsetFiles::Form;
    const struct
    {
        const char* what;
        // The too-large case is well-formed XML whose padding alone equals maxSubsetFileBytes; the
        // surrounding tags push it over the limit.
        juce::String text;
        Form form;
        juce::StringArray names;
    } cases[] = {
        {"flat, sorted in natural order", "<pluginSelections>" + selectors + "</pluginSelections>", Form::flat, {"Comp/VST3", "synth 2/VST3", "Synth 10/VST3"}},
        {"tags ignore case", "<PLUGINSELECTIONS>" + selectors + "</PLUGINSELECTIONS>", Form::flat, {"Comp/VST3", "synth 2/VST3", "Synth 10/VST3"}},
        {"not XML", "<pluginSelections><PluginSelector descriptiveName=", Form::unreadable, {}},
        {"empty file", "", Form::unreadable, {}},
        {"categorised, one list without repeats",
         "<categorizedPluginSelections><pluginSelections category=\"A\">" + selectors + "</pluginSelections>"
             + "<pluginSelections category=\"B\"><PluginSelector descriptiveName=\"Comp\" pluginFormatName=\"VST3\"/></pluginSelections>"
             + "</categorizedPluginSelections>",
         Form::categorised,
         {"Comp/VST3", "synth 2/VST3", "Synth 10/VST3"}},
        {"another root", "<pluginList>" + selectors + "</pluginList>", Form::other, {}},
        {"nested too deep", deep, Form::other, {}},
        {"too large", "<pluginSelections>" + juce::String::repeatedString (" ", (int) PluginSubsetFiles::maxSubsetFileBytes) + "</pluginSelections>", Form::other, {}},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto subset = PluginSubsetFiles::readSubset (manager(), write ("Case.xml", c.text));
        EXPECT_EQ ((int) subset.form, (int) c.form);
        EXPECT_EQ (names (subset.entries), c.names);
        // A save writes the flat form. A categorised file would lose its categories and a foreign
        // one its content, so both are closed to editing, while an unreadable file may be
        // replaced.
        EXPECT_EQ (subset.isEditable(), c.form == Form::flat || c.form == Form::unreadable);
    }
}

// addToSubset() puts each entry at its sorted place and returns whether it was added. "Synth 2"
// and "synth 2" count as equal names, so the format decides and VST comes before VST3; 2 comes
// before 10 by number.
TEST_F (SubsetFilesTest, SubsetOrderIsNaturalIgnoringCaseThenFormat)
{
    juce::Array<PluginListEntry> subset;

    for (auto& entry : entries ({"Synth 10/VST3", "Comp/VST3", "Synth 2/VST", "synth 2/VST3"}))
        EXPECT_TRUE (PluginSubsetFiles::addToSubset (subset, entry));

    EXPECT_EQ (names (subset), juce::StringArray ({"Comp/VST3", "Synth 2/VST", "synth 2/VST3", "Synth 10/VST3"}));

    // The same name in another case and the same format is already there.
    auto twin = entries ({"synth 2/VST3"})[0];
    // Only the letter case of the descriptive name changes. The format stays VST3, so this
    // collides with "synth 2/VST3" already in the subset and the size remains 4.
    twin.description.descriptiveName = "SYNTH 2";
    EXPECT_FALSE (PluginSubsetFiles::addToSubset (subset, twin));
    EXPECT_EQ (subset.size(), 4);
}

TEST_F (SubsetFilesTest, SavedSubsetsRoundTripInTheDefaultTextFormat)
{
    juce::File created;
    // The third argument chooses what is made: false for a subset file, true for a folder.
    ASSERT_TRUE (PluginSubsetFiles::createItem (kindFolder, kindFolder, false, created).wasOk());
    ASSERT_EQ (created, kindFolder.getChildFile ("newSubset.xml"));
    // Compared character by character, so the CRLF line ends, the blank line after the declaration
    // and the final line end are all part of the expected format.
    EXPECT_EQ (created.loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<pluginSelections/>\r\n");

    // Already in subset order, which lets the list read back below be compared with it directly
    // even though reading sorts.
    auto selection = entries ({"Comp/VST3", "Synth 2/VST", "Synth 10/VST3"});
    ASSERT_TRUE (PluginSubsetFiles::saveSubset (manager(), kindFolder, created, selection).wasOk());

    // A selector stores just the descriptive name and the format, not the plug-in's path.
    EXPECT_EQ (created.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
               "<pluginSelections>\r\n"
               "  <PluginSelector descriptiveName=\"Comp\" pluginFormatName=\"VST3\"/>\r\n"
               "  <PluginSelector descriptiveName=\"Synth 2\" pluginFormatName=\"VST\"/>\r\n"
               "  <PluginSelector descriptiveName=\"Synth 10\" pluginFormatName=\"VST3\"/>\r\n"
               "</pluginSelections>\r\n");

    auto reread = PluginSubsetFiles::readSubset (manager(), created);
    EXPECT_EQ ((int) reread.form, (int) PluginSubsetFiles::Form::flat);
    EXPECT_EQ (names (reread.entries), names (selection));

    // An unreadable file is replaced by a save; no temporary file stays.
    auto broken = write ("Broken.xml", "<pluginSelections");
    ASSERT_TRUE (PluginSubsetFiles::saveSubset (manager(), kindFolder, broken, selection).wasOk());
    EXPECT_EQ (names (PluginSubsetFiles::readSubset (manager(), broken).entries), names (selection));
    // The two are newSubset.xml and Broken.xml; a leftover temporary file would make three.
    EXPECT_EQ (kindFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (SubsetFilesTest, SavesNeverOverwriteOtherFormsOrWriteOutsideTheFolder)
{
    // This target holds a valid flat subset, so its form gives no ground for refusal: only the
    // link leading out of the kind folder does.
    auto factory = folders.getProgramFolder().getChildFile ("Presets/Plugin Subsets/Plexa Standard/Instruments.xml");
    factory.getParentDirectory().createDirectory();
    ASSERT_TRUE (factory.replaceWithText ("<pluginSelections/>"));

    write ("Categorised.xml", "<categorizedPluginSelections><pluginSelections category=\"A\"/></categorizedPluginSelections>");
    write ("Other.xml", "<somethingElse/>");
    auto linked = kindFolder.getChildFile ("Factory Link.xml");
    // createSymbolicLink() is called on the target and makes the link at the path passed in.
    ASSERT_TRUE (factory.createSymbolicLink (linked, true));
    auto linkedFolder = kindFolder.getChildFile ("Out");
    ASSERT_TRUE (outside.createSymbolicLink (linkedFolder, true));
    const auto before = snapshot();
    const auto selection = entries ({"Comp/VST3"});

    // Two files have the wrong form and the rest lie in the wrong place. "new.xml" does not exist
    // yet, so its refusal must come from where the linked folder leads and not from existing
    // content. The last item is the kind folder itself, which is no file to write.
    for (auto& file : {kindFolder.getChildFile ("Categorised.xml"),
                       kindFolder.getChildFile ("Other.xml"),
                       linked,
                       linkedFolder.getChildFile ("keep.xml"),
                       linkedFolder.getChildFile ("new.xml"),
                       outside.getChildFile ("keep.xml"),
                       kindFolder.getChildFile ("../Escaped.xml"),
                       kindFolder})
    {
        auto result = PluginSubsetFiles::saveSubset (manager(), kindFolder, file, selection);
        EXPECT_TRUE (result.failed()) << file.getFullPathName();
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    }

    EXPECT_EQ (snapshot(), before);
}

TEST_F (SubsetFilesTest, NewItemsCountUpAndStayInside)
{
    // The first item gets the plain name and counting starts at 2, because each call finds the
    // earlier files in the way.
    const juce::String expected[] = {"newSubset.xml", "newSubset(2).xml", "newSubset(3).xml"};

    for (auto& name : expected)
    {
        juce::File created;
        ASSERT_TRUE (PluginSubsetFiles::createItem (kindFolder, kindFolder, false, created).wasOk());
        EXPECT_EQ (created.getFileName(), name);
        EXPECT_EQ (PluginSubsetFiles::readSubset (manager(), created).form, PluginSubsetFiles::Form::flat);
    }

    juce::File folder, second;
    ASSERT_TRUE (PluginSubsetFiles::createItem (kindFolder, kindFolder, true, folder).wasOk());
    // Numbering looks at the parent folder alone, so the same name is free again inside the new
    // folder.
    ASSERT_TRUE (PluginSubsetFiles::createItem (kindFolder, folder, true, second).wasOk());
    EXPECT_EQ (folder, kindFolder.getChildFile ("New Folder"));
    EXPECT_EQ (second, folder.getChildFile ("New Folder"));
    // Back in the first parent the name is taken, hence "(2)".
    ASSERT_TRUE (PluginSubsetFiles::createItem (kindFolder, kindFolder, true, second).wasOk());
    EXPECT_EQ (second, kindFolder.getChildFile ("New Folder(2)"));

    // Not into a folder outside, nor through a link that leads out.
    ASSERT_TRUE (outside.createSymbolicLink (kindFolder.getChildFile ("Out"), true));
    const auto before = snapshot();
    // The third target lies inside the kind folder but is a file, so nothing can be created in it.
    for (auto& target : {outside, kindFolder.getChildFile ("Out"), kindFolder.getChildFile ("newSubset.xml")})
    {
        juce::File created;
        EXPECT_TRUE (PluginSubsetFiles::createItem (kindFolder, target, false, created).failed()) << target.getFullPathName();
        EXPECT_EQ (created, juce::File());
    }
    EXPECT_EQ (snapshot(), before);
}

TEST_F (SubsetFilesTest, RenamingReplacesASubsetButNeverAFolder)
{
    // Holds one selector while Strings.xml holds none, so the content after the rename shows which
    // file survived.
    auto pads = write ("Pads.xml", "<pluginSelections><PluginSelector descriptiveName=\"Comp\" pluginFormatName=\"VST3\"/></pluginSelections>");
    write ("Strings.xml", "<pluginSelections/>");
    write ("Keys/Inner.xml", "<pluginSelections/>");
    // This is a folder whose name looks like a subset's. It blocks renaming a subset to "Leads",
    // since that becomes "Leads.xml".
    write ("Leads.xml/Inner.xml", "<pluginSelections/>");
    write ("notes.txt", "a file the tree does not show");

    // A subset onto another subset replaces it.
    juce::File renamed;
    ASSERT_TRUE (PluginSubsetFiles::renameItem (kindFolder, pads, "Strings", renamed).wasOk());
    EXPECT_FALSE (pads.exists());
    EXPECT_EQ (names (PluginSubsetFiles::readSubset (manager(), renamed).entries), juce::StringArray ({"Comp/VST3"}));

    // A folder in the way, or a folder onto anything, changes nothing.
    const auto before = snapshot();
    // Subset names get the extension and folder names do not: "Leads" meets the folder Leads.xml,
    // while "Keys" is tried as typed against a folder and then against a plain file.
    const struct
    {
        const char* item;
        const char* name;
    } refused[] = {{"Strings.xml", "Leads"}, {"Keys", "Leads.xml"}, {"Keys", "notes.txt"}};

    for (auto& c : refused)
    {
        auto result = PluginSubsetFiles::renameItem (kindFolder, kindFolder.getChildFile (c.item), c.name, renamed);
        EXPECT_TRUE (result.failed()) << c.item << " -> " << c.name;
        // The word ties the refusal to the name being taken, as opposed to the name being invalid.
        EXPECT_TRUE (result.getErrorMessage().contains ("already")) << result.getErrorMessage();
    }
    EXPECT_EQ (snapshot(), before);

    // A folder takes a free name; a name differing only in case is a rename
    // in place; the kind folder itself is never renamed.
    ASSERT_TRUE (PluginSubsetFiles::renameItem (kindFolder, kindFolder.getChildFile ("Keys"), "Piano.Keys", renamed).wasOk());
    // The contents move along with the folder, and the dot in its name is kept without an
    // extension being added.
    EXPECT_TRUE (kindFolder.getChildFile ("Piano.Keys/Inner.xml").existsAsFile());
    // Where the file system ignores case, the new path already exists as this very file, so it
    // must not be treated as another item in the way.
    ASSERT_TRUE (PluginSubsetFiles::renameItem (kindFolder, kindFolder.getChildFile ("Strings.xml"), "STRINGS", renamed).wasOk());
    // Compares text because File equality ignores letter case on some platforms and would miss an
    // unchanged name.
    EXPECT_EQ (renamed.getFileName(), "STRINGS.xml");
    EXPECT_TRUE (PluginSubsetFiles::renameItem (kindFolder, kindFolder, "Moved", renamed).failed());
    EXPECT_TRUE (kindFolder.isDirectory());
}

TEST_F (SubsetFilesTest, DeletingStaysInsideAndRemovesLinksNotWhatTheyReach)
{
    write ("Folder/Sub/Deep.xml", "<pluginSelections/>");
    // Names made only of dots, which the framework's listing skips: the
    // folder was reported "could not be deleted completely" and stayed.
    write ("Folder/.../Deep.xml", "<pluginSelections/>");
    // Here the file inside is named with dots only, as well as its folder.
    write ("Folder/..../...", "<pluginSelections/>");
    auto single = write ("Single.xml", "<pluginSelections/>");
    ASSERT_TRUE (outside.createSymbolicLink (kindFolder.getChildFile ("Link"), true));

    ASSERT_TRUE (PluginSubsetFiles::deleteItem (kindFolder, single).wasOk());
    EXPECT_FALSE (single.exists());
    ASSERT_TRUE (PluginSubsetFiles::deleteItem (kindFolder, kindFolder.getChildFile ("Folder")).wasOk());
    EXPECT_FALSE (kindFolder.getChildFile ("Folder").exists());
    ASSERT_TRUE (PluginSubsetFiles::deleteItem (kindFolder, kindFolder.getChildFile ("Link")).wasOk());
    // Asks about the link itself; exists() would follow it to the target.
    EXPECT_FALSE (kindFolder.getChildFile ("Link").isSymbolicLink());
    EXPECT_TRUE (outside.getChildFile ("keep.xml").existsAsFile());

    ASSERT_TRUE (outside.createSymbolicLink (kindFolder.getChildFile ("Link"), true));
    const auto before = snapshot();
    // These are the kind folder, the same folder spelled with ".", a file reached through the
    // link, a file outside and the parent. Deleting the first two would take every subset with it.
    for (auto& item : {kindFolder, kindFolder.getChildFile ("."), kindFolder.getChildFile ("Link/keep.xml"), outside.getChildFile ("keep.xml"), kindFolder.getParentDirectory()})
        EXPECT_TRUE (PluginSubsetFiles::deleteItem (kindFolder, item).failed()) << item.getFullPathName();
    EXPECT_EQ (snapshot(), before);
}
