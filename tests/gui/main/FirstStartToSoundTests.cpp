// The standalone program's first start on a fresh home folder, done with the
// mouse as a newcomer does it: the welcome, the factory content offer, the
// package the build made (where the chooser opens), its installation; then
// the browser lists the library, a click loads a patch and a key of the
// on-screen keyboard (shown from the start) plays it, heard in the engine's
// output.
#include "FirstStartGestures.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/TestEditorResources.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/presets/FirstRunSetup.h"
#include "gui/presets/PresetBrowser.h"

#include <gtest/gtest.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
} // namespace

TEST (FirstStartToSound, TheOfferLeadsToTheFactoryLibraryAndAPatchThatPlays)
{
    ScopedTestFolders folders{ScopedTestFolders::firstStart};
    ignoreHarmlessXErrors();
    DroppedFilesHandler::setFreeSpaceQuery ([] (const juce::File&)
                                            { return FirstRunSetup::recommendedFreeSpace; });

    // The program folder holds the package the build made, as an installed
    // program's does.
    const juce::File built (PLEXA_FACTORY_CONTENT_PACKAGE);
    const auto shipped = folders.getProgramFolder().getChildFile (FirstRunSetup::factoryContentPackageName);
    ASSERT_TRUE (built.copyFileTo (shipped));

    RealQuestions ui;
    UiServices::ScopedInstall install{ui};
    // The chooser opens on the package; the user takes what it shows.
    ui.fileAnswers = {shipped};

    juce::SharedResourcePointer<UserSettings> settings;
    TestProgramRoot root (ui);
    PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
    std::unique_ptr<PlexaEditor> editor;
    std::unique_ptr<MouseDriver> mouse;

    {
        ModalScript steps (answersToFactoryContent());
        openEditorWindow (processor, editor, mouse);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return steps.allDone() || steps.hasTimedOut(); },
                                          120000));
        ASSERT_TRUE (steps.allDone());
    }

    const auto chooserAt = ui.titles().indexOf (FirstRunSetup::factoryContentChooserTitle());
    ASSERT_GE (chooserAt, 0);
    EXPECT_EQ (ui.shown[(size_t) chooserAt].text, shipped.getFullPathName()) << "the chooser opens where the package lies";
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ui.titles().contains ("New content installed successfully"); },
                                      60000));
    const auto library = settings->getLibrariesFolder().getChildFile ("Plexa Standard Library");
    ASSERT_TRUE (library.getChildFile ("Patches").isDirectory());
    const auto numPatches = library.getChildFile ("Patches").findChildFiles (juce::File::findFiles, true, "*.plexa").size();

    // The editor rebuilds the database after the installation; the browser
    // then lists every patch of the library.
    auto& browser = editor->getSidebar().getBrowser();
    auto& chooser = browser.getChooser();
    auto& selector = browser.getSelector();
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return chooser.items.size() == numPatches; },
                                      60000))
        << chooser.items.size() << " of " << numPatches;
    EXPECT_TRUE (editor->getSidebar().isVisible());
    EXPECT_TRUE (selector.libraryNames.contains ("Plexa Standard Library"));
    EXPECT_GE (selector.categories.size(), 6);

    // Find "Felt Piano" by typing, and load it with a click.
    mouse->click (editor->getLocalPoint (&selector.searchBox, juce::Point<int> (20, 10)));
    typeText (*editor, "Felt Piano");
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return chooser.items.size() < numPatches && rowOf (chooser, "Felt Piano") >= 0; },
                                      10000));
    processor.getMidiInput().setLastPatchLoadTime (0);
    mouse->click (editor->getLocalPoint (&chooser, rowCentre (rowOf (chooser, "Felt Piano"))));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return processor.getPatchState().getMetadata().name == "Felt Piano"; },
                                      30000));
    EXPECT_TRUE (processor.getPatchState().getLoadErrors().isEmpty()) << processor.getPatchState().getLoadErrors().joinIntoString ("\n");

    // A4 held on the on-screen keyboard, which the first start shows without
    // a click: the engine plays it at 440 Hz.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    auto& keyboard = onScreenKeyboard (*editor);
    ASSERT_TRUE (keyboard.isShowing()) << "a first start shows the on-screen keyboard";
    EXPECT_TRUE (editor->getIconStrip().midiFooterButton.getToggleState());
    const auto key = keyPosition (*editor, keyboard, 69);

    // The key is pressed with events made up inside the framework, while the
    // X server's own pointer has no button down: an event of the window
    // system's (a window mapped or moved under that pointer) tells the
    // framework the button is up and lets the key go, at any moment. So only
    // a render during which the key stayed down is measured; a key let go
    // that way is pressed again, once the last note's tail has died away.
    std::vector<float> heard;
    juce::AudioBuffer<float> block (2, blockSize);
    block.clear();
    juce::MidiBuffer midi;
    const auto render = [&]
    {
        block.clear();
        processor.processBlock (block, midi);
        pumpMessages();
    };
    auto held = false;

    for (int attempt = 0; attempt < 5 && ! held; ++attempt)
    {
        for (int quiet = 0; quiet < (int) sampleRate * 20 / blockSize && TestAudio::peak (block.getReadPointer (0), blockSize) > 1.0e-5f; ++quiet)
            render();

        heard.clear();
        mouse->press (key);
        held = true;

        while (heard.size() < (size_t) sampleRate)
        {
            render();
            heard.insert (heard.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
            held = held && processor.getMidiInput().getState().keyboardState.isNoteOnForChannels (0xffff, 69);
        }

        mouse->release (key);
        render();
    }

    ASSERT_TRUE (held) << "the window system let the key go early every time";
    const auto onset = TestAudio::firstSampleAbove (heard.data(), (int) heard.size(), 0.001f);
    ASSERT_GE (onset, 0) << "the key was not heard";
    const auto measured = (int) (0.25 * sampleRate);
    ASSERT_LT ((size_t) (onset + (int) (0.1 * sampleRate) + measured), heard.size());
    const auto* steady = heard.data() + onset + (int) (0.1 * sampleRate);
    EXPECT_GT (TestAudio::toDecibels (TestAudio::rms (steady, measured)), -40.0);
    EXPECT_NEAR (TestAudio::strongestComponentCents (steady, measured, sampleRate, 440.0), 0.0, 5.0);

    processor.releaseResources();
    closeEditorWindow (processor, editor, mouse);
    DroppedFilesHandler::setFreeSpaceQuery ({});
}
