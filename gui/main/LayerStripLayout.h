#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>

// Where a layer strip's controls lie, from the strip's size and what it
// holds; nothing else. The title row (menu button, value read-outs, title,
// CPU meter, silenced warning) is placed in every mode; the row below it
// only in the medium and full modes, the level, pan and sends only in the
// full one. A control left unplaced keeps the bounds it had (it is hidden in
// that mode).
struct LayerStripLayout
{
    enum Mode
    {
        compact = 0, // the title row only
        medium = 1,
        full = 2
    };

    // What the layout depends on. kind is LayerComponent's.
    struct Strip
    {
        int width = 0, height = 0;
        int kind = 0;
        int sendCount = 0;
        int numMidiInserts = 0;
        bool latchShown = false;
        // The theme's heights below which the compact and medium modes apply.
        int compactHeight = 0, mediumHeight = 0;
    };

    using Place = std::optional<juce::Rectangle<int>>;

    static int modeOf (int height, int compactHeight, int mediumHeight) noexcept;
    static LayerStripLayout of (const Strip& strip);

    int mode = compact;
    juce::Rectangle<int> shading, mouseCatcher, menuButton, valueReadout, sendReadout, title, cpuMeter, silencedWarning;
    Place meter, levelSlider, panKnob, muteButton, soloButton, bypassButton, latchButton, midiLamp;
    Place midiInput, curveButton, midiEffects, instrumentSlot, audioEffects;
    std::array<Place, 5> sendKnobs;

private:
    void placeRightGroup (const Strip& strip, int& edge, int top, int rowsHeight, int boxHeight);
    void placeLeftGroup (const Strip& strip, int edge, int top, int rowsHeight, int boxHeight);
};
