// The process-wide theme: one shared record with its numbers and colours,
// typefaces, picture, hearts and look and feel, showing the palettes and the
// scan state of the libraries below it.
#include "gui/toolkit/GuiTheme.h"

#include "ToolkitTestSupport.h"
#include "common/TestFolders.h"
#include "gui/toolkit/BasicLookAndFeel.h"

#include <gtest/gtest.h>

TEST (GuiTheme, OneSharedRecordWithItsLayoutNumbersAndColours)
{
    juce::SharedResourcePointer<GuiTheme> first, second;
    ASSERT_EQ (&first.get(), &second.get());

    const std::pair<const char*, int> numbers[] = {
        {"gap", first->gap},
        {"windowBorder", first->windowBorder},
        {"defaultWindowWidth", first->defaultWindowWidth},
        {"sidebarWidth", first->sidebarWidth},
        {"defaultWindowHeight", first->defaultWindowHeight},
        {"auxSize1", first->auxSize1},
        {"auxSize2", first->auxSize2},
        {"headerHeight", first->headerHeight},
        {"footerHeight", first->footerHeight},
        {"iconStripHeight", first->iconStripHeight},
        {"auxSize3", first->auxSize3},
        {"auxSize4", first->auxSize4},
        {"sidebarDividerWidth", first->sidebarDividerWidth},
        {"compactStripHeight", first->compactStripHeight},
        {"mediumStripHeight", first->mediumStripHeight},
        {"layerStripHeight", first->layerStripHeight},
        {"auxSize5", first->auxSize5},
        {"scrollBarThickness", first->scrollBarThickness},
        {"listRightInset", first->listRightInset},
    };
    const int expectedNumbers[] = {8, 2, 980, 280, 690, 46, 96, 112, 90, 28, 50, 80, 5, 38, 44, 66, 100, 10, 12};

    for (size_t i = 0; i < std::size (numbers); ++i)
        EXPECT_EQ (numbers[i].second, expectedNumbers[i]) << numbers[i].first;

    EXPECT_EQ (first->minSidebarFraction, 0.1);
    EXPECT_EQ (first->defaultSidebarFraction, 0.22);
    EXPECT_EQ (first->maxSidebarFraction, 0.6);

    // The HSV colours with the ARGB values the conversion gives.
    const std::tuple<const char*, juce::Colour, juce::uint32> colours[] = {
        {"darkBlueGrey", first->darkBlueGreyColour, 0xff323e44},
        {"deepTeal", first->deepTealColour, 0xff061c17},
        {"background", first->backgroundColour, 0xff141414},
        {"darkTeal", first->darkTealColour, 0xff132020},
        {"button", first->buttonColour, 0xff1c2d2c},
        {"slateGrey", first->slateGreyColour, 0xff2f4f4f},
        {"midGrey", first->midGreyColour, 0xff424242},
        {"nearBlack", first->nearBlackColour, 0xff121212},
        {"darkGreenGrey", first->darkGreenGreyColour, 0xff151d1b},
        {"lightGrey", first->lightGreyColour, 0xffd9d9d9},
        {"aqua", first->aquaColour, 0xff59fce0},
        {"midiStandard", first->midiStandardColour, 0xff362b0b},
        {"instStandard", first->instStandardColour, 0xff0b362c},
        {"auxStandard", first->auxStandardColour, 0xff0b3236},
        {"masterStandard", first->masterStandardColour, 0xff360b30},
        {"mint", first->mintColour, 0xff28d897},
        {"translucentYellow", first->translucentYellowColour, 0x80ffff00},
        {"dimText", first->dimTextColour, 0xffa6a6a6},
        {"text", first->textColour, 0xffffffff},
        {"accent", first->accentColour, 0xff29c49f},
        {"buttonOn", first->buttonOnColour, 0xff70b4b2},
        {"coral", first->coralColour, 0xfff0504e},
        {"cyan", first->cyanColour, 0xff00c2cc},
        {"brightGreen", first->brightGreenColour, 0xff00ff1f},
        {"orange", first->orangeColour, 0xffd7830a},
        {"darkRed", first->darkRedColour, 0xff803333},
        {"yellowGreen", first->yellowGreenColour, 0xff74b236},
    };

    for (const auto& [name, colour, argb] : colours)
        EXPECT_EQ (colour.getARGB(), argb) << name;

    // The key zones take two of them as plain ARGB values.
    EXPECT_EQ (first->getKeyDownColour(), 0xff28d897u);
    EXPECT_EQ (first->getMouseOverColour(), 0x80ffff00u);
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

TEST (GuiTheme, ShowsThePalettesAndTheScanStateOfTheLibrariesBelow)
{
    TemporaryFolder folder;
    folder.write ("LayerColors.txt", "Own MIDI #ff010203\n");

    {
        juce::SharedResourcePointer<GuiTheme> theme;
        juce::SharedResourcePointer<LayerColourPalettes> palettes;
        juce::SharedResourcePointer<PluginScanState> scanState;

        EXPECT_EQ (&theme->midiPalette, &palettes->midiPalette);
        EXPECT_EQ (&theme->layerColourStandards, &palettes->layerColourStandards);
        EXPECT_EQ (&*theme->scanState, &*scanState);
        EXPECT_FALSE (theme->scanState->scanning);
        EXPECT_TRUE (theme->scanState->finished);

        // A reload through the theme is what the engine sees, and the
        // reverse.
        theme->loadColourPalettes (folder.getFile());
        EXPECT_EQ (palettes->getStandardColour (LayerColourPalettes::midi).getARGB(), 0xff010203u);
        palettes->masterPalette.getReference (0).colour = juce::Colour (0xff040506);
        EXPECT_EQ (theme->masterPalette[0].colour.getARGB(), 0xff040506u);
    }

    // Released by every holder: the next theme starts from the built-in
    // palettes until palette files are read again.
    juce::SharedResourcePointer<GuiTheme> fresh;
    EXPECT_EQ (fresh->midiPalette[0].colour.getARGB(), 0xff362b0bu);
    EXPECT_EQ (fresh->masterPalette[0].colour.getARGB(), 0xff360b30u);
    EXPECT_EQ (fresh->instPalette.size(), 19);
}
