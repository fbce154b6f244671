#pragma once

#include "core/ColourPalettes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class BasicLookAndFeel;

// The record of GUI constants the editors, panels and widgets of one program
// root share: layout numbers, named colours, the layer palettes, four
// embedded typefaces, a picture, two heart icons and the program's look and
// feel. Each root's EditorResources owns one; a component reads the theme of
// the editor it is shown in with GuiTheme::of (or a ThemeRef member).
//
// The layer palettes are the root's: read from the palette files of its data
// folder, so two roots with two data folders show two sets of colours.
//
// Read on the message thread only. Apart from the palettes nothing changes
// after construction.
class GuiTheme
{
public:
    // With palettes of its own (the theme of no root, the gallery's).
    GuiTheme();
    // With the palettes of its root's engines, which outlive the theme.
    explicit GuiTheme (LayerColourPalettes* rootPalettes);
    ~GuiTheme();

    // Loads the palette files of folder into this theme's palettes
    // (LayerColourPalettes::loadColourPalettes).
    void loadColourPalettes (const juce::File& folder);

    // The theme of the editor component is shown in (its EditorResources);
    // outside any editor (a widget alone in a test, a popup), a theme of no
    // root with the built-in palettes, which nothing ever changes.
    static const GuiTheme& of (const juce::Component& component) noexcept;
    // The same for a component that may be missing (null: the theme of no
    // root).
    static const GuiTheme& of (const juce::Component* component) noexcept;

    // Hands the key-zone highlight colours to whoever keeps key zones (the
    // engine's key-zone set takes them as plain ARGB values).
    juce::uint32 getKeyDownColour() const noexcept { return mintColour.getARGB(); }
    juce::uint32 getMouseOverColour() const noexcept { return translucentYellowColour.getARGB(); }

    //==========================================================================
    // Layout numbers, in pixels.
    const int gap = 8;
    const int windowBorder = 2;
    const int defaultWindowWidth = 980;
    const int sidebarWidth = 280;
    const int defaultWindowHeight = 690;
    const int auxSize1 = 46;
    const int auxSize2 = 96;
    const int headerHeight = 112;
    const int footerHeight = 90;
    const int iconStripHeight = 28;
    const int auxSize3 = 50;
    const int auxSize4 = 80;
    const int sidebarDividerWidth = 5;
    const double minSidebarFraction = 0.1;
    const double defaultSidebarFraction = 0.22;
    const double maxSidebarFraction = 0.6;
    // However the browser was dragged, the main area and the browser keep
    // at least these widths while the window has room for both (at the
    // smallest window, 900 px wide, every control of either stays readable).
    const int minMainAreaWidth = 680;
    const int minSidebarWidth = 190;
    // Layer strips lower than compactStripHeight use their smallest layout,
    // lower than mediumStripHeight their middle one.
    const int compactStripHeight = 38;
    const int mediumStripHeight = 44;
    const int layerStripHeight = 66;
    const int auxSize5 = 100;
    const int scrollBarThickness = 10;
    // Kept free at the right edge of list rows, under the scroll bar.
    const int listRightInset = 12;

    static constexpr int pictureSize = 96;
    juce::Image pictureImage;

    //==========================================================================
    // Colours.
    const juce::Colour darkBlueGreyColour{0xff323e44};
    const juce::Colour deepTealColour{0.461f, 0.79f, 0.11f, 1.0f};
    const juce::Colour backgroundColour{0xff141414};
    const juce::Colour darkTealColour{0xff132020};
    const juce::Colour buttonColour{0xff1c2d2c};
    const juce::Colour slateGreyColour{0xff2f4f4f};
    const juce::Colour midGreyColour{0.0f, 0.0f, 0.26f, 1.0f};
    const juce::Colour nearBlackColour{0.0f, 0.0f, 0.07f, 1.0f};
    const juce::Colour darkGreenGreyColour{0xff151d1b};
    const juce::Colour lightGreyColour{0.0f, 0.0f, 0.85f, 1.0f};
    const juce::Colour aquaColour{0xff59fce0};
    const juce::Colour midiStandardColour{0.125f, 0.79f, 0.21f, 1.0f};
    const juce::Colour instStandardColour{0.461f, 0.79f, 0.21f, 1.0f};
    const juce::Colour auxStandardColour{0.514f, 0.79f, 0.21f, 1.0f};
    const juce::Colour masterStandardColour{0.855f, 0.79f, 0.21f, 1.0f};
    const juce::Colour mintColour{0xff28d897};
    const juce::Colour translucentYellowColour{0x80ffff00};
    const juce::Colour dimTextColour{0.0f, 0.0f, 0.65f, 1.0f};
    const juce::Colour textColour{0xffffffff};
    const juce::Colour accentColour{0xff29c49f};
    const juce::Colour buttonOnColour{0xff70b4b2};
    const juce::Colour coralColour{0xfff0504e};
    const juce::Colour cyanColour{0xff00c2cc};
    const juce::Colour brightGreenColour{0xff00ff1f};
    const juce::Colour orangeColour{0xffd7830a};
    const juce::Colour darkRedColour{0.0f, 0.6f, 0.5f, 1.0f};
    const juce::Colour yellowGreenColour{0.25f, 0.7f, 0.7f, 1.0f};

    //==========================================================================
    // The layer palettes of the theme's root: those its engines colour new
    // layers from, or the theme's own.
    LayerColourPalettes ownPalettes;
    LayerColourPalettes& palettes;
    ColourPalette& layerColourStandards;
    ColourPalette& midiPalette;
    ColourPalette& instPalette;
    ColourPalette& auxPalette;
    ColourPalette& masterPalette;

    //==========================================================================
    juce::Typeface::Ptr robotoBlack;
    juce::Typeface::Ptr montserratRegular;
    juce::Typeface::Ptr montserratMedium;
    juce::Typeface::Ptr montserratBold;

    // Three fonts at the framework's default, then a 13 px italic one.
    std::array<juce::Font, 3> defaultFonts;
    juce::Font smallItalicFont{13.0f, juce::Font::italic};

    // The heart of a preset row that is not a favourite, and of one that is.
    std::unique_ptr<juce::Drawable> heartIcon;
    std::unique_ptr<juce::Drawable> heartIconLit;
    // The stroke texts they were made with.
    juce::String heartIconStroke, heartIconLitStroke;

    // Installed by the components that use the program's look.
    std::unique_ptr<BasicLookAndFeel> lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuiTheme)
};
