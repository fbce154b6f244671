// The GUI theme's start-up: what the first editor of a process waits for
// (typefaces from the embedded fonts, the knob strips and the picture drawn,
// the strips' desaturated copies, the look and feel and the heart icons).
// The goal is under 150 ms.
#include "gui/toolkit/GuiTheme.h"

#include "common/TestFolders.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ThemeStartUp (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());

    for (auto _ : state)
    {
        // Nothing left from the last round: the pictures are drawn again.
        juce::ImageCache::releaseUnusedImages();
        juce::SharedResourcePointer<GuiTheme> theme;
        benchmark::DoNotOptimize (&theme.get());
    }
}
BENCHMARK (BM_ThemeStartUp)->Unit (benchmark::kMillisecond);

// A theme made again while the image cache still holds the pictures.
void BM_ThemeRestartWithCachedPictures (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root ("plexa-bench");
    setTestFolderEnvironment (root.getFile());
    juce::ImageCache::setCacheTimeout (60 * 1000);
    {
        juce::SharedResourcePointer<GuiTheme> warm;
    }

    for (auto _ : state)
    {
        juce::SharedResourcePointer<GuiTheme> theme;
        benchmark::DoNotOptimize (&theme.get());
    }
}
BENCHMARK (BM_ThemeRestartWithCachedPictures)->Unit (benchmark::kMillisecond);
} // namespace
