#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's look and feel: the framework's V4 look with rotary knobs
// blitted from film strips, flat linear sliders whose fill tells the sign of
// the value, pointer thumbs for two-value sliders, its own call-out box,
// title-bar buttons and minimum scroll-bar thumb. The GUI theme owns the one
// instance and sets its colour ids.
class BasicLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BasicLookAndFeel();

    // A text editor's caret, whose blink stands still while its window is
    // minimised or hidden (the framework's blinks for as long as the editor
    // lives, focused or not).
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // A knob uses the bipolar strip when its range is symmetric about 0.
    static bool isBipolarRange (double minimum, double maximum) noexcept;
    // The strip frame for a proportion of the knob's range: any proportion
    // above 0 rounds up, so only exactly 0 shows the first frame.
    static int getKnobFrameIndex (int numFrames, double proportion) noexcept;
    // The strip a knob over minimum..maximum is drawn from, enabled or not
    // (null when the strip could not be made).
    const juce::Image& getKnobStripFor (double minimum, double maximum, bool enabled) const noexcept;

    //==========================================================================
    int getMinimumScrollbarThumbSize (juce::ScrollBar& scrollBar) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Button* createDocumentWindowButton (int buttonType) override;

    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage) override;

    //==========================================================================
    juce::Image knobStrip;
    juce::Image knobStripDisabled;
    juce::Image bipolarKnobStrip;
    juce::Image bipolarKnobStripDisabled;

    juce::Colour sliderFillColour{0xff29c49f};
    juce::Colour sliderDisabledFillColour;
    juce::Colour negativeFillColour{0xffff0000};
    juce::Colour positiveFillColour{0xffffff00};

    static constexpr juce::uint32 trackColour = 0xff555555;
    static constexpr juce::uint32 disabledTrackColour = 0xff444444;
    static constexpr juce::uint32 titleButtonColour = 0xff29c49f;
    static constexpr juce::uint32 callOutFillColour = 0xff232323;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicLookAndFeel)
};

// The title-bar button of document windows: a shape drawn in its colour on
// the window's widget background, inverted while the mouse is over it.
class MyLookAndFeel_V4_DocumentWindowButton : public juce::Button
{
public:
    MyLookAndFeel_V4_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape, const juce::Path& toggledShape);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Colour colour;
    juce::Path normalShape, toggledShape;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyLookAndFeel_V4_DocumentWindowButton)
};
