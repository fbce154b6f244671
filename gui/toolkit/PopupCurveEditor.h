#pragma once

#include "gui/toolkit/CurveEditors.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A curve editor in a call-out box beside the control that opened it (a
// plot button, usually), with a title, a close button and buttons to reset
// the curve, pick a preset from a menu of the preset folder, load one
// through a file dialog and save the curve as one. Every change of the curve
// is rendered at once into the lookup table the audio code reads (entry by
// entry, in place, so a reader never sees a torn value) and the control is
// repainted. The box owns the popup and deletes it when it is dismissed;
// the curve and the table must outlive it (their owner closes the box
// first). Message thread only.
class PopupCurveEditor : public juce::Component, public EditorResources::Carrier
{
public:
    // Opens the popup floating on the desktop, pointing at target; fills
    // the table from the curve at once.
    static PopupCurveEditor* show (PiecewiseCurve* curve,
                                   const juce::String& title,
                                   const juce::String& presetFolder,
                                   FunctionTable* table,
                                   juce::Component* target,
                                   int xDivisions,
                                   int yDivisions,
                                   std::function<void()> onClose,
                                   std::function<void()> onChange);

    PopupCurveEditor (PiecewiseCurve* curve,
                      const juce::String& title,
                      const juce::String& presetFolder,
                      FunctionTable* table,
                      juce::Component* target,
                      int xDivisions,
                      int yDivisions);
    ~PopupCurveEditor() override;

    // Closes the popup (if any) of an owner that goes, whose curve or table
    // it points at: hidden at once and editing nothing more. Its box belongs
    // to the modal manager, which deletes it on the next message.
    static void closeForOwner (PopupCurveEditor* popup);

    // The preset menu; true when a curve was loaded from it.
    bool loadCurvePreset();
    // The file dialogs of the preset folder.
    bool loadCurvePresetDialog();
    bool saveCurvePreset();

    // Adds the ".curve" files of folder (sub-folders as sub-menus, sorted by
    // path) with ids from firstId on, appending each file to files in id
    // order. Returns the number of items added.
    static int listCurvePresets (juce::PopupMenu& menu, int firstId, const juce::File& folder, juce::Array<juce::File>& files);

    void resized() override;

    // Called when the popup goes (the box was closed).
    std::function<void()> onClose;
    // Called after a preset was loaded from the menu or the dialog.
    std::function<void()> onChange;

    juce::DrawableButton closeButton{"closeButton", juce::DrawableButton::ImageOnButtonBackground};
    juce::Label titleLabel;
    juce::TextButton resetButton{"Reset"}, presetsButton{"Presets..."}, loadButton{"Load..."}, saveButton{"Save..."};
    PiecewiseCurveEditor curveEditor;

    // The box that owns the popup (set by show).
    juce::CallOutBox* callOutBox = nullptr;

    static constexpr int width = 400, height = 400;

    // Floating on the desktop, it shows the resources of the editor of its
    // target.
    EditorResources* getCarriedResources() const noexcept override;

private:
    void refillTable();
    // Refill, repaint and tell the owner, after a preset was loaded.
    void presetLoaded();

    ThemeRef theme{*this};
    juce::String presetFolder;
    PiecewiseCurve* curve;
    FunctionTable* table;
    juce::Component::SafePointer<juce::Component> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupCurveEditor)
};
