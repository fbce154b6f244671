#pragma once

#include "gui/toolkit/ValueFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <utility>

// Small displays that other panels feed: a CPU-load bar, a bar of five
// proportions, level meters, activity lamps and a busy text. None of them
// measures anything; their owners push values with the setters, or let a
// widget follow an engine value through its feed (ValueFeed), which reads it
// on a timer. Message thread only.

// A load bar with an overload zone at its right end: green up to a load of
// 1, then red in the zone up to the maximum load.
class CpuMeter : public juce::Component
{
public:
    CpuMeter() = default;

    // Loads above the maximum show as the maximum; values that are not
    // numbers are ignored.
    void setLoad (float newLoad);
    float getLoad() const noexcept { return load; }

    // Reads the load from source through feed.
    void followLoad (std::function<float()> source);

    void paint (juce::Graphics& g) override;

    juce::Colour backgroundColour{0xff555555};
    juce::Colour barColour{0xff00ff00};
    juce::Colour overloadColour{0xffff0000};
    int overloadZoneWidth = 10;
    float maximum = 1.5f;

    ValueFeed feed{*this};

private:
    // The green bar's and the red zone's widths in pixels for the load.
    std::pair<int, int> getBarWidths() const;

    float load = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CpuMeter)
};

// Five bars side by side whose widths show four amounts and the rest of a
// total; a total of 0.1 or less shows a dark slate bar instead.
class FiveColourProportionMeter : public juce::Component
{
public:
    FiveColourProportionMeter (juce::Colour c1, juce::Colour c2, juce::Colour c3, juce::Colour c4, juce::Colour c5);

    void setValues (float a, float b, float c, float d, float total);

    // Reads {a, b, c, d, total} from source through feed.
    void followValues (std::function<std::array<float, 5>()> source);

    bool isValid() const noexcept { return valid; }
    const std::array<float, 5>& getProportions() const noexcept { return proportions; }

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 invalidColour = 0xff2f4f4f;

    ValueFeed feed{*this};

private:
    std::array<juce::Colour, 5> colours;
    std::array<float, 5> proportions{};
    bool valid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FiveColourProportionMeter)
};

// Two level bars, one above the other with a pixel between them, over a
// decibel range: bright green for the level, dim green for the rest.
class BasicVuMeter : public juce::Component
{
public:
    BasicVuMeter() = default;

    // Decibels; the first is the upper bar. Silence (minus infinity) shows an
    // empty bar.
    void setLevels (float firstDb, float secondDb);
    // Reads {first, second} in decibels from source through feed.
    void followLevels (std::function<std::pair<float, float>()> source);

    float getLevel (int bar) const noexcept { return levels[(size_t) (bar != 0)]; }
    juce::Rectangle<float> getBarArea (int bar) const noexcept { return barAreas[(size_t) (bar != 0)]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    float minimum = -60.0f, maximum = 0.0f;

    ValueFeed feed{*this};

protected:
    // The upper and lower bar for the current size.
    void layOutBars();

    std::array<float, 2> levels{};
    std::array<juce::Rectangle<float>, 2> barAreas;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicVuMeter)
};

// The layer strip's meter: a one-pixel-high colour scale (green, yellow above
// the yellow threshold, red above the red one), rendered once per size and
// tiled, shows dimly under the whole bar and fully where the level reaches.
class TexturedVuMeter : public BasicVuMeter
{
public:
    TexturedVuMeter() = default;

    // Decibels; takes effect at the next resize.
    void setRange (float newMinimum, float newMaximum, float yellow, float red);

    const juce::Image& getTexture() const noexcept { return texture; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    float yellowThreshold = -10.0f, redThreshold = -3.0f;

private:
    juce::Image texture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TexturedVuMeter)
};

//==============================================================================
// The base of the round lamps.
class IndicatorLamp : public juce::Component
{
protected:
    IndicatorLamp() = default;

    // The circle inscribed in the centred square of the component.
    juce::Rectangle<float> getLampCircle() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IndicatorLamp)
};

// A round lamp, lit or dark. flash() lights it for Timeouts::lampFlashMs
// (100 ms) after the last flash, so a stream of activity keeps it lit. It
// lets clicks through to what lies below.
class RoundIndicatorLamp : public IndicatorLamp, private juce::Timer
{
public:
    explicit RoundIndicatorLamp (juce::Colour colour);

    void setLit (bool shouldBeLit);
    bool isLit() const noexcept { return lit; }
    void flash();

    // Flashes whenever source reports activity (through feed).
    void followActivity (std::function<bool()> source);

    void paint (juce::Graphics& g) override;

    juce::Colour lampColour;

    ValueFeed feed{*this};

protected:
    // The circle in the lamp colour while lit, darker while dark.
    void paintAlwaysShown (juce::Graphics& g);

private:
    void timerCallback() override;

    bool lit = false;
    juce::uint32 lastFlashMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoundIndicatorLamp)
};

// A lamp that is always drawn (darker while dark) and takes clicks.
class ClickableRoundIndicatorLamp : public RoundIndicatorLamp
{
public:
    explicit ClickableRoundIndicatorLamp (juce::Colour colour);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (const juce::MouseEvent&)> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableRoundIndicatorLamp)
};

// The layer strip's MIDI lamp: a clickable lamp that can be crossed out (a
// dim outlined circle with both diagonals) while the layer takes no MIDI.
class ClickableMidiLamp : public RoundIndicatorLamp
{
public:
    explicit ClickableMidiLamp (juce::Colour colour);

    // 0 is normal; anything else crosses the lamp out.
    void setValue (int crossedOutState);
    int getValue() const noexcept { return crossedOut; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void (const juce::MouseEvent&)> onClick;

private:
    int crossedOut = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableMidiLamp)
};

//==============================================================================
// A text followed by 1 to 5 dots that its owner advances from its own timer,
// to show that something is busy.
class TextPacifier : public juce::Component
{
public:
    explicit TextPacifier (juce::Colour textColour);

    // Restarts at three dots.
    void setText (const juce::String& newText);
    // One dot more, back to one after five.
    void advance();

    juce::String getShownText() const;
    int getDotCount() const noexcept { return dotCount; }

    void paint (juce::Graphics& g) override;

    juce::Colour textColour;

private:
    juce::String text;
    int dotCount = 3;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextPacifier)
};
