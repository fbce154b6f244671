#pragma once

#include "gui/toolkit/EditorResources.h"

#include "builtins/effects/dizovaz/DizoVazProcessor.h"
#include "core/UserSettings.h"
#include "gui/toolkit/CurveEditors.h"
#include "gui/toolkit/FunctionTablePlots.h"

// The views of DizoVaz's two transfer curves. Message thread only; they read
// the shaper's tables, which the audio thread reads at the same time.

// Clears the box (notifying asynchronously) and adds the curve type names
// with item IDs 1 .. 6.
void addCurveTypeItems (juce::ComboBox& box);

// The blend of both curves at the current morph, as a dashed line.
class DistortionPlot : public juce::Component
{
public:
    explicit DistortionPlot (DistortionShaper* shaper);

    void paint (juce::Graphics& g) override;
    void setColours (juce::Colour background, juce::Colour outline, juce::Colour line);

private:
    DistortionShaper* shaper;
    juce::Colour backgroundColour{0xff000000};
    juce::Colour outlineColour{0xffffffff};
    juce::Colour lineColour{0xff29c49f};
    float lineWidth = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionPlot)
};

// Both rendered tables and their blend on top of each other; the curve whose
// popup is open is drawn in its full colour and in front, the other dimmed.
class DistortionGraph : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr juce::uint32 curve0Colour = 0xffadd8e6;
    static constexpr juce::uint32 curve1Colour = 0xff90ee90;

    explicit DistortionGraph (DistortionShaper& shaper);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // 0 highlights neither curve, 1 curve 0, 2 curve 1.
    void curveEditorClosed (int which);

    std::function<void()> onClick;

    FunctionTablePlot plot0, plot1;
    DistortionPlot blendPlot;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DistortionGraph)
};

// The 400 x 400 editor of one distortion curve in a call-out box beside the
// graph: its type, control value or drawn curve, a reset, and curve preset
// files ("*.curve", root "distCurve") in the data folder's "Presets"/
// "Distortion Curves". Every edit renders the curve into its table at once.
// The box owns the popup; whoever owns the curve dismisses the box (and
// calls detach) before the curve goes.
class PopupDistortionCurveEditor : public juce::Component, public EditorResources::Carrier
{
public:
    static constexpr int width = 400, height = 400;

    static PopupDistortionCurveEditor* show (const juce::String& title, DistortionCurve& curve, FunctionTable& table, DistortionGraph* owner, juce::Colour colour);

    PopupDistortionCurveEditor (const juce::String& title, DistortionCurve& curve, FunctionTable& table, DistortionGraph* owner, juce::Colour colour);
    ~PopupDistortionCurveEditor() override;

    void resized() override;

    // The file dialogs; true when a file was written or a curve read.
    bool savePreset();
    bool loadPreset();

    // Leaves the curve and table alone from now on (their owner is going).
    void detach();

    juce::DrawableButton closeButton{"closeButton", juce::DrawableButton::ImageOnButtonBackground};
    juce::Label titleLabel;
    juce::ComboBox typeBox;
    juce::TextButton resetButton{"Reset"}, loadButton{"Load..."}, saveButton{"Save..."};
    PiecewiseCurveEditor customEditor{DistortionCurve::presetFolderName, 0, 0};
    FunctionTablePlot tablePlot;
    juce::Slider controlSlider;

    juce::CallOutBox* callOutBox = nullptr;

    // Floating on the desktop, it shows the resources of the editor of its
    // graph.
    EditorResources* getCarriedResources() const noexcept override;

private:
    DistortionCurve* curve;
    FunctionTable* table;
    juce::Component::SafePointer<DistortionGraph> owner;

    // The preset folder's chooser; no file when cancelled or detached.
    juce::File chooseFile (bool forSaving) const;
    void render();
    void updateVisibility();
    void typeChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupDistortionCurveEditor)
};
