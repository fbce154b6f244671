// Opening the main editor on a patch of 16 instrument layers (and the
// master): the panels, the layer stack and one strip per layer, laid out at
// the window's size, then closed. The goal is under 250 ms.
#include "engine/PlexaProcessor.h"
#include "gui/main/PlexaEditor.h"

#include "common/TestFolders.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_OpenEditorOn16Layers (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());

    // The theme comes with the first editor of a process (ThemeBench
    // measures it); here it is there already, as for every later editor.
    juce::SharedResourcePointer<GuiTheme> theme;
    PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    while (processor.getInstrumentLayers().size() < 16 && processor.addInstrumentLayer() != nullptr)
    {
    }

    state.counters["layers"] = (double) processor.getInstrumentLayers().size();

    const auto paint = state.range (0) != 0;

    for (auto _ : state)
    {
        auto editor = std::make_unique<PlexaEditor> (processor);

        // The first picture of the window, as the window system asks for it.
        if (paint)
        {
            auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
            benchmark::DoNotOptimize (picture.getWidth());
        }

        benchmark::DoNotOptimize (editor.get());
        editor.reset();
    }
}
// Built and laid out; built, laid out and painted once.
BENCHMARK (BM_OpenEditorOn16Layers)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
