#pragma once

#include "core/ColourPalettes.h"
#include "core/EventBus.h"
#include "gui/main/InsertEffectsBox.h"
#include "gui/main/InstrumentComponent.h"
#include "gui/main/LayerMenu.h"
#include "gui/main/LayerPanelServices.h"
#include "gui/main/LayerWindows.h"
#include "gui/main/MidiInputComponent.h"
#include "gui/main/PluginSlotMenu.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/Meters.h"
#include "gui/toolkit/Sliders.h"
#include "gui/toolkit/ViewTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace juce
{
class AudioProcessor;
}

class LayerStackComponent;
class PlexaEditor;
class LayerProcessor;
struct LayerPluginInfo;

// One layer's strip in the layer stack: name and title, the key range with
// its fades (drawn across the title row and edited with the right mouse
// button or Ctrl), the velocity range, MIDI lamp, level meter and CPU share,
// level, pan, sends, mute, solo, latch and, for the master, the bypass; the
// MIDI input row, the velocity curve, the instrument slot and the insert
// boxes; dragging onto another strip. Its menus (LayerMenu, PluginSlotMenu)
// and the windows it opens (LayerWindows) are classes of their own.
// Everything it changes is written into the layer or asked of the processor;
// changes made elsewhere reach it through the processor's events and meter
// messages. The stack deletes it before its layer goes. Message thread only.
class LayerComponent final : public juce::Component,
                             public juce::ChangeBroadcaster,
                             public juce::DragAndDropTarget,
                             private juce::ChangeListener,
                             private EventListener,
                             private ViewTimer
{
public:
    enum Kind
    {
        midiKind = 0,
        instrumentKind = 1,
        auxKind = 2,
        masterKind = 3
    };

    // Key-range edits in progress.
    enum EditMode
    {
        editNone = 0,
        editDragStrip = 1,
        editLowKey = 2,
        editHighKey = 3,
        editRange = 4,
        editLowFadeKey = 5,
        editHighFadeKey = 6,
        editLowCurvature = 7,
        editHighCurvature = 8
    };

    LayerComponent (LayerStackComponent* stack, const LayerPanelServices& engine, LayerProcessor* layer, PlexaEditor* editor, int kind);
    ~LayerComponent() override;

    LayerProcessor& getLayer() const noexcept { return *layer; }
    int getKind() const noexcept { return kind; }

    void setLayerColour (juce::Colour colour);
    void updateSendCount();
    int getSendCount() const noexcept { return sendCount; }
    void setCpuMeterVisible (bool show);
    void closePluginWindows();

    // The level meter shows empty bars for a silent layer and stops there:
    // while its layer stays silent, a meter message reads two peaks and
    // nothing else (no pan law, no solo scan, no decibels, no drawing). It
    // follows again at the first message after sound comes.
    bool isMeterResting() const noexcept { return meterResting; }

    // The MIDI-source menu the stack offers (current, includeMidiLayers).
    std::function<int (int, bool)> chooseMidiSource;

    // The layer's key range, as a key zone sets it.
    void setKeyRange (int low, int high);

    // The insert boxes and the instrument slot.
    EffectSlotInfo* createEffectSlot (const LayerPluginInfo* info) const;
    // A "+" click: the processor's add-effect menu of the chain.
    void addInsertFromMenu (bool isMidi);
    void quickLoadInsert (bool isMidi);
    void replaceInsert (bool isMidi, int index, juce::Rectangle<int> screenArea);
    void openInsertWindow (bool isMidi, int index);
    void setMidiInsertBypassed (int index, bool bypassed) { setInsertBypassed (true, index, bypassed); }
    void setAudioInsertBypassed (int index, bool bypassed) { setInsertBypassed (false, index, bypassed); }
    void setInsertBypassed (bool isMidi, int index, bool bypassed);
    void setInsertAllowMidiIn (int index, bool allow);
    void showInsertOperationsMenu (bool isMidi, int index, juce::ModifierKeys mods);
    void updateInstrumentSlot();
    void openCurveEditor();

    // The insert lists' slots, as the slot menu changes them.
    InsertEffectsBox* getInsertBox (bool isMidi) const noexcept { return (isMidi ? midiEffectsBox : audioEffectsBox).get(); }
    void removeInsertAt (bool isMidi, int index);
    // The slot shows the plug-in the layer now has at index.
    void refreshInsertSlot (bool isMidi, int index);
    void sendInsertAddedEvent (bool isMidi);

    // 0 compact (title row only), 1 medium, 2 full, by the strip's height.
    int getLayoutMode() const noexcept;
    int getEditMode() const noexcept { return editMode; }
    int getDropPosition() const noexcept { return dropPosition; }
    juce::String getTitleText() const { return title.getText(); }
    bool isShaded() const noexcept { return shading.isVisible(); }

    // The key-range gestures, by position in the strip (what the title row's
    // mouse catcher forwards).
    void keyRangeMouseDown (const juce::MouseEvent& e);
    void keyRangeMouseDrag (const juce::MouseEvent& e);
    void keyRangeMouseUp (const juce::MouseEvent& e);
    void keyRangeDoubleClick (const juce::MouseEvent& e);

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    // The children, for the stack's layout and for tests.
    juce::Label title;
    CpuMeter cpuMeter;
    IconButton layerMenuButton;
    TexturedVuMeter meter;
    std::unique_ptr<SimpleKnob> panKnob;
    std::unique_ptr<SimpleSlider> levelSlider;
    SimpleButton muteButton, soloButton, latchButton, bypassButton;
    ClickableMidiLamp midiLamp{juce::Colour (0xff28d897)};
    InstrumentComponent instrumentSlot;
    std::unique_ptr<MidiInputComponent> midiInput;
    std::unique_ptr<FunctionTablePlotButton> curveButton;
    EffectsListManager midiEffects, audioEffects;
    std::unique_ptr<InsertEffectsBox> midiEffectsBox, audioEffectsBox;
    std::array<std::unique_ptr<SimpleKnob>, 5> sendKnobs;
    // The value of the level or pan, and of a send, while a person moves it.
    ParameterValueDisplay valueReadout{juce::Justification::centredRight}, sendReadout{juce::Justification::centred};
    // Which plug-in the layer silences for putting out NaN or infinite
    // samples, shown in the title row while it does.
    juce::Label silencedWarning;

private:
    class MouseEventCatcher final : public juce::Component
    {
    public:
        explicit MouseEventCatcher (LayerComponent& owner);
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;

    private:
        LayerComponent& owner;
    };

    class ShadingOverlay final : public juce::Component
    {
    public:
        ShadingOverlay();
        void paint (juce::Graphics& g) override;
    };

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void eventReceived (EventBroadcaster* source, int eventId) override;
    void timerCallback() override;
    void updateControlVisibility();
    void updateMeters();
    void updateSilencedWarning();
    void updateShading();
    void refreshTitle();
    juce::String getDisplayName() const;
    void refreshMuteSolo();
    void muteClicked();
    void soloClicked (juce::ModifierKeys mods);
    void bypassClicked();
    void titleEditorShown();
    void titleEditorHidden();
    void setUpMidiInput();
    void sourceChanged (int source);
    void rangeChanged();
    // The row's key boxes after the layer's key range changed here.
    void showLowKey();
    void showHighKey();
    void fillInsertList (bool isMidi);
    EffectsListManager& getInsertList (bool isMidi) noexcept { return isMidi ? midiEffects : audioEffects; }
    static bool isRightOrCtrl (const juce::MouseEvent& e) noexcept;
    float getKeyWidth() const noexcept;
    // The strip's shades of a colour, and its pixels rounded as it measures
    // them (LayerComponentLayout.cpp).
    static juce::Colour towardsWhite (juce::Colour c, int numerator, int denominator);
    static juce::Colour timesFraction (juce::Colour c, int numerator, int denominator);
    static int roundHalfUp (float x);

    LayerStackComponent* stack;
    const LayerPanelServices engine;
    LayerProcessor* layer;
    const int kind;
    ThemeRef theme{*this};
    LayerWindows windows;
    LayerMenu layerMenu;
    PluginSlotMenu slotMenu;

    juce::Colour layerColour, darkShade, lightShade, brightShade;
    juce::String titleBeforeEdit;
    int dropPosition = 0;
    int editMode = editNone;
    int editStart = 0;
    float editStartCurvature = 0.0f;
    int sendCount = 0;
    bool meterResting = false;

    ShadingOverlay shading;
    MouseEventCatcher catcher{*this};
    // Last: it shows the meters of the strip, all made by then.
    ViewChangeListener meterUpdates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerComponent)
};
