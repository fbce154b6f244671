#pragma once

#include "gui/toolkit/GuiTheme.h"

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

    // Opens the dialog without waiting for it; the dialog owns its box.
    static void show();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // A line of text that opens a page when clicked (through UiServices).
    class LinkLine final : public juce::Label
    {
    public:
        LinkLine (const juce::String& text, const juce::String& url);
        void mouseUp (const juce::MouseEvent& e) override;

        const juce::String url;
    };

    LinkLine productLine, openSourceLine;
    juce::Label creditsLine, vstLine;

private:
    juce::SharedResourcePointer<GuiTheme> theme;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
