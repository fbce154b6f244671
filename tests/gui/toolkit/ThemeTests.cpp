// The process-wide theme: one shared record with its numbers and colours,
// typefaces, picture, hearts and look and feel, showing the palettes and the
// scan state of the libraries below it.
#include "gui/toolkit/GuiTheme.h"

#include "ToolkitTestSupport.h"
#include "common/TestFolders.h"
#include "core/UserSettings.h"
#include "gui/toolkit/BasicLookAndFeel.h"
#include "gui/toolkit/EditorResources.h"
#include "hosting/PluginScanState.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 v)
        {
            const auto x = v / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const auto la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}
} // namespace

namespace
{
struct TestCarrier : juce::Component, EditorResources::Carrier
{
    explicit TestCarrier (EditorResources& r)
        : resources (r)
    {
    }
    EditorResources* getCarriedResources() const noexcept override { return &resources; }
    EditorResources& resources;
};
} // namespace

TEST (GuiTheme, OneSharedRecordWhoseLayoutNumbersFitTogether)
{
    juce::SharedResourcePointer<GuiTheme> first, second;
    ASSERT_EQ (&first.get(), &second.get());
    const auto& theme = *first;

    // The default window holds the header, the icon strip, one layer strip
    // at its full height and the footer inside its border.
    EXPECT_LE (theme.headerHeight + theme.iconStripHeight + theme.layerStripHeight + theme.footerHeight + 2 * theme.windowBorder,
               theme.defaultWindowHeight);

    // The sidebar can be dragged within its fractions, the default one lies
    // between them, and the default window's sidebar is one it may have.
    EXPECT_LT (0.0, theme.minSidebarFraction);
    EXPECT_LT (theme.minSidebarFraction, theme.defaultSidebarFraction);
    EXPECT_LT (theme.defaultSidebarFraction, theme.maxSidebarFraction);
    EXPECT_LT (theme.maxSidebarFraction, 1.0);
    EXPECT_GE (theme.sidebarWidth, theme.minSidebarFraction * theme.defaultWindowWidth);
    EXPECT_LE (theme.sidebarWidth, theme.maxSidebarFraction * theme.defaultWindowWidth);

    // Each of a layer strip's three layouts has heights of its own, and a
    // strip at its normal height takes the full one.
    EXPECT_LT (theme.compactStripHeight, theme.mediumStripHeight);
    EXPECT_LE (theme.mediumStripHeight, theme.layerStripHeight);

    // A list row's right edge stays clear of the scroll bar over it.
    EXPECT_GE (theme.listRightInset, theme.scrollBarThickness);
}

TEST (GuiTheme, ColoursThatMustBeToldApartAre)
{
    juce::SharedResourcePointer<GuiTheme> theme;

    // Text reads on the backgrounds it is drawn on, the dim text too.
    for (auto background : {theme->backgroundColour, theme->nearBlackColour, theme->darkTealColour, theme->buttonColour})
    {
        EXPECT_GE (contrast (theme->textColour, background), 7.0) << background.toDisplayString (true);
        EXPECT_GE (contrast (theme->dimTextColour, background), 4.5) << background.toDisplayString (true);
        EXPECT_LT (contrast (theme->dimTextColour, background), contrast (theme->textColour, background));
    }

    // The four kinds of layer have standard colours of one saturation and
    // brightness, told apart by their hue.
    const juce::Colour kinds[] = {theme->midiStandardColour, theme->instStandardColour, theme->auxStandardColour, theme->masterStandardColour};

    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        EXPECT_NEAR (kinds[i].getSaturation(), kinds[0].getSaturation(), 0.02f) << i;
        EXPECT_NEAR (kinds[i].getBrightness(), kinds[0].getBrightness(), 0.02f) << i;

        for (size_t j = i + 1; j < std::size (kinds); ++j)
        {
            const auto distance = std::abs (kinds[i].getHue() - kinds[j].getHue());
            EXPECT_GE (juce::jmin (distance, 1.0f - distance), 0.05f) << i << " and " << j;
        }
    }

    // The key zones' highlights: a held key in the theme's mint; the key
    // under the mouse shows through its translucent highlight.
    EXPECT_EQ (juce::Colour (theme->getKeyDownColour()), theme->mintColour);
    EXPECT_TRUE (juce::Colour (theme->getKeyDownColour()).isOpaque());
    EXPECT_EQ (juce::Colour (theme->getMouseOverColour()), theme->translucentYellowColour);
    EXPECT_FALSE (juce::Colour (theme->getMouseOverColour()).isOpaque());
    EXPECT_FALSE (juce::Colour (theme->getMouseOverColour()).isTransparent());
}

TEST (GuiTheme, TypefacesPictureAndLookAndFeel)
{
    juce::SharedResourcePointer<GuiTheme> theme;

    const std::tuple<const char*, juce::Typeface::Ptr, const char*, const char*> faces[] = {
        {"robotoBlack", theme->robotoBlack, "Roboto", "Black"},
        {"montserratRegular", theme->montserratRegular, "Montserrat", "Regular"},
        {"montserratMedium", theme->montserratMedium, "Montserrat", "Medium"},
        {"montserratBold", theme->montserratBold, "Montserrat", "Bold"},
    };

    for (const auto& [member, face, family, style] : faces)
    {
        ASSERT_NE (face, nullptr) << member;
        EXPECT_EQ (face->getName(), family) << member;
        EXPECT_EQ (face->getStyle(), style) << member;
        EXPECT_GT (juce::Font (face).withHeight (14.0f).getStringWidthFloat ("Plexa"), 10.0f) << member;
    }

    // Bold text is wider than regular text of the same height.
    EXPECT_GT (juce::Font (theme->montserratBold).withHeight (20.0f).getStringWidthFloat ("Layers"),
               juce::Font (theme->montserratRegular).withHeight (20.0f).getStringWidthFloat ("Layers"));

    EXPECT_EQ (theme->smallItalicFont.getHeight(), 13.0f);
    EXPECT_TRUE (theme->smallItalicFont.isItalic());

    ASSERT_TRUE (theme->pictureImage.isValid());
    EXPECT_EQ (theme->pictureImage.getWidth(), 96);
    EXPECT_EQ (theme->pictureImage.getHeight(), 96);

    ASSERT_NE (theme->lookAndFeel, nullptr);
    auto& lookAndFeel = *theme->lookAndFeel;
    const std::pair<int, juce::uint32> colourIds[] = {
        {juce::ResizableWindow::backgroundColourId, 0xff141414},
        {juce::ComboBox::backgroundColourId, 0xff141414},
        {juce::PopupMenu::backgroundColourId, 0xff141414},
        {juce::TextEditor::backgroundColourId, 0xff141414},
        {juce::TextButton::buttonColourId, 0xff1c2d2c},
        {juce::TextButton::buttonOnColourId, 0xff70b4b2},
        {juce::TooltipWindow::backgroundColourId, 0xff708090},
        {juce::TooltipWindow::textColourId, 0xff00ffff},
        {juce::TooltipWindow::outlineColourId, 0xff000000},
    };

    for (const auto& [id, argb] : colourIds)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << juce::String::toHexString (id);
}

TEST (GuiTheme, TheTwoHeartsDifferOnlyInTheirStroke)
{
    juce::SharedResourcePointer<GuiTheme> theme;

    EXPECT_EQ (theme->heartIconStroke, "#333333");
    EXPECT_EQ (theme->heartIconLitStroke, "#A6A6A6");

    const auto plain = getStrokeColours (theme->heartIcon.get());
    const auto lit = getStrokeColours (theme->heartIconLit.get());
    ASSERT_EQ (plain.size(), 1u);
    ASSERT_EQ (lit.size(), 1u);
    EXPECT_EQ (plain[0].getARGB(), 0xff333333u);
    EXPECT_EQ (lit[0].getARGB(), 0xffa6a6a6u);
    EXPECT_EQ (theme->heartIcon->getDrawableBounds(), theme->heartIconLit->getDrawableBounds());
}

TEST (GuiTheme, EachRootsResourcesShowThePalettesOfItsDataFolderAndItsScan)
{
    // Two data folders with two sets of palette files, read by the
    // resources of two roots while the settings name each in turn.
    TemporaryFolder first, second;
    first.write ("Presets/Color Palettes/LayerColors.txt", "Own MIDI #ff010203\n");
    second.write ("Presets/Color Palettes/MasterColors.txt", "Own master #ff0a0b0c\n");
    juce::SharedResourcePointer<UserSettings> settings;
    const auto dataFolderBefore = settings->getDataDirectoryPath();
    ScriptedUiServices ui;

    settings->setDataDirectoryPath (first.getFile().getFullPathName());
    EditorResources firstRoot{*settings, ui};
    settings->setDataDirectoryPath (second.getFile().getFullPathName());
    EditorResources secondRoot{*settings, ui};
    settings->setDataDirectoryPath (dataFolderBefore);

    const auto& a = firstRoot.getTheme();
    const auto& b = secondRoot.getTheme();
    EXPECT_EQ (a.midiPalette[0].colour.getARGB(), 0xff010203u);
    EXPECT_EQ (a.masterPalette[0].colour.getARGB(), 0xff360b30u);
    EXPECT_EQ (b.midiPalette[0].colour.getARGB(), 0xff362b0bu);
    EXPECT_EQ (b.masterPalette.getFirst().colour.getARGB(), 0xff0a0b0cu);
    EXPECT_NE (&a.midiPalette, &b.midiPalette);

    // A change to one root's palettes stays there.
    firstRoot.getTheme().instPalette.getReference (0).colour = juce::Colour (0xff040506);
    EXPECT_NE (b.instPalette[0].colour.getARGB(), 0xff040506u);

    // Both show the one scan of their settings.
    const auto scanState = PluginScanState::shareFor (*settings);
    EXPECT_EQ (&firstRoot.getScanState(), scanState.get());
    EXPECT_EQ (&secondRoot.getScanState(), scanState.get());

    // A component reads the theme of the root whose editor carries it, and
    // outside any the theme of no root with the built-in palettes.
    TestCarrier carrier{firstRoot};
    juce::Component inside, outside;
    carrier.addChildComponent (inside);
    EXPECT_EQ (&GuiTheme::of (inside), &a);
    EXPECT_EQ (EditorResources::find (inside), &firstRoot);
    EXPECT_EQ (&EditorResources::uiOf (inside), &ui);
    EXPECT_EQ (EditorResources::find (outside), nullptr);
    EXPECT_EQ (GuiTheme::of (outside).midiPalette[0].colour.getARGB(), 0xff362b0bu);
    EXPECT_EQ (GuiTheme::of (outside).instPalette.size(), 19);
    carrier.removeChildComponent (&inside);
    EXPECT_NE (&GuiTheme::of (inside), &a);
}
