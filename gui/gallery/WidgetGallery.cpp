/*
 * Builds a single window content that shows the theme's colours, palettes, typefaces and images
 * beside working samples of the toolkit's widgets. The constructor creates the widgets and sets
 * the size last; that runs resized(), which divides the window into three columns, stores a
 * rectangle for each section and places the children. paint() then reads those rectangles to draw
 * the panels, titles and theme samples underneath the children. Several widgets are found by their
 * index in an array, so the order of creation, the labels and the layout depend on each other.
 */
#include "gui/gallery/WidgetGallery.h"

#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Icons.h"

namespace
{
// The title height is used both where titles are drawn and where section contents begin, so that
// contents stay below their title.
constexpr int margin = 12, sectionTitleHeight = 22;

// Pairs a label with a pointer to a member of the theme, not with a colour, so the table can be
// constant and the colour is read from the current theme when painting.
struct ThemeColour
{
    const char* name;
    const juce::Colour GuiTheme::*member;
};

// Drawn in this order, 14 to a row. The 27 entries need two rows, which is the height resized()
// reserves for them; from the 29th entry on a third row would be needed.
const ThemeColour themeColours[] = {
    {"darkBlueGrey", &GuiTheme::darkBlueGreyColour},
    {"deepTeal", &GuiTheme::deepTealColour},
    {"background", &GuiTheme::backgroundColour},
    {"darkTeal", &GuiTheme::darkTealColour},
    {"button", &GuiTheme::buttonColour},
    {"slateGrey", &GuiTheme::slateGreyColour},
    {"midGrey", &GuiTheme::midGreyColour},
    {"nearBlack", &GuiTheme::nearBlackColour},
    {"darkGreenGrey", &GuiTheme::darkGreenGreyColour},
    {"lightGrey", &GuiTheme::lightGreyColour},
    {"aqua", &GuiTheme::aquaColour},
    {"midiStandard", &GuiTheme::midiStandardColour},
    {"instStandard", &GuiTheme::instStandardColour},
    {"auxStandard", &GuiTheme::auxStandardColour},
    {"masterStandard", &GuiTheme::masterStandardColour},
    {"mint", &GuiTheme::mintColour},
    {"translucentYellow", &GuiTheme::translucentYellowColour},
    {"dimText", &GuiTheme::dimTextColour},
    {"text", &GuiTheme::textColour},
    {"accent", &GuiTheme::accentColour},
    {"buttonOn", &GuiTheme::buttonOnColour},
    {"coral", &GuiTheme::coralColour},
    {"cyan", &GuiTheme::cyanColour},
    {"brightGreen", &GuiTheme::brightGreenColour},
    {"orange", &GuiTheme::orangeColour},
    {"darkRed", &GuiTheme::darkRedColour},
    {"yellowGreen", &GuiTheme::yellowGreenColour},
};
} // namespace

// Later steps rely on the order in which widgets are added to their arrays, because the code below
// and resized() pick them by index.
WidgetGallery::WidgetGallery()
    : expandButton (theme->lightGreyColour)
    , flashingButton (Icons::learnPlus(), theme->lightGreyColour, theme->aquaColour)
    , addButton ("Add", Icons::plusCircle(), theme->dimTextColour, 14, 14, 6, 1, -1)
    , chevronButton ("Browse", Icons::chevronDown(), theme->accentColour, 14, 14, 0, 1, -1)
{
    // Child components without a look-and-feel of their own inherit this one. The theme keeps the
    // object, so the destructor has to detach it again.
    setLookAndFeel (theme->lookAndFeel.get());

    for (const auto& icon : Icons::getCatalogue())
    {
        auto* button = iconButtons.add (new IconButton (icon.svg, theme->lightGreyColour));
        button->setTooltip (icon.name);
        iconNames.add (icon.name);
        addAndMakeVisible (button);
    }

    expandButton.setClickingTogglesState (true);
    expandButton.setTooltip ("Expand/collapse");
    addAndMakeVisible (expandButton);
    flashingButton.setTooltip ("Learn (flashing)");
    flashingButton.setFlashing (true);
    addAndMakeVisible (flashingButton);

    // The position decides the state set below and the size given in resized(): index 1 is
    // switched on, 2 disabled, 3 rounded, and 4 is laid out only 7 pixels high.
    const char* const buttonTexts[] = {"Simple", "On", "Disabled", "Rounded", "7 px"};

    for (auto* text : buttonTexts)
    {
        auto* button = simpleButtons.add (new SimpleButton());
        button->setButtonText (text);
        addAndMakeVisible (button);
    }

    // Shows the lit state without sending a click to any listener.
    simpleButtons[1]->setToggleState (true, juce::dontSendNotification);
    simpleButtons[2]->setEnabled (false);
    simpleButtons[3]->cornerSize = 6.0f;
    simpleButtons[3]->outlineColour = theme->accentColour;
    addAndMakeVisible (addButton);
    addAndMakeVisible (chevronButton);

    // Knobs: plain, bipolar and disabled, then the labelled kinds.
    knobs.add (new BasicKnob (0.0f, 1.0f, {}, 2))->setValue (0.3);
    knobs.add (new BasicKnob (-1.0f, 1.0f, {}, 2))->setValue (0.5);
    knobs.add (new BasicKnob (0.0f, 1.0f, {}, 2))->setValue (0.7);
    knobs[2]->setEnabled (false);

    // Only the plain knobs become direct children. Those added from here on are each passed to a
    // labelled knob instead.
    for (int i = 0; i < 3; ++i)
        addAndMakeVisible (knobs[i]);

    auto* frequency = knobs.add (new BasicKnob (20.0f, 20000.0f, "Hz", 1));
    // Puts 1000 Hz at the middle of the knob's travel. The 440 Hz set next then sits a little
    // below half-way; on a linear scale it would be only about 2 percent up from the lower end.
    frequency->setSkewFactorFromMidPoint (1000.0);
    frequency->setValue (440.0);
    auto* delay = new DelayTimeKnob (2.0);
    knobs.add (delay)->setValue (0.25);
    // Kept in a variable of its own class because synced is set on it before it goes into the
    // array of basic knobs.
    auto* syncedDelay = new DelayTimeKnob (2.0);
    syncedDelay->synced = true;
    knobs.add (syncedDelay)->setValue (12.0 / 19.0);
    knobs.add (new DecibelKnob (-12.0f, 12.0f, -100.0f))->setValue (3.5);
    auto* rate = new SyncedLfoRateKnob (30.0);
    rate->syncMode = 1;
    knobs.add (rate)->setValue (0.8);

    // Must follow the order in which the knobs were added after the three plain ones: "Frequency"
    // belongs to knobs[3] and "Rate" to knobs[7]. A knob inserted further up would shift every
    // name.
    const char* const knobNames[] = {"Frequency", "Delay", "Synced", "Gain", "Rate"};

    for (int i = 0; i < 5; ++i)
    {
        auto* labeled = labeledKnobs.add (new LabeledKnob (knobNames[i], knobs[3 + i], 0));
        addAndMakeVisible (labeled);
    }

    // Index 1 is the "Delay" knob, so its value text is shown beside others that show their names.
    labeledKnobs[1]->showValueText();

    // One knob with a controller assigned and one waiting to learn, so that both MIDI states are
    // visible at once.
    assignedMidiKnob.setValue (0.6);
    assignedMidiKnob.setMidiCc (74);
    assignedMidiKnob.linked = true;
    learningMidiKnob.setValue (0.2);
    learningMidiKnob.setLearning (true);
    addAndMakeVisible (assignedMidiKnob);
    addAndMakeVisible (learningMidiKnob);

    // The six horizontal sliders come first because resized() stacks indices 0 to 5 and stands all
    // later ones side by side. The ranges cover zero at the left end, inside the range and beyond
    // its right end.
    addSlider (juce::Slider::LinearHorizontal, 0.0, 1.0, 0.6);
    addSlider (juce::Slider::LinearHorizontal, -10.0, 10.0, -3.0);
    addSlider (juce::Slider::LinearHorizontal, -1.0, -0.2, -0.6);
    addSlider (juce::Slider::TwoValueHorizontal, -10.0, 10.0, -5.0, 7.0);
    addSlider (juce::Slider::TwoValueHorizontal, -10.0, 10.0, 2.0, 8.0);
    addSlider (juce::Slider::LinearHorizontal, -10.0, 10.0, 4.0);
    // Refers to the slider added just before, so it must stay directly after that call.
    sliders.getLast()->setEnabled (false);
    addSlider (juce::Slider::LinearVertical, -10.0, 10.0, 4.0);
    addSlider (juce::Slider::LinearVertical, 0.0, 1.0, 0.3);
    addSlider (juce::Slider::TwoValueVertical, -10.0, 10.0, -6.0, 3.0);

    // Two scroll bars over the same long content: one high enough for the
    // 48-pixel minimum thumb, one below 100 pixels with the 6-pixel one.
    scrollContent.setSize (10, 4000);
    // Passing false leaves the content with this class, since it is a member; the viewport must
    // not delete it.
    tallViewport.setViewedComponent (&scrollContent, false);
    tallViewport.setScrollBarThickness (theme->scrollBarThickness);
    // A component can have only one parent, so the second viewport gets a content of its own,
    // equally long, and deletes it itself because of the true.
    shortViewport.setViewedComponent (new juce::Component(), true);
    shortViewport.getViewedComponent()->setSize (10, 4000);
    shortViewport.setScrollBarThickness (theme->scrollBarThickness);
    addAndMakeVisible (tallViewport);
    addAndMakeVisible (shortViewport);

    callOutButton.setButtonText ("Call-out box");
    callOutButton.onClick = [this]
    { showCallOutBox(); };
    addAndMakeVisible (callOutButton);

    // These sections draw and lay out their own contents; here they only need to become children
    // and to get bounds in resized().
    addAndMakeVisible (meterSection);
    addAndMakeVisible (parameterControlSection);
    addAndMakeVisible (valueBoxSection);
    addAndMakeVisible (curveSection);
    addAndMakeVisible (listAndLabelSection);

    // Must come last: setting the size calls resized() at once, and that uses fixed indices into
    // the button, knob and slider arrays, which have to be filled by then.
    setSize (width, height);
}

// Returns at once; the box takes over the content and deletes itself when dismissed. Because this
// component is its parent, the button's bounds are already in the right coordinates, and the box
// is included in a snapshot of the window.
void WidgetGallery::showCallOutBox()
{
    auto content = std::make_unique<juce::Label> (juce::String(), "A call-out box");
    content->setColour (juce::Label::textColourId, theme->textColour);
    content->setJustificationType (juce::Justification::centred);
    // The box is sized around its content, so the content needs its size before the launch.
    content->setSize (160, 40);
    juce::CallOutBox::launchAsynchronously (std::move (content), callOutButton.getBounds(), this);
}

// Forwards to the section that owns the note box, so callers need not know where the popup comes
// from.
void WidgetGallery::showPopupEditor()
{
    valueBoxSection.showValueEditor();
}

WidgetGallery::~WidgetGallery()
{
    // Done while the theme is still alive, so that the component never refers to a look-and-feel
    // that has been deleted.
    setLookAndFeel (nullptr);
}

// Two-value styles take value as the lower thumb and maxValue as the upper one; other styles
// ignore maxValue.
void WidgetGallery::addSlider (juce::Slider::SliderStyle style, double minimum, double maximum, double value, double maxValue)
{
    auto* slider = sliders.add (new juce::Slider (style, juce::Slider::NoTextBox));
    // The range has to come before the value, because a slider clamps values to its range. In the
    // default range of 0 to 10, a value of -3 would end up as 0.
    slider->setRange (minimum, maximum);

    // A two-value slider has no single current value, so it needs the call that sets both thumbs
    // together.
    if (style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical)
    {
        slider->setMinAndMaxValues (value, maxValue, juce::dontSendNotification);
    }
    else
    {
        slider->setValue (value, juce::dontSendNotification);
    }

    addAndMakeVisible (slider);
}

// Draws the panel behind a section and its title. It leaves its own colour and font set on g, so
// drawing that follows must choose both again.
void WidgetGallery::paintSection (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area) const
{
    g.setColour (theme->darkGreenGreyColour);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (theme->accentColour);
    g.setFont (juce::Font (theme->montserratBold).withHeight (15.0f));
    g.drawText (title, area.reduced (8, 0).removeFromTop (sectionTitleHeight), juce::Justification::centredLeft);
}

void WidgetGallery::paint (juce::Graphics& g)
{
    g.fillAll (theme->backgroundColour);

    // All panels are painted before any contents, since a panel is filled and would cover what was
    // drawn in its area earlier.
    paintSection (g, "Colours", coloursArea);
    paintSection (g, "Layer palettes", palettesArea);
    paintSection (g, "Typefaces", typefacesArea);
    paintSection (g, "Picture and hearts", pictureArea);
    paintSection (g, "Icon buttons", iconsArea);
    paintSection (g, "Buttons", buttonsArea);
    paintSection (g, "Knobs", knobsArea);
    paintSection (g, "Sliders", slidersArea);
    paintSection (g, "Scroll bars and call-out box", scrollArea);
    paintSection (g, "Meters and lamps", meterArea);
    paintSection (g, "Parameter sliders, knobs and MIDI bars", parameterControlArea);
    paintSection (g, "Value boxes and popup editors", valueBoxArea);
    paintSection (g, "Curves, plots and bar graphs", curveArea);
    paintSection (g, "String lists, path menus, labels and links", listArea);

    // The theme's colours, 14 to a row.
    auto swatches = coloursArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    const auto swatchSize = 30;

    // The remainder gives the column and the quotient the row: entry 15 lands in column 1 of row
    // 1, which is 34 pixels right of and below the first swatch.
    for (int i = 0; i < (int) std::size (themeColours); ++i)
    {
        const juce::Rectangle<int> swatch (swatches.getX() + (i % 14) * (swatchSize + 4), swatches.getY() + (i / 14) * (swatchSize + 4), swatchSize, swatchSize);
        // Applies the table's member pointer to the theme in use.
        g.setColour ((*theme).*(themeColours[i].member));
        g.fillRect (swatch);
        g.setColour (theme->midGreyColour);
        g.drawRect (swatch);
    }

    // Each palette as a row of its entries, standard colour first.
    auto rows = palettesArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    // Matched by index with the names below, and the loop runs to 5: a new palette needs an entry
    // in both arrays, a higher count and another 22 pixels in resized().
    const ColourPalette* palettes[] = {&theme->layerColourStandards, &theme->midiPalette, &theme->instPalette, &theme->auxPalette, &theme->masterPalette};
    const char* const paletteNames[] = {"Standards", "MIDI", "INST", "AUX", "Master"};

    for (int p = 0; p < 5; ++p)
    {
        auto row = rows.removeFromTop (22);
        g.setColour (theme->dimTextColour);
        g.setFont (juce::Font (theme->montserratRegular).withHeight (13.0f));
        g.drawText (paletteNames[p], row.removeFromLeft (70), juce::Justification::centredLeft);

        // Each entry cuts 22 pixels off the row and fills 18 of them. Once the row is used up the
        // rectangles have no width, so entries beyond its end are not drawn.
        for (const auto& entry : *palettes[p])
        {
            g.setColour (entry.colour);
            g.fillRect (row.removeFromLeft (22).reduced (2));
        }
    }

    // The four typefaces and the small italic font.
    auto lines = typefacesArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    const std::pair<juce::Typeface::Ptr, const char*> faces[] = {{theme->robotoBlack, "Roboto Black 0123"},
                                                                 {theme->montserratRegular, "Montserrat Regular 0123"},
                                                                 {theme->montserratMedium, "Montserrat Medium 0123"},
                                                                 {theme->montserratBold, "Montserrat Bold 0123"}};
    g.setColour (theme->textColour);

    // Four lines of 24 pixels and the italic line of 20 make 116, which fits the 5 * 24 = 120
    // reserved in resized().
    for (const auto& face : faces)
    {
        g.setFont (juce::Font (face.first).withHeight (18.0f));
        g.drawText (face.second, lines.removeFromTop (24), juce::Justification::centredLeft);
    }

    g.setFont (theme->smallItalicFont);
    g.setColour (theme->dimTextColour);
    g.drawText ("Small italic 13 px", lines.removeFromTop (20), juce::Justification::centredLeft);

    auto pictures = pictureArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    // Drawn at its own size, without scaling. The hearts have fixed offsets from the same corner,
    // so they do not move with the picture's width.
    g.drawImageAt (theme->pictureImage, pictures.getX(), pictures.getY());

    // The hearts are shown as a pair or not at all, so one missing drawable leaves out both.
    if (theme->heartIcon != nullptr && theme->heartIconLit != nullptr)
    {
        theme->heartIcon->drawWithin (g, juce::Rectangle<float> (pictures.getX() + 110.0f, (float) pictures.getY() + 10.0f, 32.0f, 32.0f), juce::RectanglePlacement::centred, 1.0f);
        theme->heartIconLit->drawWithin (g, juce::Rectangle<float> (pictures.getX() + 150.0f, (float) pictures.getY() + 10.0f, 32.0f, 32.0f), juce::RectanglePlacement::centred, 1.0f);
    }
}

// Each removeFrom call cuts a strip off the rectangle it is called on, so the order of these lines
// is the layout. The last section of each column takes whatever height is left, and so absorbs a
// change of the window's height or of a section above it.
void WidgetGallery::resized()
{
    auto area = getLocalBounds().reduced (margin);
    // The right-most column on screen. It is taken off before the left one, so the column called
    // right below is the middle one, with the width that remains.
    auto third = area.removeFromRight (460);
    area.removeFromRight (margin);
    curveArea = third.removeFromTop (400);
    third.removeFromTop (margin);
    listArea = third;
    auto left = area.removeFromLeft (560);
    area.removeFromLeft (margin);
    auto right = area;

    // The heights follow one pattern: the title, 16 for the inset of 8 at top and bottom, then the
    // contents. Here that is 22 + 16 + 68 = 106, which leaves exactly two swatch rows of 34.
    coloursArea = left.removeFromTop (sectionTitleHeight + 16 + 2 * 34);
    left.removeFromTop (margin);
    palettesArea = left.removeFromTop (sectionTitleHeight + 16 + 5 * 22);
    left.removeFromTop (margin);
    auto typeAndPicture = left.removeFromTop (sectionTitleHeight + 16 + 5 * 24);
    typefacesArea = typeAndPicture.removeFromLeft (330);
    typeAndPicture.removeFromLeft (margin);
    pictureArea = typeAndPicture;
    left.removeFromTop (margin);
    slidersArea = left.removeFromTop (300);
    left.removeFromTop (margin);
    parameterControlArea = left;

    // Three rows of 16 places hold 48 buttons. Two go to the expand and flashing buttons, so the
    // catalogue can grow to 46 icons before a fourth row is needed.
    iconsArea = right.removeFromTop (sectionTitleHeight + 16 + 3 * 34);
    right.removeFromTop (margin);
    buttonsArea = right.removeFromTop (sectionTitleHeight + 16 + 2 * 30);
    right.removeFromTop (margin);
    knobsArea = right.removeFromTop (sectionTitleHeight + 16 + 190);
    right.removeFromTop (margin);
    scrollArea = right.removeFromTop (140);
    right.removeFromTop (margin);
    // Four rows of 22, the row height that the meter section uses for itself; the two numbers have
    // to agree.
    meterArea = right.removeFromTop (sectionTitleHeight + 16 + 4 * 22);
    right.removeFromTop (margin);
    valueBoxArea = right;

    // Each section gets the area inside the inset and below the title, so it can lay itself out
    // from its own origin. The first pair is written with its full type so that the others in the
    // list can be given as plain braces.
    for (auto [section, sectionArea] : {std::pair<juce::Component*, juce::Rectangle<int>>{&meterSection, meterArea}, {&parameterControlSection, parameterControlArea}, {&valueBoxSection, valueBoxArea}, {&curveSection, curveArea}, {&listAndLabelSection, listArea}})
        section->setBounds (sectionArea.reduced (8).withTrimmedTop (sectionTitleHeight));

    // Icon buttons, 16 to a row at 28 x 28, then the two special ones.
    auto icons = iconsArea.reduced (8).withTrimmedTop (sectionTitleHeight);

    for (int i = 0; i < iconButtons.size(); ++i)
        iconButtons[i]->setBounds (icons.getX() + (i % 16) * 34, icons.getY() + (i / 16) * 34, 28, 28);

    // The special buttons continue the same grid, and each works out its own row. With 15 icons
    // the first would end row 0 and the second would start row 1.
    const auto next = iconButtons.size();
    expandButton.setBounds (icons.getX() + (next % 16) * 34, icons.getY() + (next / 16) * 34, 28, 28);
    flashingButton.setBounds (icons.getX() + ((next + 1) % 16) * 34, icons.getY() + ((next + 1) / 16) * 34, 28, 28);

    auto buttons = buttonsArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    auto firstRow = buttons.removeFromTop (26);

    for (int i = 0; i < 4; ++i)
        simpleButtons[i]->setBounds (firstRow.removeFromLeft (90).withTrimmedRight (8));

    // The last button gets a height of 7, the size its text announces.
    simpleButtons[4]->setBounds (firstRow.removeFromLeft (60).withHeight (7).withTrimmedRight (8));
    buttons.removeFromTop (6);
    auto secondRow = buttons.removeFromTop (24);
    addButton.setBounds (secondRow.removeFromLeft (100).withTrimmedRight (8));
    chevronButton.setBounds (secondRow.removeFromLeft (100).withTrimmedRight (8));

    auto knobRows = knobsArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    auto firstKnobs = knobRows.removeFromTop (90);

    // These share the row with the two MIDI knobs: cells are 90 wide for all five, but the knobs
    // in them are 70 and 60 pixels across.
    for (int i = 0; i < 3; ++i)
        knobs[i]->setBounds (firstKnobs.removeFromLeft (90).withSizeKeepingCentre (70, 70));

    assignedMidiKnob.setBounds (firstKnobs.removeFromLeft (90).withSizeKeepingCentre (60, 60));
    learningMidiKnob.setBounds (firstKnobs.removeFromLeft (90).withSizeKeepingCentre (60, 60));
    knobRows.removeFromTop (8);
    auto labeledRow = knobRows.removeFromTop (84);

    for (auto* labeled : labeledKnobs)
        labeled->setBounds (labeledRow.removeFromLeft (100).withSizeKeepingCentre (72, 84));

    auto sliderArea = slidersArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    // Cut off first, so that the horizontal sliders share only the remaining width. The three
    // vertical ones use 3 * 36 = 108 of the 120 pixels.
    auto verticals = sliderArea.removeFromRight (120);

    for (int i = 0; i < 6; ++i)
        sliders[i]->setBounds (sliderArea.removeFromTop (28).withTrimmedRight (12));

    for (int i = 6; i < sliders.size(); ++i)
        sliders[i]->setBounds (verticals.removeFromLeft (36));

    auto scrolls = scrollArea.reduced (8).withTrimmedTop (sectionTitleHeight);
    // The section's 140 pixels leave 140 - 16 - 22 = 102 here, just above the 100 at which the
    // larger minimum thumb applies, while the second viewport has 90. Lowering the section by more
    // than 2 pixels would make both show the small thumb.
    tallViewport.setBounds (scrolls.removeFromLeft (40).withHeight (juce::jmin (scrolls.getHeight(), 160)));
    scrolls.removeFromLeft (20);
    shortViewport.setBounds (scrolls.removeFromLeft (40).withHeight (90));
    scrolls.removeFromLeft (20);
    callOutButton.setBounds (scrolls.removeFromTop (26).removeFromLeft (110));
}
