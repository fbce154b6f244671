#pragma once

#include "core/UserSettings.h"
#include "gui/toolkit/Sliders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Small text and link components. Links open through UiServices, so tests
// see what would have been launched. Message thread only.

// The width a label needs to show text whole on one line inside its border,
// squeezed no further than the framework squeezes a line before it cuts it.
int widthToShow (juce::Label& label, const juce::String& text);
// The same for a combo box of that height and its widest item: the look and
// feel keeps the arrow's room and gives the rest to a label.
int widthToShow (juce::ComboBox& box, int height);

// Widths for a row of controls that share room: the preferred widths while
// each is at least what its text needs; otherwise each gets what it needs
// and what is left is shared as the preferred widths share it; where even the
// needs do not fit, each gets the same part of its need. The result sums to
// room.
std::vector<int> fitWidthsToTexts (const std::vector<int>& preferred, const std::vector<int>& needed, int room);

// A label whose text is a web address: underlined while the mouse is over
// it, a press opens the address in the default browser.
class LinkLabel : public juce::Label
{
public:
    explicit LinkLabel (const juce::String& urlText);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::URL url;
    juce::Font normalFont, hoverFont;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkLabel)
};

// A picture framed in the colour of its link (a patch's file or web page).
// A released click opens the link: a local file through onOpenFile; a web
// page in the default browser or, when the settings say so (Alt inverts
// the choice), through onOpenUrl. The owner sets both callbacks.
class LinkImage : public juce::ImageComponent
{
public:
    LinkImage (juce::Colour fileLinkColour, juce::Colour webLinkColour);

    // Enabled exactly while the link is not empty.
    void setUrl (const juce::URL& newUrl);
    const juce::URL& getUrl() const noexcept { return url; }

    // The frame's colour as it is drawn now (dimmed unless hovered).
    juce::Colour getDrawnFrameColour() const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (const juce::File&)> onOpenFile;
    std::function<void (const juce::URL&)> onOpenUrl;

    const juce::Colour fileLinkColour, webLinkColour;
    juce::Colour frameColour{0x00000000};

private:
    juce::URL url;
    // From the enter and exit events (the framework's own test asks where the
    // system's pointer is, which an owner's simulated events never move).
    bool mouseOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkImage)
};

// A section heading with a rule left and right of its text. alignment 0
// centres the text; a positive one starts it that many pixels from the
// left, a negative one ends it that many pixels from the right.
class HeadingWithLine : public juce::Component
{
public:
    HeadingWithLine (const juce::String& text, int alignment, juce::Colour textColour, juce::Colour lineColour);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::String text;
    int alignment;
    juce::Colour textColour, lineColour;

    // Set by resized().
    juce::Font font;
    juce::Rectangle<int> textArea;
    int lineY = 0;
    float leftStart = 0.0f, leftEnd = 0.0f, rightStart = 0.0f, rightEnd = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeadingWithLine)
};

// Centred text in an outlined box.
class OutlinedText : public juce::Component
{
public:
    explicit OutlinedText (const juce::String& text);

    void setText (const juce::String& newText);
    void setOutlineColour (juce::Colour colour);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

    juce::Colour backgroundColour{0xff000000};
    juce::Colour outlineColour{0xffffffff};
    juce::Colour textColour{0xff29c49f};

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutlinedText)
};

// A read-out of the value of the parameter slider a person is touching: it
// listens to any number of ParameterSliders, shows the text of the one that
// changed last and hides itself at the first 100 ms tick after the mouse
// left that slider (a finger counts only while pressing). Clicks go through
// it to whatever lies below.
class ParameterValueDisplay : public juce::Label,
                              public juce::ChangeListener,
                              private juce::Timer
{
public:
    explicit ParameterValueDisplay (juce::Justification justification);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    ParameterSlider* getSource() const noexcept { return source.getComponent(); }

    static constexpr int hideCheckMs = 100;

private:
    void timerCallback() override;

    juce::Component::SafePointer<ParameterSlider> source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueDisplay)
};
