/*
 * Builds two demonstration panels that show custom widgets in fixed example states. In the first,
 * one curve feeds an in-place editor, a sampled table and a plot button: an edit refills the table
 * and repaints the button, and a click on the button opens a pop-up on the same curve. The second
 * shows lists, headings, links, a slider with a read-out, and a menu built from a tree of names.
 * Constructors set the example values, resized() leaves gaps above the widgets, and paint() draws
 * captions into them. Both destructors undo links between members before those members are
 * destroyed.
 */
#include "gui/gallery/CurveAndListSections.h"

#include "core/FunctionTables.h"
#include "gui/toolkit/MenuPathTree.h"
#include "gui/toolkit/PopupCurveEditor.h"
#include "platform/UiServices.h"

namespace
{
void paintCaption (juce::Graphics& g, const GuiTheme& theme, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (theme.dimTextColour);
    g.setFont (juce::Font (theme.montserratRegular).withHeight (12.0f));
    g.drawText (text, area, juce::Justification::centredLeft, true);
}

// A picture for the link images: the theme's picture on a dark square.
juce::Image linkPicture (const GuiTheme& theme)
{
    // The picture fills the inner 36 by 36 pixels, leaving a border of 6. The full 48 matches the
    // size that resized() gives the links.
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    g.fillAll (theme.darkTealColour);
    g.drawImage (theme.pictureImage, image.getBounds().reduced (6).toFloat());
    return image;
}
} // namespace

//==============================================================================
CurveSection::CurveSection()
    : wideBar (theme->accentColour)
    , tallBar (theme->coralColour)
    , loop (juce::Colour (0xbe2d6876))
    , compoundLoop (juce::Colour (0xbe2d6876))
{
    // A bent triangle with a point added on its falling side.
    curve.setSegments ({{0.0f, 0.4f, 0.0f, 1.0f, 2.0f}, {0.4f, 0.7f, 1.0f, 0.45f, -1.5f}, {0.7f, 1.0f, 0.45f, 0.1f, 0.0f}});
    // The table is a sampled copy and does not follow the curve by itself, so it is filled once
    // here and again after each edit.
    curve.fillTable (table);
    curveEditor.setCurve (&curve);
    curveEditor.markerValue = 0.3f;
    curveEditor.onChange = [this]
    {
        // Refill first, then repaint, so the button is redrawn with the new samples in place.
        curve.fillTable (table);
        plotButton.repaint();
    };

    plotButton.onClick = [this]
    { showCurvePopup(); };

    fillSine (sineTable, 0.5f, 0.5f);
    disabledPlot.setEnabled (false);

    wideBar.setValue (0.6f);
    tallBar.setValue (0.35f);
    loop.setLoop (2.0f, 4);
    loop.setValue (0.4f);
    compoundLoop.setLoop (1.0f, 6);
    compoundLoop.setValue (0.7f);

    // The list type is spelled out because these are pointers to different classes, from which the
    // compiler cannot deduce a common one.
    for (auto* c : std::initializer_list<juce::Component*>{&curveEditor, &plotButton, &sinePlot, &disabledPlot, &wideBar, &tallBar, &loop, &compoundLoop})
        addAndMakeVisible (c);
}

CurveSection::~CurveSection()
{
    // The editor was given the address of a member, so it lets go of the curve while both still
    // exist.
    curveEditor.setCurve (nullptr);
}

void CurveSection::showCurvePopup()
{
    // The pop-up works on the same curve and table as the section itself. Its callback repaints
    // the embedded editor, which shows that curve too.
    PopupCurveEditor::show (&curve, "Velocity curve", "Gallery Curves", &table, &plotButton, 4, 4, nullptr, [this]
                            { curveEditor.repaint(); });
}

void CurveSection::paint (juce::Graphics& g)
{
    // Captions are 14 high and start 16 above their widget: the editor begins at 16, so its
    // caption covers 0 to 14 and leaves a gap of 2.
    paintCaption (g, *theme, "Curve editor", curveEditor.getBounds().withHeight (14).translated (0, -16));
    paintCaption (g, *theme, "Plot button (click)", plotButton.getBounds().withHeight (14).translated (0, -16));
    paintCaption (g, *theme, "Plots", sinePlot.getBounds().withHeight (14).translated (0, -16));
    paintCaption (g, *theme, "Bar graphs and loops", wideBar.getBounds().withHeight (14).translated (0, -16).withWidth (200));
}

void CurveSection::resized()
{
    auto area = getLocalBounds();
    // The 232 is the caption strip of 16 plus the square editor of 216.
    auto top = area.removeFromTop (232);
    top.removeFromTop (16);
    curveEditor.setBounds (top.removeFromLeft (216).removeFromTop (216));
    top.removeFromLeft (16);
    plotButton.setBounds (top.removeFromTop (70).withWidth (120));
    // A gap of 24 holds the "Plots" caption: the button ends at 86 and the plots begin at 110, so
    // the caption runs from 94 to 108.
    top.removeFromTop (24);
    auto plots = top.removeFromTop (60);
    sinePlot.setBounds (plots.removeFromLeft (100));
    plots.removeFromLeft (10);
    disabledPlot.setBounds (plots.removeFromLeft (100));

    area.removeFromTop (20);
    auto bars = area.removeFromTop (100);
    // The tall bar is cut off first and keeps the full height of 100. The stacked bars share what
    // is left of the width and use 84 of the height.
    tallBar.setBounds (bars.removeFromRight (16));
    bars.removeFromRight (12);
    wideBar.setBounds (bars.removeFromTop (16));
    bars.removeFromTop (12);
    loop.setBounds (bars.removeFromTop (22));
    bars.removeFromTop (12);
    compoundLoop.setBounds (bars.removeFromTop (22));
}

//==============================================================================
ListAndLabelSection::ListAndLabelSection()
    : centredHeading ("Pattern", 0, theme->dimTextColour, theme->dimTextColour)
    , leftHeading ("Rhythm", 30, theme->dimTextColour, theme->dimTextColour)
    , rightHeading ("Loop", -24, theme->dimTextColour, theme->dimTextColour)
    , fileLink (theme->cyanColour, theme->orangeColour)
    , webLink (theme->cyanColour, theme->orangeColour)
    , levelSlider (&level, {}, "Level", "dB")
{
    for (auto* list : {&categoryList, &tagList, &authorList})
        listStack.addList (list);

    categoryList.isOpen = true;
    categoryList.listBox.selectRow (1);
    // The last argument asks the list not to clear the earlier selection, so that row 1 can stay
    // selected beside row 3.
    categoryList.listBox.selectRow (3, false, false);
    tagList.listBox.selectRow (0);
    addAndMakeVisible (listStack);

    pathMenuButton.setButtonText ("Parameter menu");
    pathMenuButton.onClick = [this]
    { showPathMenu(); };

    const auto picture = linkPicture (*theme);
    fileLink.setImage (picture);
    // One link holds a file URL and the other a web address, so both kinds are on show.
    fileLink.setUrl (juce::URL (juce::File ("/docs/Manual.pdf")));
    webLink.setImage (picture);
    webLink.setUrl (juce::URL ("https://example.org/patch"));

    level.setLabel ("dB");
    // The value is set in normalised form, so -6 is converted first.
    level.setValue (level.normalise (-6.0f), false);
    levelSlider.addChangeListener (&valueDisplay);
    // The read-out as it shows while the slider is dragged.
    valueDisplay.setText (levelSlider.getValueText(), juce::dontSendNotification);
    valueDisplay.setColour (juce::Label::textColourId, theme->textColour);

    for (auto* c : std::initializer_list<juce::Component*>{&pathMenuButton, &chosenPath, &centredHeading, &leftHeading, &rightHeading, &linkLabel, &fileLink, &webLink, &levelSlider, &valueDisplay})
        addAndMakeVisible (c);
}

ListAndLabelSection::~ListAndLabelSection()
{
    // The read-out was registered by address and is taken off the slider while both are alive.
    levelSlider.removeChangeListener (&valueDisplay);
}

void ListAndLabelSection::showPathMenu()
{
    // A small tree of the shape the engine builds.
    auto root = std::make_unique<NamePathTree> ("root");
    // addLeaf() returns the new child, which is how the deeper levels are attached below it.
    auto& inst = root->addLeaf ("inst");
    auto& piano = inst.addLeaf ("1: Piano");
    piano.addLeaf ("Volume");
    piano.addLeaf ("Pan");
    auto& plugin = piano.addLeaf ("plugin: Synth");
    plugin.addLeaf ("Cutoff");
    plugin.addLeaf ("'Mix:Wet'");
    root->addLeaf ("variation");
    // The tree takes over the root, so nodes can no longer be added through that pointer.
    MenuPathTree tree (std::move (root));

    juce::PopupMenu menu;
    tree.addToPopupMenu (menu);
    const auto itemId = EditorResources::uiOf (*this).showMenu (menu);

    // An id of zero or less means that no item was chosen; the previous text stays.
    if (itemId <= 0)
        return;

    juce::StringArray paths;
    tree.getAllPaths (paths);
    // Item ids count from 1 and the path list from 0, so item 3 reads paths[2]. The same reduced
    // number goes to getPathForItemId(), and both results are shown side by side for comparison.
    chosenPath.setText (paths[itemId - 1] + "  |  " + tree.getPathForItemId (itemId - 1));
}

void ListAndLabelSection::paint (juce::Graphics& g)
{
    paintCaption (g, *theme, "String lists", listStack.getBounds().withHeight (14).translated (0, -16));
    paintCaption (g, *theme, "Links", linkLabel.getBounds().withHeight (14).translated (0, -16));
}

void ListAndLabelSection::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (16);
    // The stack follows the section's height but stops at 260.
    listStack.setBounds (area.removeFromLeft (200).withHeight (juce::jmin (area.getHeight(), 260)));
    area.removeFromLeft (16);

    pathMenuButton.setBounds (area.removeFromTop (24).withWidth (130));
    area.removeFromTop (6);
    chosenPath.setBounds (area.removeFromTop (22));
    area.removeFromTop (10);

    for (auto* heading : {&centredHeading, &leftHeading, &rightHeading})
        heading->setBounds (area.removeFromTop (20));

    // Room for the "Links" caption: the headings end at 138 and the label starts at 164, so the
    // caption covers 148 to 162.
    area.removeFromTop (26);
    linkLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (6);
    auto images = area.removeFromTop (48);
    fileLink.setBounds (images.removeFromLeft (48));
    images.removeFromLeft (12);
    webLink.setBounds (images.removeFromLeft (48));
    area.removeFromTop (14);
    levelSlider.setBounds (area.removeFromTop (16));
    valueDisplay.setBounds (area.removeFromTop (22));
}
