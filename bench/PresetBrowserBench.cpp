// The preset browser over 10,000 patches in 20 libraries: one character
// typed into its search box, until the patch list shows the new result (the
// query, the list's rows and a picture of the list). The goal is under 50 ms.
#include "GeneratedLibraries.h"
#include "gui/presets/PresetBrowser.h"
#include "gui/toolkit/EditorResources.h"
#include "platform/UiServices.h"

#include <benchmark/benchmark.h>

namespace
{
// The search text before and after the typed character: the first character
// of an empty box gives the longest list, a later one a shorter list.
void bmTypeOneSearchCharacter (benchmark::State& state, const juce::String& before, const juce::String& after)
{
    GeneratedLibraries::get();
    // An editor's resources over the generated libraries' settings.
    juce::SharedResourcePointer<UserSettings> settings;
    const auto ui = createJuceUiServices();
    EditorResources resources{*settings, *ui};
    PresetBrowser browser (resources, nullptr, nullptr);
    browser.setSize (245, 800);
    browser.updateFacetLists (true);
    browser.updatePresetList();

    auto& searchBox = browser.getSelector().searchBox;
    auto& list = browser.getChooser();

    for (auto _ : state)
    {
        state.PauseTiming();
        searchBox.setText (before, false);
        searchBox.onTextChange();
        state.ResumeTiming();

        // What a key press in the box leads to once its change message
        // arrives.
        searchBox.setText (after, false);
        searchBox.onTextChange();
        auto picture = list.createComponentSnapshot (list.getLocalBounds());
        benchmark::DoNotOptimize (picture.getWidth());
    }

    state.counters["patches"] = (double) list.items.size();
}

void bmFirstSearchCharacter (benchmark::State& state)
{
    bmTypeOneSearchCharacter (state, {}, "g");
}
BENCHMARK (bmFirstSearchCharacter)->Unit (benchmark::kMillisecond)->UseRealTime();

void bmThirdSearchCharacter (benchmark::State& state)
{
    bmTypeOneSearchCharacter (state, "ni", "nig");
}
BENCHMARK (bmThirdSearchCharacter)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
