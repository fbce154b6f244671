// Whether a quit request of the standalone program quits, and which
// questions it asks on the way.
#include "AppTestSupport.h"
#include "app/QuitDecision.h"
#include "core/UserSettings.h"
#include "engine/processor/PlexaProcessor.h"

namespace
{
// Answers as scripted and keeps a record of the discard question. It shows nothing through the
// fixture's ui, so what ui.shown holds in a test that uses it comes from the quit question.
class ScriptedPatch final : public PatchChangeCheck
{
public:
    bool modified = false;
    bool discardAnswer = false;
    // A count rather than a flag, so a question put twice fails the comparison with 1.
    int discardQuestions = 0;
    bool askedWithQuitting = false;

    bool isPatchModified() override { return modified; }

    bool confirmDiscardChanges (bool quitting) override
    {
        ++discardQuestions;
        askedWithQuitting = quitting;
        return discardAnswer;
    }
};

// One row of the table, filled by position. All members are bool, so a swapped order still
// compiles and only changes what the rows mean. The row {true, true, false, true, true, false,
// true, false} has a changed patch and a refused discard: the program stays, and the OK answer,
// though true, is not asked for.
struct QuitCase
{
    bool warnAboutChanges;
    bool patchModified;
    bool discardAnswer;
    bool warnBeforeQuit;
    bool okAnswer;

    bool expectQuit;
    bool expectDiscardQuestion;
    bool expectQuitQuestion;
};

// warnAboutChanges, modified, discard answer, warnBeforeQuit, OK answer ->
// quits, discard question, quit question.
const QuitCase quitCases[] = {
    // The defaults: always the quit question, changed or not.
    {false, false, false, true, true, true, false, true},
    {false, true, false, true, true, true, false, true},
    {false, true, false, true, false, false, false, true},
    // Unchanged patch: no discard question; the quit question still decides.
    {true, false, false, true, true, true, false, true},
    {true, false, false, true, false, false, false, true},
    {true, false, false, false, false, true, false, false},
    // Changed patch: only the discard question.
    {true, true, true, true, false, true, true, false},
    {true, true, false, true, true, false, true, false},
    {true, true, true, false, false, true, true, false},
    {true, true, false, false, false, false, true, false},
    // Both off: quit at once.
    {false, false, false, false, false, true, false, false},
    {false, true, false, false, false, true, false, false},
};
} // namespace

TEST_F (AppTest, QuitDecisionTruthTable)
{
    // The settings object is shared and keeps its values from row to row, so each row sets both
    // warnings.
    juce::SharedResourcePointer<UserSettings> settings;

    for (const auto& c : quitCases)
    {
        SCOPED_TRACE (juce::String::formatted ("warnAboutChanges %d, modified %d, discard %d, warnBeforeQuit %d, OK %d",
                                               c.warnAboutChanges,
                                               c.patchModified,
                                               c.discardAnswer,
                                               c.warnBeforeQuit,
                                               c.okAnswer)
                          .toStdString());

        settings->setWarnAboutChanges (c.warnAboutChanges);
        settings->setWarnBeforeQuit (c.warnBeforeQuit);

        // New for each row, so the question count starts from zero.
        ScriptedPatch patch;
        patch.modified = c.patchModified;
        patch.discardAnswer = c.discardAnswer;

        // The ui belongs to the fixture and outlives the row: messages and unused answers of the
        // row before must not count here.
        ui.shown.clear();
        ui.okCancelAnswers = {c.okAnswer};

        EXPECT_EQ (decideQuit (*settings, patch, ui), c.expectQuit);
        EXPECT_EQ (patch.discardQuestions, c.expectDiscardQuestion ? 1 : 0);

        if (c.expectDiscardQuestion)
            EXPECT_TRUE (patch.askedWithQuitting);

        if (c.expectQuitQuestion)
        {
            // Stops the test if nothing was shown, before the element is read.
            ASSERT_EQ (ui.shown.size(), 1u);
            EXPECT_EQ (ui.shown[0].kind, "okCancel");
            EXPECT_EQ (ui.shown[0].title, "Are you sure?");
            EXPECT_EQ (ui.shown[0].text, "Are you sure you want to QUIT Plexa?");
        }
        else
        {
            // Holds for the rows with a discard question too, since ScriptedPatch answers that one
            // itself.
            EXPECT_TRUE (ui.shown.empty());
        }
    }
}

TEST_F (AppTest, QuitQuestionsFollowTheStoredDefaults)
{
    // A fresh settings file: "warnAboutChanges" off, "warnBeforeQuit" on.
    juce::SharedResourcePointer<UserSettings> settings;
    ScriptedPatch patch;
    // Changed on purpose: with an unchanged patch no discard question would come, whatever
    // warnAboutChanges held.
    patch.modified = true;
    ui.okCancelAnswers = {false};

    // With both warnings off this would be true, so false shows that the quit question was asked
    // and its refusal obeyed.
    EXPECT_FALSE (decideQuit (*settings, patch, ui));
    EXPECT_EQ (patch.discardQuestions, 0);
    EXPECT_EQ (ui.titles(), juce::StringArray{"Are you sure?"});
}

TEST_F (AppTest, ChangedPatchOfTheProcessorAsksBeforeQuitting)
{
    juce::SharedResourcePointer<UserSettings> settings;
    settings->setWarnAboutChanges (true);
    // With the quit question off, anything shown below is the discard question.
    settings->setWarnBeforeQuit (false);
    settings->setNumAutoSaves (3);

    PlexaProcessor processor{PlexaProcessor::Mode::standalone};
    ProcessorPatchChanges patch (processor);
    const auto autoSaves = settings->getAutoSavedPatchesFolder();
    // Files left by an earlier run would spoil the counts of 0 and 1 below.
    autoSaves.deleteRecursively();

    // The new processor's patch counts as unchanged: quit without a word.
    EXPECT_TRUE (decideQuit (*settings, patch, ui));
    EXPECT_TRUE (ui.shown.empty());

    processor.getMidiInput().setGlobalTranspose (5);
    const auto discardText = juce::String ("The current patch has been changed. Are you sure you want to discard the changes and QUIT Plexa?");

    // Cancelled: no quit and no auto-save.
    ui.okCancelAnswers = {false};
    EXPECT_FALSE (decideQuit (*settings, patch, ui));
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown[0].title, "Are you sure?");
    EXPECT_EQ (ui.shown[0].text, discardText);
    EXPECT_EQ (autoSaves.getNumberOfChildFiles (juce::File::findFiles), 0);

    // Confirmed: quit, with the changed patch auto-saved.
    ui.shown.clear();
    ui.okCancelAnswers = {true};
    EXPECT_TRUE (decideQuit (*settings, patch, ui));
    EXPECT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (autoSaves.getNumberOfChildFiles (juce::File::findFiles), 1);

    // The settings are shared, so both go back to their defaults: changes off, quit on.
    settings->setWarnAboutChanges (false);
    settings->setWarnBeforeQuit (true);
}
