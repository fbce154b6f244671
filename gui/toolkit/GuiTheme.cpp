/*
 * Fills the theme once, at construction: it binds the palettes, loads the embedded typefaces,
 * hands the named colours to the look and feel and renders two hearts from one SVG. The palette
 * references lead either to the root's set or to the theme's own, and loadColourPalettes loads
 * into that same set, so with a root's palettes the root's own set changes too.
 */
#include "gui/toolkit/GuiTheme.h"

#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/ThemePictures.h"

#include <ToolkitFonts.h>

namespace
{
juce::Typeface::Ptr makeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Overwrites the root element's stroke in place, which the shapes inside inherit, and passes the
// text used back through strokeText.
std::unique_ptr<juce::Drawable> makeIcon (juce::XmlElement& svg, juce::Colour colour, juce::String& strokeText)
{
    strokeText = colourToHashHex (colour);
    svg.setAttribute ("stroke", strokeText);
    return juce::Drawable::createFromSVG (svg);
}
} // namespace

GuiTheme::GuiTheme()
    : GuiTheme (nullptr)
{
}

// Members are initialised in the order the class declares them: ownPalettes has to stay before
// palettes, and palettes before the references taken from it.
GuiTheme::GuiTheme (LayerColourPalettes* rootPalettes)
    : palettes (rootPalettes != nullptr ? *rootPalettes : ownPalettes)
    , layerColourStandards (palettes.layerColourStandards)
    , midiPalette (palettes.midiPalette)
    , instPalette (palettes.instPalette)
    , auxPalette (palettes.auxPalette)
    , masterPalette (palettes.masterPalette)
    , robotoBlack (makeTypeface (ToolkitFonts::RobotoBlack_ttf, ToolkitFonts::RobotoBlack_ttfSize))
    , montserratRegular (makeTypeface (ToolkitFonts::MontserratRegular_ttf, ToolkitFonts::MontserratRegular_ttfSize))
    , montserratMedium (makeTypeface (ToolkitFonts::MontserratMedium_ttf, ToolkitFonts::MontserratMedium_ttfSize))
    , montserratBold (makeTypeface (ToolkitFonts::MontserratBold_ttf, ToolkitFonts::MontserratBold_ttfSize))
{
    pictureImage = ThemePictures::getPicture();

    lookAndFeel = std::make_unique<BasicLookAndFeel>();
    lookAndFeel->setColour (juce::ResizableWindow::backgroundColourId, backgroundColour);
    lookAndFeel->setColour (juce::ComboBox::backgroundColourId, backgroundColour);
    lookAndFeel->setColour (juce::PopupMenu::backgroundColourId, backgroundColour);
    lookAndFeel->setColour (juce::TextEditor::backgroundColourId, backgroundColour);
    lookAndFeel->setColour (juce::TextButton::buttonColourId, buttonColour);
    lookAndFeel->setColour (juce::TextButton::buttonOnColourId, buttonOnColour);
    lookAndFeel->setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xff708090));
    lookAndFeel->setColour (juce::TooltipWindow::textColourId, juce::Colour (0xff00ffff));
    lookAndFeel->setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff000000));

    // The two hearts differ only in their stroke: the light grey darkened.
    if (auto svg = juce::parseXML (Icons::heart()))
    {
        heartIcon = makeIcon (*svg, lightGreyColour.darker (3.25f), heartIconStroke);
        // The same element serves again: the first heart is already built, so replacing the stroke
        // does not touch it.
        heartIconLit = makeIcon (*svg, lightGreyColour.darker (0.3f), heartIconLitStroke);
    }
}

// Defaulted here because the header only forward-declares BasicLookAndFeel, and the unique_ptr
// needs the full type to delete it.
GuiTheme::~GuiTheme() = default;

void GuiTheme::loadColourPalettes (const juce::File& folder)
{
    palettes.loadColourPalettes (folder);
}
