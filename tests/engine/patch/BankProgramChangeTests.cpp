// MIDI bank files end to end: a bank select and a program change reach the
// processor, which finds the bank file's line and the patch's row in the
// preset database, or tells the user why not.
#include "EngineServicesKit.h"
#include "ProcessorTestSupport.h"

#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "common/TestPatches.h"
#include "core/PatchLimits.h"
#include "platform/ScriptedUiServices.h"
#include "presets/PresetDatabase.h"

#include <gtest/gtest.h>

namespace
{
// A data folder with two libraries in the preset database, and recorded
// alerts.
struct BankLibraries
{
    // Members are initialised in declaration order before this body runs, so the folders, settings
    // and database already exist when the patches are added.
    BankLibraries()
    {
        // The settings object is shared, so the destructor switches this flag off again and later
        // tests do not inherit it.
        settings->setMidiProgramChangeMessagesEnable (true);
        warmPadRow = addPatch ("Strings", "Warm Pad");
        otherWarmPadRow = addPatch ("Pads", "Warm Pad");
        bassRow = addPatch ("Pads", "Deep Bass");
    }

    ~BankLibraries() { settings->setMidiProgramChangeMessagesEnable (false); }

    // Writes the patch to library/Patches/name.plexa under the libraries folder, then indexes that
    // file and returns its row. The library is part of the path, so the two "Warm Pad" files do
    // not overwrite each other.
    int addPatch (const juce::String& library, const juce::String& name)
    {
        TestPatch patch;
        patch.name = name;
        patch.library = library;
        const auto file = patch.writeTo (database->getLibrariesFolder().getChildFile (library + "/Patches/" + name + ".plexa"));
        return database->addNewPresetRecord (file, false);
    }

    void writeBank (const juce::String& fileName, const juce::String& text)
    {
        bankFolder().createDirectory();
        bankFolder().getChildFile (fileName).replaceWithText (text);
    }

    juce::File bankFolder() const { return folders.getDataFolder().getChildFile ("MIDI Bank Files"); }

    // The order of these members matters: the folders come first and are destroyed last, the
    // database is obtained from the settings, and the UI services exist before they are installed
    // and outlive that installation.
    ScopedTestFolders folders;
    juce::SharedResourcePointer<UserSettings> settings;
    const std::shared_ptr<PresetDatabase> database = PresetDatabase::shareFor (*settings);
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};
    int warmPadRow = 0, otherWarmPadRow = 0, bassRow = 0;
};

// The libraries and a processor of the standalone program.
struct BankRig : BankLibraries
{
    void programChange (int msb, int lsb, int program)
    {
        processor.getMidiInput().setBankAndProgram (msb, lsb, program);
        processor.getControllerFiles().handleBankProgramChange();
    }

    // As a member of the derived struct, the processor is built after the folders, database and UI
    // services, and destroyed before them.
    PlexaProcessor processor{PlexaProcessor::Mode::standalone};
};
} // namespace

TEST (BankProgramChange, BankSelectAndProgramChangeFromMidiLoadTheListedPatch)
{
    BankRig rig;
    ASSERT_GT (rig.warmPadRow, 0);
    // The leading number selects the entry, not its position: 7 is on the third line. The remark
    // after the second # must not become part of the patch name.
    rig.writeBank ("1_3.txt", "# strings bank\n1 Pads / Deep Bass\n7 Strings / Warm Pad  # the soft one\n");
    rig.settings->setMidiProgramChangeEnable (true);

    // Bank MSB 0, LSB 2 and program 6 through the MIDI input stage: the
    // file 1_3.txt and its line 7.
    juce::MidiBuffer midi;
    // Controller 0 carries the bank MSB and controller 32 the LSB. The rising sample positions
    // keep both ahead of the program change, which completes the request.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 0, 0), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 32, 2), 1);
    midi.addEvent (juce::MidiMessage::programChange (1, 6), 2);
    rig.processor.getMidiInput().setLastPatchLoadTime (0);
    rig.processor.getMidiInput().process (midi, 256);

    // The stage's event reaches the message thread with the next poll.
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return rig.processor.getPatchState().getPatchRowId() != -1; },
                                      2000));
    EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), rig.warmPadRow) << "the library decides between the two \"Warm Pad\" rows";
    EXPECT_EQ (rig.processor.getPatchState().getMetadata().name, "Warm Pad");
    EXPECT_EQ (rig.processor.getPatchState().getMetadata().library, "Strings");
    EXPECT_EQ (rig.processor.getPatchFiles().getCurrentPatchFile().getFileName(), "Warm Pad.plexa");
    EXPECT_TRUE (rig.ui.shown.empty());
    // The fixture's destructor resets only the messages flag, so this shared setting is put back
    // here.
    rig.settings->setMidiProgramChangeEnable (false);
}

TEST (BankProgramChange, PatchesAreFoundByNameFileNameOrRowId)
{
    struct Case
    {
        juce::String line;
        // Row numbers are known only once a rig has added its patches, so the table names the
        // member to read instead of a value.
        int BankRig::*expectedRow;
    };

    // "Deep Bass" exists once and can be found by name alone. "Warm Pad" exists in both libraries,
    // so its cases name the library.
    const Case cases[] = {
        {"3 Deep Bass", &BankRig::bassRow},
        {"3 \"Deep Bass\"", &BankRig::bassRow},
        {"3 Deep Bass.plexa", &BankRig::bassRow},
        {"3 Strings/Warm Pad", &BankRig::warmPadRow},
        {"3 Pads/Warm Pad.plexa", &BankRig::otherWarmPadRow},
    };

    for (const auto& c : cases)
    {
        // A new rig for each case starts with no row loaded, so a match left from the case before
        // cannot make this one pass.
        BankRig rig;
        rig.writeBank ("1_1.txt", c.line + "\n");
        rig.programChange (0, 0, 2);
        EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), rig.*c.expectedRow) << c.line;
        EXPECT_TRUE (rig.ui.shown.empty()) << c.line;
    }

    // Digits are the ROWID itself.
    BankRig rig;
    rig.writeBank ("2_1.txt", "128 " + juce::String (rig.bassRow) + "\n");
    rig.programChange (1, 0, 127);
    EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), rig.bassRow);
}

TEST (BankProgramChange, FailuresChangeNothingAndAreShownOnlyWhenAsked)
{
    struct Case
    {
        const char* bankText; // nullptr: no bank file
        int program;
        const char* title;
        juce::String message; // "<file>" stands for the bank file's full path
    };

    // The bad number 0 is reported although the next line would match program 0. "Strings / Deep
    // Bass" joins a real library and a real patch that do not belong together. The last number
    // does not fit in 32 bits and must fail as unmatched, not wrap round to some row.
    const Case cases[] = {
        {nullptr, 0, "Missing bank file", "<file>"},
        {"0 Zero\n1 Deep Bass\n", 0, "Bad number in bank file", "0 Zero"},
        {"1 Strings /\n", 0, "Empty patch name", ""},
        {"2 Deep Bass\n", 0, "Program number error", "Unable to match program number 1 in bank file <file>"},
        {"1 Strings / Deep Bass\n", 0, "Library/patch name error", "Unable to match library/patch name \"Strings\" / \"Deep Bass\""},
        {"1 Nowhere\n", 0, "Library/patch name error", "Unable to match library/patch name \"\" / \"Nowhere\""},
        {"1 999999\n", 0, "Library/patch name error", "Unable to match library/patch name \"\" / \"999999\""},
        {"1 99999999999999\n", 0, "Library/patch name error", "Unable to match library/patch name \"\" / \"99999999999999\""},
    };

    for (const auto& c : cases)
    {
        // Each failure runs twice, because the setting may only silence the alert: the row must
        // stay at -1 either way.
        for (auto showAlerts : {true, false})
        {
            BankRig rig;
            rig.settings->setMidiProgramChangeMessagesEnable (showAlerts);

            if (c.bankText != nullptr)
                rig.writeBank ("1_1.txt", c.bankText);

            rig.programChange (0, 0, c.program);
            SCOPED_TRACE (juce::String (c.title) + (showAlerts ? " shown" : " silent"));

            EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), -1);

            if (! showAlerts)
            {
                EXPECT_TRUE (rig.ui.shown.empty());
                continue;
            }

            // This has to be an ASSERT, since the next lines index the first alert and would read
            // past the end of an empty list.
            ASSERT_EQ (rig.ui.shown.size(), 1u);
            EXPECT_EQ (rig.ui.shown[0].kind, "warning");
            EXPECT_EQ (rig.ui.shown[0].title, c.title);
            // The full path depends on the rig's data folder, so the placeholder is filled in
            // here. Messages without it pass through unchanged.
            EXPECT_EQ (rig.ui.shown[0].text, c.message.replace ("<file>", rig.bankFolder().getChildFile ("1_1.txt").getFullPathName()));
        }
    }
}

TEST (BankProgramChange, APatchFileThatDoesNotLoadLeavesTheRowAsItWas)
{
    BankRig rig;

    // The database row's file has gone bad since it was indexed.
    const auto file = rig.database->getPresetFileByRowID (rig.bassRow);
    // Only the file changes and its row stays in the database, so the lookup still succeeds and
    // the failure comes from loading.
    ASSERT_TRUE (file.replaceWithText ("<PlexaPreset formatVersion=\"0.1\"/>"));
    rig.writeBank ("1_1.txt", "1 Pads / Deep Bass\n");

    // Starting from a third value tells the outcomes apart: a reset would give -1, and a row set
    // too early would give bassRow.
    rig.processor.getPatchState().setPatchRowId (rig.warmPadRow);
    rig.programChange (0, 0, 0);

    EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), rig.warmPadRow);
    EXPECT_EQ (rig.processor.getPatchState().getLoadErrors(), juce::StringArray{"preset Format version is '0.1', '0.3' expected"});
}

TEST (BankProgramChange, ABankFileBeyondTheTextLimitIsNotRead)
{
    BankRig rig;
    rig.settings->setMidiProgramChangeMessagesEnable (true);

    // A valid first line, then more comment lines than any bank file holds.
    rig.writeBank ("1_1.txt", "1 Deep Bass\n" + juce::String::repeatedString ("# filler line\n", (int) (PatchLimits::maxTextFileBytes / 14) + 1));
    // A filler line is 14 bytes, so the limit divided by 14, rounded down, plus one repeat always
    // exceeds the limit. The first line matches program 0, so a row still at -1 shows that it was
    // not used.
    rig.programChange (0, 0, 0);

    EXPECT_EQ (rig.processor.getPatchState().getPatchRowId(), -1);
    ASSERT_EQ (rig.ui.shown.size(), 1u);
    EXPECT_EQ (rig.ui.shown[0].title, "Error opening bank file");
    EXPECT_TRUE (rig.ui.shown[0].text.contains ("is larger than 4 MB")) << rig.ui.shown[0].text;
}

// The bank files need no processor: a kit's bank file, written here, loads
// the listed patch through the kit's patch files into its patch state, and
// alerts through the kit's root.
TEST (BankProgramChange, AKitsBankFileLoadsTheListedPatch)
{
    // Declared before the kit so that the patches and the bank file are in place first and outlast
    // it. It also installs its own UI services, which the last checks use to see where the alert
    // went.
    BankLibraries libraries;
    libraries.writeBank ("1_1.txt", "1 Strings / Warm Pad\n2 Pads / Deep Bass\n");
    EngineServicesKit kit;

    kit.input.setBankAndProgram (0, 0, 1);
    kit.controllerFiles.handleBankProgramChange();
    EXPECT_EQ (kit.patchState.getPatchRowId(), libraries.bassRow);
    EXPECT_EQ (kit.patchState.getMetadata().name, "Deep Bass");
    EXPECT_EQ (kit.patchFiles.getCurrentPatchFile().getFileName(), "Deep Bass.plexa");

    // LSB 5 asks for 1_6.txt, which was not written. The patch loaded above must survive this
    // failure, as the final check confirms.
    kit.input.setBankAndProgram (0, 5, 1);
    kit.controllerFiles.handleBankProgramChange();
    EXPECT_EQ (kit.ui.titles(), juce::StringArray{"Missing bank file"});
    EXPECT_TRUE (libraries.ui.shown.empty()) << "the kit's root alerts, not the process";
    EXPECT_EQ (kit.patchState.getPatchRowId(), libraries.bassRow);
}
