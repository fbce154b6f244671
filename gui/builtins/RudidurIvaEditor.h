#pragma once

#include "builtins/midi/RudidurIva.h"
#include "gui/builtins/ControlAttachments.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/Meters.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The window content of RudidurIva: the gating controller and its window,
// the velocity curve, what played notes do, and the notes sent when the
// controller enters or leaves its window; presets are saved and loaded as
// XML files in "RudidurIva Presets". Plain settings are written straight
// into the effect; the seven knobs are bound to its parameters. The effect
// announces each processed block: the lamp follows it, and a state applied
// since refreshes every control. Message thread only.
class RudidurIvaEditor : public juce::AudioProcessorEditor, private juce::ChangeListener
{
public:
    explicit RudidurIvaEditor (RudidurIva& processor);
    ~RudidurIvaEditor() override;

    static constexpr int defaultWidth = 470;
    static constexpr int defaultHeight = 648;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The folder presets are saved to and listed from (created on demand).
    // The presets folder of the data folder of settings.
    static juce::File getPresetFolder (const UserSettings& settings);
    // A preset file's name: its file name up to the last dot.
    static juce::String presetNameOf (const juce::File& file);
    // 0 "Do Nothing", 1 "Send Note-ON", 2 "Send Note-OFF", 3 "Trigger Note";
    // anything else reads "Do Nothing".
    static juce::String actionName (int mode);

    void setPresetLabel (const juce::String& text);
    void updateEnablement();

    // The preset menu and the save dialog, as the two header buttons run them.
    void showPresetMenu();
    void savePreset();

private:
    RudidurIva& processor;
    ThemeRef theme{*this};
    juce::Image headerImage, footerImage, backgroundImage;

    // What the boxes show (boxFields).
    int ccMinValue = 0, ccMaxValue = 127, enterNoteValue = 60, exitNoteValue = 67;

public:
    juce::Label presetLabel, rangeLabel{{}, "CC in range"};
    ClickableRoundIndicatorLamp lamp;
    juce::TextButton loadButton{"Load Preset"}, saveButton{"Save Preset..."};

    juce::GroupComponent triggeringGroup{{}, "Note Triggering"}, curveGroup{{}, "Velocity Curve"}, inputGroup{{}, "Input Notes"},
        enterGroup{{}, "When CC Enters Range"}, exitGroup{{}, "When CC Exits Range"};

    juce::TextButton controllerButton;
    juce::Label ccValueLabel{{}, "CC value"}, ccToLabel{{}, "to"};
    NumberBox ccMinBox, ccMaxBox;
    juce::ToggleButton passToggle;
    BasicKnob probabilityKnob{"%"};
    LabeledKnob probability{"Probability", &probabilityKnob, 0};

    FunctionTablePlotButton curveButton;

    juce::ComboBox triggerModeBox, conditionBox, velocitySourceBox;
    DelayTimeKnob startDelayKnob{1.0}, gateTimeKnob{1.0};
    LabeledKnob startDelay{"Start Delay", &startDelayKnob, 0}, gateTime{"Gate Time", &gateTimeKnob, 0};
    juce::ToggleButton startDelayBpm{"bpm"}, gateTimeBpm{"bpm"};

    juce::TextButton enterActionButton, exitActionButton;
    NoteBox enterNoteBox, exitNoteBox;
    BasicKnob enterVelocityKnob, exitVelocityKnob;
    LabeledKnob enterVelocity{"Velocity", &enterVelocityKnob, 0}, exitVelocity{"Velocity", &exitVelocityKnob, 0};
    DelayTimeKnob enterGateKnob{1.0}, exitGateKnob{1.0};
    LabeledKnob enterGate{"Gate Time", &enterGateKnob, 0}, exitGate{"Gate Time", &exitGateKnob, 0};
    juce::ToggleButton enterGateBpm{"bpm"}, exitGateBpm{"bpm"};

    PopupCurveEditor* getCurveEditor() const noexcept { return curveEditor.getComponent(); }

private:
    juce::Component::SafePointer<PopupCurveEditor> curveEditor;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshAll();
    void showControllerTexts();
    void chooseController();
    void chooseAction (std::atomic<int>& mode, juce::TextButton& button);
    void showVelocitySource();
    void attachControls();
    void detachControls();

    // The number and note boxes with the effect fields they edit.
    std::array<NumberBoxField, 4> boxFields();

    // Each "bpm" toggle with its flag and the knob whose display follows it.
    struct BpmToggle
    {
        juce::ToggleButton* toggle;
        std::atomic<bool>* flag;
        DelayTimeKnob* knob;
    };
    std::array<BpmToggle, 4> bpmToggles();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RudidurIvaEditor)
};
