// The factory content offer, answered with the mouse start after start of
// the program, in the standalone program's question window and in a plug-in
// editor's panel: "Later" puts it off until the next start, "Don't ask
// again" declines it for good, and what was declined stays declined across
// restarts, in either form.
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/FirstRunPanel.h"
#include "platform/ScriptedUiServices.h"
#include "toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

namespace
{
const juce::String offerTitle ("Install Plexa Factory Content");

// The scripted services, but with the framework's own question windows,
// which the test answers with the mouse.
class RealQuestions final : public ScriptedUiServices
{
public:
    int askChoice (AlertKind kind, const juce::String& title, const juce::String& message, const juce::StringArray& buttonTexts) override
    {
        ScriptedUiServices::askChoice (kind, title, message, buttonTexts);
        return real->askChoice (kind, title, message, buttonTexts);
    }

    int timesOffered() const
    {
        return (int) std::count_if (shown.begin(), shown.end(), [] (const Shown& s)
                                    { return s.title == offerTitle; });
    }

private:
    std::unique_ptr<UiServices> real = createJuceUiServices();
};

// Folders of a program started before (the data folder chosen), but without
// the factory content.
struct ProgramFolders
{
    ProgramFolders()
    {
        ignoreHarmlessXErrors();
        folders.getDataFolder().getChildFile ("Libraries/Plexa Standard Library").deleteRecursively();
    }

    ScopedTestFolders folders{ScopedTestFolders::laterStart};
};

// One start of a program: its settings, a processor and its editor in a
// window; everything goes at the end of the start, as at a quit.
struct ProgramStart
{
    explicit ProgramStart (PlexaProcessor::Mode mode)
        : processor (root, mode)
    {
    }

    ~ProgramStart() { closeEditorWindow (processor, editor, mouse); }

    PlexaEditor& open()
    {
        openEditorWindow (processor, editor, mouse);
        pumpMessages();
        return *editor;
    }

    juce::SharedResourcePointer<UserSettings> settings;
    // The services the test installed (with the framework's own windows).
    const std::unique_ptr<UiServices> installedUi = createProcessUiServices();
    ProgramRoot root{*settings, *installedUi};
    PlexaProcessor processor;
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;
};

// Answers the question window titled offerTitle when it shows: clicks the
// button of that text, or presses Escape for an empty text, until the window
// has left its loop (an answer a busy machine lost is given again).
std::function<bool()> answerOffer (const juce::String& text)
{
    return [text]
    {
        auto* window = findWindowTitled<juce::AlertWindow> (offerTitle);

        if (window == nullptr)
            return false;

        if (text.isEmpty())
        {
            window->grabKeyboardFocus();
            pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey));
        }
        else if (auto* button = findButtonWithText (*window, text))
        {
            clickInWindow (*button);
        }
        else
        {
            // A question without that answer is closed, so the start goes on
            // and the test fails instead of waiting for ever.
            ADD_FAILURE() << "no answer " << text;
            window->exitModalState (0);
        }

        return ! window->isCurrentlyModal (false);
    };
}
} // namespace

TEST (FactoryContentOffer, TheStandaloneProgramPutsItOffOrDeclinesItForGood)
{
    ProgramFolders program;
    RealQuestions ui;
    UiServices::ScopedInstall install{ui};

    struct Start
    {
        const char* answer; // nullptr: not asked; "": Escape
        bool declinedAfter;
    };

    const Start starts[] = {
        {"Later", false},
        {"", false},
        {"Don't ask again", true},
        {nullptr, true},
        {nullptr, true},
    };

    for (size_t i = 0; i < std::size (starts); ++i)
    {
        const auto& start = starts[i];
        SCOPED_TRACE ("start " + std::to_string (i + 1));
        const auto offeredBefore = ui.timesOffered();

        ProgramStart program (PlexaProcessor::Mode::standalone);
        ModalScript steps (answerOffer (start.answer != nullptr ? start.answer : ""));
        program.open();

        EXPECT_EQ (ui.timesOffered() - offeredBefore, start.answer != nullptr ? 1 : 0);
        EXPECT_EQ (steps.allDone(), start.answer != nullptr);

        if (start.answer != nullptr)
            EXPECT_EQ (ui.shown.back().patterns, "I have it|Download it now|Later|Don't ask again");

        EXPECT_EQ (program.settings->getFactoryContentDeclined(), start.declinedAfter);
        EXPECT_FALSE (ui.titles().contains ("Choose the \"Plexa Factory Content.vesk\" file")) << "no answer here opens the chooser";
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// The plug-in's panel offers the same answers; one editor after another in a
// process asks once, a restarted process asks again after "Later", and a
// decline in the plug-in holds for the standalone program too.
TEST (FactoryContentOffer, ThePluginPanelPutsItOffOrDeclinesItForGood)
{
    ProgramFolders program;
    ScriptedUiServices ui;
    UiServices::ScopedInstall install{ui};

    auto panelOf = [] (ProgramStart& start)
    {
        start.open();
        return start.editor->getFirstRunPanel();
    };

    auto clickOn = [] (ProgramStart& start, FirstRunPanel& panel, const juce::String& text)
    {
        const auto position = panel.getButtonTexts().indexOf (text) + 1;
        ASSERT_GT (position, 0) << text << " is not among " << panel.getButtonTexts().joinIntoString ("|");
        auto& button = *panel.getButton (position);
        start.mouse->click (start.editor->getLocalPoint (&button, button.getLocalBounds().getCentre()));
        pumpMessages();
    };

    {
        SCOPED_TRACE ("start 1: Later");
        ProgramStart start (PlexaProcessor::Mode::plugin);
        auto* panel = panelOf (start);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getTitle(), offerTitle);
        EXPECT_EQ (panel->getButtonTexts(), juce::StringArray ({"I have it", "Download it now", "Later", "Don't ask again"}));
        clickOn (start, *panel, "Later");
        EXPECT_EQ (start.editor->getFirstRunPanel(), nullptr);

        // Another editor of this process asks nothing more.
        closeEditorWindow (start.processor, start.editor, start.mouse);
        EXPECT_EQ (panelOf (start), nullptr);
        EXPECT_FALSE (start.settings->getFactoryContentDeclined());
    }

    {
        SCOPED_TRACE ("start 2: Don't ask again");
        ProgramStart start (PlexaProcessor::Mode::plugin);
        auto* panel = panelOf (start);
        ASSERT_NE (panel, nullptr) << "put off, asked again at the next start";
        EXPECT_EQ (panel->getTitle(), offerTitle);
        clickOn (start, *panel, "Don't ask again");
        EXPECT_EQ (start.editor->getFirstRunPanel(), nullptr);
        EXPECT_TRUE (start.settings->getFactoryContentDeclined());
    }

    for (auto mode : {PlexaProcessor::Mode::plugin, PlexaProcessor::Mode::standalone})
    {
        SCOPED_TRACE (mode == PlexaProcessor::Mode::plugin ? "later start, plug-in" : "later start, standalone");
        ProgramStart start (mode);
        EXPECT_EQ (panelOf (start), nullptr);
        EXPECT_FALSE (ui.titles().contains (offerTitle));
        EXPECT_TRUE (start.settings->getFactoryContentDeclined());
    }

    EXPECT_TRUE (ui.titles().isEmpty()) << ui.titles().joinIntoString (", ");
}
