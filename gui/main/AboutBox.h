#pragma once

#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Labels.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The content of the "About Plexa" dialog: four centred lines, two of them
// links to the maker's pages. Message thread only.
class AboutBox final : public juce::Component
{
public:
    static constexpr int width = 420, height = 116;
    static constexpr const char* productUrl = "https://www.corvantis.com/plexa";
    static constexpr const char* openSourceUrl = "https://www.corvantis.com/plexa/open-source";

    AboutBox();

    // Opens the dialog without waiting for it; the dialog owns its box and
    // carries resources (the editor's that opens it).
    static void show (EditorResources& resources);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The two links show their own texts and open the maker's pages.
    LinkLabel productLine{productUrl}, openSourceLine{openSourceUrl};
    juce::Label creditsLine, vstLine;

private:
    ThemeRef theme{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
