/*
 * Draws a distortion's two transfer curves with their blend, and edits one of them in a floating
 * call-out box. An edit in the popup changes the DistortionCurve first and then goes through
 * render(), which writes the curve into its table and repaints both popup and graph. The popup
 * holds the graph through a SafePointer but the curve and table as bare pointers, so detach() has
 * to run before those two go.
 */
#include "gui/builtins/DistortionCurvePopup.h"

#include "core/OutsideXml.h"
#include "core/XmlWriter.h"
#include "gui/toolkit/PopupEditors.h"
#include "platform/UiServices.h"

namespace
{
// JUCE's darker divides each colour channel by 1 + 0.4 and keeps the alpha: a red of 173 (0xad)
// becomes about 123.
juce::Colour dimmed (juce::uint32 argb)
{
    return juce::Colour (argb).darker (0.4f);
}
} // namespace

void addCurveTypeItems (juce::ComboBox& box)
{
    // Item IDs start at 1 because a ComboBox reserves 0 for no selection. The item index, one less
    // than the ID, is used as the curve's type, so the names must stay in type order.
    box.clear (juce::sendNotificationAsync);
    box.addItemList (DistortionCurve::getTypeNames(), 1);
}

DistortionPlot::DistortionPlot (DistortionShaper* s)
    : shaper (s)
{
}

void DistortionPlot::setColours (juce::Colour background, juce::Colour outline, juce::Colour line)
{
    backgroundColour = background;
    outlineColour = outline;
    lineColour = line;
}

void DistortionPlot::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (backgroundColour);

    // With w at 2 or less the divisor w - 2 below would be zero or negative, so such a narrow plot
    // gets just background and outline.
    if (isEnabled() && shaper != nullptr && w > 2)
    {
        const auto height = (float) juce::jmax (0, h - 2);
        juce::Path path;
        path.startNewSubPath (0.0f, (1.0f - shaper->blendedValue (0.0f)) * height);

        // One point per pixel column, flipped because y grows downwards. With w and h at 102, i =
        // 50 asks for the input 50 / 100 = 0.5 and draws it at x = 51; a result of 0.75 lands at y
        // = 0.25 * 100 + 1 = 26.
        for (int i = 1; i < w; ++i)
            path.lineTo ((float) (i + 1), (1.0f - shaper->blendedValue ((float) i / (float) (w - 2))) * height + 1.0f);

        const float dashes[] = {3.0f, 7.0f};
        juce::Path dashed;
        // createDashedStroke turns the line into the outlines of its dashes, 3 pixels drawn and 7
        // left out, which is why the result is filled and not stroked.
        juce::PathStrokeType (lineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, path, dashes, 2);
        g.setColour (lineColour);
        g.fillPath (dashed);
    }

    g.setColour (outlineColour);
    g.drawRect (0, 0, w, h, 1);
}

//==============================================================================
DistortionGraph::DistortionGraph (DistortionShaper& shaper)
    : plot0 (&shaper.table0, 2)
    , plot1 (&shaper.table1, 2)
    , blendPlot (&shaper)
{
    // The layers cover the whole graph, so they must let clicks through for mouseDown to reach the
    // graph itself.
    for (auto* layer : std::initializer_list<juce::Component*>{&plot0, &plot1, &blendPlot})
        layer->setInterceptsMouseClicks (false, false);

    // Later children lie in front, so the stack from back to front is plot1, plot0, blend. The
    // backgrounds are transparent because an opaque one would hide the layers behind it.
    plot1.setColours (juce::Colours::transparentBlack, juce::Colour (curve1Colour), dimmed (curve1Colour));
    addAndMakeVisible (plot1);
    plot0.setColours (juce::Colours::transparentBlack, juce::Colour (curve0Colour), dimmed (curve0Colour));
    addAndMakeVisible (plot0);
    blendPlot.setColours (juce::Colours::transparentBlack, juce::Colour (0xffd3d3d3), juce::Colour (0xffffffff));
    addAndMakeVisible (blendPlot);
}

void DistortionGraph::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void DistortionGraph::resized()
{
    for (auto* layer : std::initializer_list<juce::Component*>{&plot0, &plot1, &blendPlot})
        layer->setBounds (getLocalBounds());
}

void DistortionGraph::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

// openCurve passes index + 1 when a popup opens, and the popup's destructor passes 0.
void DistortionGraph::curveEditorClosed (int which)
{
    plot0.setColours (juce::Colours::transparentBlack, juce::Colour (curve0Colour), which == 1 ? juce::Colour (curve0Colour) : dimmed (curve0Colour));
    plot1.setColours (juce::Colours::transparentBlack, juce::Colour (curve1Colour), which == 2 ? juce::Colour (curve1Colour) : dimmed (curve1Colour));

    if (which == 1)
        plot0.toFront (false);
    else if (which == 2)
        plot1.toFront (false);

    // Raising a table plot puts it above the blend, so the blend goes back on top. The false keeps
    // keyboard focus where it is.
    blendPlot.toFront (false);
    repaint();
}

//==============================================================================
PopupDistortionCurveEditor* PopupDistortionCurveEditor::show (const juce::String& title, DistortionCurve& curve, FunctionTable& table, DistortionGraph* owner, juce::Colour colour)
{
    auto popup = std::make_unique<PopupDistortionCurveEditor> (title, curve, table, owner, colour);
    popup->setSize (width, height);
    const auto area = owner != nullptr ? owner->getScreenBounds() : juce::Rectangle<int>();
    // Taken before the move below, which leaves popup empty. The box can delete the popup at any
    // later message, so a caller that keeps the result needs a SafePointer.
    auto* shown = popup.get();
    // The box can exist only once the popup is built, so callOutBox is still null throughout the
    // constructor.
    shown->callOutBox = &juce::CallOutBox::launchAsynchronously (std::move (popup), area, nullptr);

    // Opening brings the table in line with the curve.
    shown->render();
    return shown;
}

PopupDistortionCurveEditor::PopupDistortionCurveEditor (const juce::String& title, DistortionCurve& c, FunctionTable& t, DistortionGraph* graph, juce::Colour colour)
    : tablePlot (&t, 2)
    , curve (&c)
    , table (&t)
    , owner (graph)
{
    addPopupHead (*this, closeButton, juce::Colours::white, titleLabel, title, callOutBox);

    controlSlider.setRange (0.0, 1.0);
    controlSlider.setSliderStyle (juce::Slider::LinearVertical);
    controlSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    controlSlider.setValue (c.getFirstParameter(), juce::dontSendNotification);
    controlSlider.onValueChange = [this]
    {
        if (curve == nullptr)
            return;

        curve->setParameters ((float) controlSlider.getValue(), 0.0f);
        render();
    };
    // Added hidden, like tablePlot and customEditor below; updateVisibility() at the end of the
    // constructor decides which of them show.
    addChildComponent (controlSlider);

    typeBox.setEditableText (false);
    typeBox.setJustificationType (juce::Justification::centredLeft);
    addCurveTypeItems (typeBox);
    // The notification arrives after onChange is set, but typeChanged() then finds the type the
    // curve already has and returns.
    typeBox.setSelectedItemIndex (c.getType(), juce::sendNotificationAsync);
    typeBox.onChange = [this]
    { typeChanged(); };
    addAndMakeVisible (typeBox);

    resetButton.setTooltip ("Reset to simple ramp");
    resetButton.onClick = [this]
    {
        if (curve == nullptr)
            return;

        curve->resetParameters();
        // Silent, since onValueChange would otherwise set the parameters and render once more in
        // the middle of the reset.
        controlSlider.setValue (0.0, juce::dontSendNotification);
        customEditor.setCurve (&curve->getCustomCurve());
        render();
    };

    loadButton.setTooltip ("Load a curve preset");
    loadButton.onClick = [this]
    {
        if (! loadPreset())
            return;

        // The curve already has the loaded type when the late notification comes, so typeChanged()
        // returns early and does not write the slider's value over the loaded parameters.
        typeBox.setSelectedItemIndex (curve->getType(), juce::sendNotificationAsync);
        updateVisibility();
        controlSlider.setValue (curve->getFirstParameter(), juce::dontSendNotification);
        customEditor.setCurve (&curve->getCustomCurve());
        render();
    };

    saveButton.setTooltip ("Save new curve preset");
    saveButton.onClick = [this]
    { savePreset(); };

    for (auto* button : {&resetButton, &loadButton, &saveButton})
        addAndMakeVisible (button);

    tablePlot.setColours (juce::Colour (0xff000000), juce::Colour (0xffffffff), colour);
    addChildComponent (tablePlot);

    customEditor.setCurve (&c.getCustomCurve());
    customEditor.curveColour = colour;
    customEditor.selectedPointColour = colour;
    // The drawn curve is edited in place through the pointer given to setCurve, so rendering is
    // all that is left to do.
    customEditor.onChange = [this]
    { render(); };
    addChildComponent (customEditor);

    updateVisibility();
}

PopupDistortionCurveEditor::~PopupDistortionCurveEditor()
{
    // The SafePointer is null if the graph was deleted first, as happens when the whole editor
    // closes.
    if (auto* graph = owner.getComponent())
        graph->curveEditorClosed (0);
}

// The popup may stay alive for a while after this, so its callbacks test curve for null before
// they use it.
void PopupDistortionCurveEditor::detach()
{
    customEditor.setCurve (nullptr);
    curve = nullptr;
    table = nullptr;
    tablePlot.setTable (nullptr);
}

void PopupDistortionCurveEditor::render()
{
    // After detach() this part is skipped and only the repainting remains.
    if (curve != nullptr && table != nullptr)
        curve->renderToTable (*table);

    repaint();

    if (auto* graph = owner.getComponent())
        graph->repaint();
}

void PopupDistortionCurveEditor::updateVisibility()
{
    // A detached popup counts as not custom and shows the plot and slider.
    const auto custom = curve != nullptr && curve->getType() == DistortionCurve::custom;
    customEditor.setVisible (custom);
    tablePlot.setVisible (! custom);
    controlSlider.setVisible (! custom);
}

void PopupDistortionCurveEditor::typeChanged()
{
    const auto newType = typeBox.getSelectedItemIndex();

    // The index is -1 when nothing is selected. An unchanged type stops here too, which absorbs
    // the delayed notifications of the constructor and of a preset load.
    if (curve == nullptr || newType < 0 || newType == curve->getType())
        return;

    // The type goes first because updateVisibility() reads it from the curve. The slider keeps its
    // position across types, so a control value of 0.3 is carried over to the new one.
    curve->setType (newType);
    updateVisibility();
    curve->setParameters ((float) controlSlider.getValue(), 0.0f);
    customEditor.setCurve (&curve->getCustomCurve());
    render();
}

EditorResources* PopupDistortionCurveEditor::getCarriedResources() const noexcept
{
    return owner != nullptr ? EditorResources::find (*owner) : nullptr;
}

juce::File PopupDistortionCurveEditor::chooseFile (bool forSaving) const
{
    if (curve == nullptr)
        return {};

    const auto folder = CurvePresets::getFolder (*this, DistortionCurve::presetFolderName);
    folder.createDirectory();

    if (forSaving)
        return EditorResources::uiOf (*this).chooseFileToSave ("Save new Curve preset file", folder, "*.curve");

    return EditorResources::uiOf (*this).chooseFileToOpen ("Load Curve preset file", folder, "*.curve");
}

bool PopupDistortionCurveEditor::savePreset()
{
    const auto file = chooseFile (true);

    // No file means cancelled or detached, so the curve is not touched in either case.
    if (file == juce::File())
        return false;

    return XmlWriter::writeToFile (*curve->toXml (DistortionCurve::presetRootTag), file);
}

bool PopupDistortionCurveEditor::loadPreset()
{
    const auto file = chooseFile (false);

    if (file == juce::File())
        return false;

    // Stays empty while the file is acceptable. The chain's order matters: the tag can be read
    // only once xml is known not to be null.
    juce::String message;
    const auto xml = OutsideXml::read (file);

    if (xml == nullptr)
        message = "Not a valid XML file";
    else if (! xml->getTagName().equalsIgnoreCase (DistortionCurve::presetRootTag))
        message = "Not a curve-preset XML file";
    else if (auto* pec = xml->getChildByName ("pec"); pec != nullptr && xml->getIntAttribute ("type") == DistortionCurve::custom)
    {
        // A drawn curve the editor and the shaper cannot use stays out.
        if (const auto problem = CurvePresets::findCurveProblem (*pec); problem.isNotEmpty())
            message = "Not a valid curve: " + problem;
    }

    if (message.isNotEmpty())
    {
        EditorResources::uiOf (*this).showAlert (UiServices::AlertKind::warning, "Errors loading curve preset file", message, "OK");
        return false;
    }

    // Reached only after the checks above, so a refused file leaves the curve as it was.
    curve->fromXml (*xml);
    return true;
}

void PopupDistortionCurveEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    closeButton.setBounds (w - juce::jmin (20, w), 0, juce::jmin (20, w), juce::jmin (20, h));

    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (20);

    auto row = area.removeFromTop (24);
    // Placed from the right edge inwards, so they read Reset, Load, Save. At the full 400 pixels
    // the row is 380 wide, three times 60 + 10 goes to the buttons and 170 is left for the type
    // box.
    for (auto* button : {&saveButton, &loadButton, &resetButton})
    {
        button->setBounds (row.removeFromRight (60));
        row.removeFromRight (10);
    }
    typeBox.setBounds (row);
    area.removeFromTop (20);

    // Takes the full area before the slider's 30 pixels are cut off; the two share the space
    // because updateVisibility() shows just one of them.
    customEditor.setBounds (area);
    controlSlider.setBounds (area.removeFromLeft (juce::jmin (30, area.getWidth())));
    tablePlot.setBounds (area);
}
