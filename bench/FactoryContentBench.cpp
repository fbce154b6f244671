// The factory library's costs as a user (and the build) pays them:
// - Make: the generator run as the build runs it (rendering, patches,
//   packing), in its own process; the counters give the package's size.
// - Install: the package extracted into a fresh data folder, as the
//   first-run offer does.
// - FirstStartToSound: a fresh home folder to the first sound of a factory
//   patch, by the mouse: the welcome and the offer answered, the package
//   installed, the browser's rebuild waited for, "Felt Piano" found and
//   clicked, a key of the on-screen keyboard pressed, blocks rendered until
//   the engine's output is heard. Needs a display (the smoke test gives it
//   one of its own).
// Each reports the machine's one-minute load average when it ended ("load").
// Run the maker on two cores as a small machine would:
//   taskset -c 0,1 build/out/FactoryContentBenchmarks --benchmark_filter=Make
#include "common/TestFolders.h"
#include "common/TestMessageLoop.h"
#include "engine/processor/PlexaProcessor.h"
#include "gui/main/FirstStartGestures.h"
#include "gui/main/PlexaEditor.h"
#include "gui/main/ProgramRoot.h"
#include "gui/presets/DroppedFilesHandler.h"
#include "gui/presets/FirstRunSetup.h"
#include "gui/presets/PresetBrowser.h"
#include "presets/ContentPackage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
const juce::File builtPackage (PLEXA_FACTORY_CONTENT_PACKAGE);

double loadAverage()
{
    double load[1] = {};
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

void initialiseOnce()
{
    static const bool done = []
    {
        new juce::ScopedJuceInitialiser_GUI();
        ignoreHarmlessXErrors();
        return true;
    }();
    juce::ignoreUnused (done);
}

void BM_MakeFactoryContent (benchmark::State& state)
{
    TemporaryFolder folder ("plexa-factory-make");
    const auto package = folder.getFile().getChildFile ("made.vesk");

    for (auto _ : state)
    {
        juce::ChildProcess maker;
        const juce::StringArray command{juce::String (PLEXA_FACTORY_CONTENT_MAKER), package.getFullPathName(), folder.getFile().getChildFile ("work").getFullPathName()};
        if (! maker.start (command))
        {
            state.SkipWithError ("the generator did not start");
            return;
        }

        maker.readAllProcessOutput();
        if (maker.getExitCode() != 0)
        {
            state.SkipWithError ("the generator failed");
            return;
        }
    }

    state.counters["packageMB"] = (double) package.getSize() / (1024.0 * 1024.0);
    state.counters["load"] = loadAverage();
}
BENCHMARK (BM_MakeFactoryContent)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);

void BM_InstallFactoryContent (benchmark::State& state)
{
    initialiseOnce();
    TemporaryFolder folder ("plexa-factory-install");
    ContentPackage package (builtPackage);
    if (! package.isValid())
    {
        state.SkipWithError ("no package");
        return;
    }

    int run = 0;
    for (auto _ : state)
    {
        const auto libraries = folder.getFile().getChildFile ("data" + juce::String (++run)).getChildFile ("Libraries");
        libraries.createDirectory();
        juce::String error;
        if (package.install (libraries, libraries.getParentDirectory(), {}, error) != ContentPackage::Outcome::installed)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
    }

    state.counters["entries"] = package.getEntryNames().size();
    state.counters["load"] = loadAverage();
}
BENCHMARK (BM_InstallFactoryContent)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_FirstStartToSound (benchmark::State& state)
{
    initialiseOnce();
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    for (auto _ : state)
    {
        ScopedTestFolders folders{ScopedTestFolders::firstStart};
        DroppedFilesHandler::setFreeSpaceQuery ([] (const juce::File&)
                                                { return FirstRunSetup::recommendedFreeSpace; });
        const auto shipped = folders.getProgramFolder().getChildFile (FirstRunSetup::factoryContentPackageName);
        builtPackage.copyFileTo (shipped);

        RealQuestions ui;
        UiServices::ScopedInstall install{ui};
        ui.fileAnswers = {shipped};
        const auto started = std::chrono::steady_clock::now();
        bool heard = false;

        {
            juce::SharedResourcePointer<UserSettings> settings;
            ProgramRoot root (*settings, ui);
            PlexaProcessor processor (root, PlexaProcessor::Mode::standalone);
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            std::unique_ptr<PlexaEditor> editor;
            std::unique_ptr<MouseDriver> mouse;

            {
                ModalScript steps (answersToFactoryContent());
                openEditorWindow (processor, editor, mouse);
                runMessageLoopUntil ([&]
                                     { return steps.allDone() || steps.hasTimedOut(); },
                                     120000);
            }

            auto& browser = editor->getSidebar().getBrowser();
            auto& chooser = browser.getChooser();
            auto& selector = browser.getSelector();

            if (runMessageLoopUntil ([&]
                                     { return chooser.items.size() > 0; },
                                     60000))
            {
                mouse->click (editor->getLocalPoint (&selector.searchBox, juce::Point<int> (20, 10)));
                typeText (*editor, "Felt Piano");
                runMessageLoopUntil ([&]
                                     { return rowOf (chooser, "Felt Piano") >= 0; },
                                     10000);
                processor.getMidiInput().setLastPatchLoadTime (0);
                mouse->click (editor->getLocalPoint (&chooser, rowCentre (rowOf (chooser, "Felt Piano"))));
                runMessageLoopUntil ([&]
                                     { return processor.getPatchState().getMetadata().name == "Felt Piano"; },
                                     30000);

                auto& keyboard = onScreenKeyboard (*editor);
                const auto key = keyPosition (*editor, keyboard, 69);
                mouse->press (key);

                juce::AudioBuffer<float> block (2, blockSize);
                juce::MidiBuffer midi;
                for (int i = 0; i < 2000 && ! heard; ++i)
                {
                    block.clear();
                    processor.processBlock (block, midi);
                    heard = block.getMagnitude (0, blockSize) > 0.001f;
                    pumpMessages();
                }

                mouse->release (key);
            }

            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
            processor.releaseResources();
            closeEditorWindow (processor, editor, mouse);
        }

        DroppedFilesHandler::setFreeSpaceQuery ({});

        if (! heard)
        {
            state.SkipWithError ("no sound");
            return;
        }
    }

    state.counters["load"] = loadAverage();
}
BENCHMARK (BM_FirstStartToSound)->Unit (benchmark::kSecond)->UseManualTime()->Iterations (1);
} // namespace
