#pragma once

#include "core/UserSettings.h"
#include "gui/panels/MyKeyboardComponent.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Sliders.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MidiInputStage;

// The footer's MIDI page: the on-screen keyboard tinted with the patch's key
// zones, a pitch-bend bar and four controller bars that show the input's
// last values and send their own when dragged, the sustain strip, and a
// column with the number of keys, the number of bars and the global
// transpose. It has no timer: its owner calls updateControllerDisplays when
// the processor has rendered blocks, and updateKeyZoneColours and
// refreshTranspose after a patch load.
//
// Bars send through the engine's GUI queue on channel 1; keys go into the
// input stage's keyboard state, which hands them to the layers and the
// transport's trigger logic. Message thread only.
class ShowMidiComponent final : public juce::Component
{
    // First, as the children below are made from them.
    ThemeRef theme{*this};
    UserSettings& settings;
    int transpose = 0;

public:
    // Remembers its sizes in settings (the editor's root's), which outlive
    // it.
    ShowMidiComponent (UserSettings& settings, MidiInputStage& input, KeyZoneSet* keyZones);

    // Copies live values that changed since the last call into the bars and
    // the strip; nothing is repainted while nothing changed.
    void updateControllerDisplays();
    // The zone set's highlight colours on the keyboard and the strip.
    void updateKeyZoneColours();
    // Shows the engine's global transpose (a patch load restores it).
    void refreshTranspose();

    void setKeyCount (int count);
    void setBarCount (int count);
    int getKeyCount() const noexcept { return keyCount; }
    int getBarCount() const noexcept { return barCount; }

    // What the keys and bars buttons open, and their choices.
    void showKeyCountMenu();
    void showBarCountMenu();

    // The layout of a key count: the available range, the lowest visible key
    // and the number of white keys; any unknown count is laid out as 88.
    struct KeyLayout
    {
        int count, lowest, highest, whiteKeys;
        const char* menuText;
    };
    static const KeyLayout& getKeyLayout (int keyCount);
    static const std::array<KeyLayout, 9>& getKeyLayouts();

    // The bytes a pitch-bend bar at x (-1..1) sends.
    static int pitchBendValueFor (float x) noexcept;

    void resized() override;

    MyMidiKeyboardComponent keyboard;
    BooleanIndicator sustainStrip;
    BidirectionalSlider pitchBendBar;
    std::array<std::unique_ptr<UnidirectionalSlider>, 4> controllerBars;
    juce::TextButton keysButton, barsButton;
    TransposeBox transposeBox;

private:
    void send (const juce::MidiMessage& message);
    void showBarsForCount();

    MidiInputStage& input;
    KeyZoneSet* keyZones;
    int keyCount = 61, barCount = 5;
    std::array<int, 4> ccInNumbers{}, ccOutNumbers{};

    bool lastSustain = false;
    float lastPitchBend = 0.0f;
    std::array<float, 4> lastControllerValues{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowMidiComponent)
};
