#pragma once

#include "builtins/midi/VeroRid.h"
#include "gui/builtins/ControlAttachments.h"
#include "gui/builtins/ParameterControls.h"
#include "gui/toolkit/BarGraphs.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/FunctionTablePlots.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/Labels.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "gui/toolkit/ValueBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The window of VERORid, the phrase player: the MIDI file (button, chooser,
// drop, the folder's previous and next file, and dragging the loaded file
// out as a file), the content library, the track and the bar range, the
// loop and key modes, the home note, transposition, the output note range,
// the pass-through switches, speed, velocity and timing, audition while the
// host is stopped, and a loop bar that follows the play position. A second
// page holds the per-key track table (Phrasewell); its Setup button is
// placed on no page, so only the button's click shows it.
//
// Most controls are bound to the player's parameters; the lists (libraries,
// tracks, bars) are rebuilt only when the player reports a new file or a
// loaded state, since it posts a change message every block for the loop
// bar. Message thread only.
class VeroRidEditor : public juce::AudioProcessorEditor,
                      private juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget
{
public:
    explicit VeroRidEditor (VeroRid& processor);
    ~VeroRidEditor() override;

    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 320;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Exactly one file whose name ends in ".mid", in any letter case.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The file button: a click opens the chooser, a drag of more than 10
    // pixels with a file loaded drags the file out of the window instead.
    class DraggableTextButton : public juce::TextButton
    {
    public:
        explicit DraggableTextButton (VeroRidEditor& owner);

        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        bool dragAllowed = false;

    private:
        VeroRidEditor& owner;
        bool dragStarted = false;
    };

    // What starts an external drag of files (the framework's own by
    // default); tests put a recorder here, since a real one hands the mouse
    // to the window system until a drop.
    std::function<bool (const juce::StringArray& files, std::function<void()> whenDone)> performExternalFileDrag;

    bool isFileDragInProgress() const noexcept { return fileDragInProgress; }

private:
    ThemeRef theme{*this};
    VeroRid& processor;

    // What the note and transpose boxes show and change.
    int transposeValue, homeNoteValue, lowestNoteValue, highestNoteValue;

public:
    juce::Component mainPage, phrasewellPage;

    const juce::Colour curveColour{0xff06dfe8}, loopBarColour{0xbe2d6876};

private:
    BasicLookAndFeel timingLookAndFeel;
    juce::Image backgroundImage;

public:
    HeadingWithLine samplerHeading, phrasewellHeading, passThruHeading, fileNotesHeading, outputRangeHeading, auditionHeading;
    LoopBarGraph loopBar{loopBarColour};

    juce::Slider timingSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Label timingLabel{{}, "Lead/Lag"};
    juce::TextEditor timingText;

    juce::ComboBox libraryBox;
    DraggableTextButton fileButton{*this};
    juce::TextButton errorButton;
    juce::ComboBox trackBox, ratioNumeratorBox, ratioDenominatorBox;
    juce::Label ratioSeparator{{}, ":"}, rangeSeparator{{}, "to"};
    juce::ComboBox loopModeBox, startBarBox, barCountBox;
    juce::ToggleButton coarseToggle{"Note->Coarse"};
    SimpleButton setupButton;
    juce::ToggleButton phrasewellToggle;
    juce::ToggleButton notesToggle{"Notes/Pedal"}, pitchBendToggle{"Pitch Bend"}, controllersToggle{"All CCs"};
    juce::ComboBox keyModeBox;
    FunctionTablePlotButton velocityCurveButton;
    juce::ToggleButton keyVelocityToggle{"Key vel."};
    TransposeBox transposeBox;
    NoteBox homeNoteBox, lowestNoteBox, highestNoteBox;
    juce::Label offsetLabel{{}, "Offset"}, rootLabel{{}, "Root"};
    juce::ComboBox rangeModeBox;
    BasicKnob speedKnob{"%", 1}, velocityScaleKnob{"%", 1}, velocityOffsetKnob{"%", 1};
    LabeledKnob speedLabeledKnob{"Speed", &speedKnob, 0}, velocityScaleLabeledKnob{"Vel.scale", &velocityScaleKnob, 0},
        velocityOffsetLabeledKnob{"Vel.offset", &velocityOffsetKnob, 0};
    IconButton auditionButton, previousFileButton, nextFileButton;

    // The Phrasewell page: which track each key of a zone above the home
    // note plays.
    class PhrasewellListItem : public juce::Component
    {
    public:
        PhrasewellListItem (VeroRid& processor, int row);

        void update (int row);
        void resized() override;

        juce::Label label;
        juce::ComboBox trackMenu;

    private:
        VeroRid& processor;
        int row;
    };

    class PhrasewellListBoxModel : public juce::ListBoxModel
    {
    public:
        explicit PhrasewellListBoxModel (VeroRidEditor& owner)
            : owner (owner)
        {
        }

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    private:
        VeroRidEditor& owner;
    };

    PhrasewellListBoxModel phrasewellModel{*this};
    juce::Label keyCountLabel{{}, "Keys in zone"};
    juce::ComboBox keyCountBox;
    SimpleButton doneButton;
    juce::ListBox phrasewellList;

    // Shows the other page.
    void showPhrasewellPage (bool show);

    // The note name a row of the track table stands for.
    static juce::String rowNoteName (int note, int keyCount, int middleCOctave);

private:
    bool fileDragInProgress = false;
    float lastTimingValue = -1000.0f;
    juce::Component::SafePointer<PopupCurveEditor> curveEditor;

    // Made last and dropped first: an attachment never outlives its control.
    ParameterControls controls;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void updateFileButton();
    void updateBarRangeText();
    void chooseMidiFile();
    void showMidiFileError();
    void fillLibraryMenu();
    void selectLibraryItem();
    void updateTimingText();
    void updateKeyCountItems();
    void showVelocityCurveEditor();
    void startFileDrag();
    void layoutMainPage();
    void layoutPhrasewellPage();

    void attachControls();
    void detachControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeroRidEditor)
};
