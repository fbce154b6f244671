#pragma once

#include "gui/gallery/CurveAndListSections.h"
#include "gui/gallery/GallerySections.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/EditorResources.h"
#include "gui/toolkit/Knobs.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Every widget of the toolkit in its states: the theme's colours, palettes,
// typefaces, picture and hearts, the icon catalogue on icon buttons, the
// text buttons, the knob family, the linear sliders and scroll bars, the
// meters and lamps, the parameter sliders and MIDI bars, the value boxes and
// the popup editors, the curve editors, plots and bar graphs, and the string
// lists, path menus, labels and links.
class WidgetGallery : public juce::Component
{
public:
    WidgetGallery();
    ~WidgetGallery() override;

    // Opens a call-out box inside the gallery, pointing at its button.
    void showCallOutBox();
    // Opens a popup editor on the desktop, pointing at a note box.
    void showPopupEditor();

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int width = 1652, height = 984;

private:
    void addSlider (juce::Slider::SliderStyle style, double minimum, double maximum, double value, double maxValue = 0.0);
    void paintSection (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area) const;

    ThemeRef theme{*this};

    juce::OwnedArray<IconButton> iconButtons;
    juce::StringArray iconNames;
    IconButton expandButton;
    FlashingIconButton flashingButton;

    juce::OwnedArray<SimpleButton> simpleButtons;
    SimpleButtonWithIcon addButton, chevronButton;

    juce::OwnedArray<BasicKnob> knobs;
    juce::OwnedArray<LabeledKnob> labeledKnobs;
    MidiKnob assignedMidiKnob{0.0f, 1.0f, {}}, learningMidiKnob{0.0f, 1.0f, {}};

    juce::OwnedArray<juce::Slider> sliders;

    juce::Component scrollContent;
    juce::Viewport tallViewport, shortViewport;
    SimpleButton callOutButton;

    MeterSection meterSection;
    ParameterControlSection parameterControlSection;
    ValueBoxSection valueBoxSection;
    CurveSection curveSection;
    ListAndLabelSection listAndLabelSection;

    juce::Rectangle<int> coloursArea, palettesArea, typefacesArea, pictureArea, iconsArea, buttonsArea, knobsArea, slidersArea,
        scrollArea, meterArea, parameterControlArea, valueBoxArea, curveArea, listArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetGallery)
};
