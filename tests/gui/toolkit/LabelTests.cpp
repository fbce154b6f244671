// Labels and links: link labels and link images opening through the UI
// services (browser, owner's callbacks, the settings' choice and Alt),
// headings with rules, outlined text and the parameter value read-out that
// follows the mouse.
#include "gui/toolkit/Labels.h"

#include "ToolkitTestSupport.h"
#include "common/TestMessageLoop.h"
#include "gui/TestEditorResources.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

// Feeds scripted mouse input to label and link components, then reads back their fonts, layout
// fields, pixels and the addresses they open. The link tests install a scripted UiServices before
// building the component, so a launched address lands in its openedUrls list. Pixels are taken
// from rendered components, mostly flat-coloured ones, so one probe can tell frame, picture, rule
// and background apart. The click test changes a shared setting and puts it back at its end. The
// last test also needs a running message loop, because the read-out hides on a timer.
TEST (LinkLabel, UnderlinedUnderTheMouseAndAPressOpensTheAddress)
{
    ScriptedUiServices ui;
    // Declared after ui, so it is destroyed first and the installation ends while the object it
    // refers to still exists.
    UiServices::ScopedInstall install (ui);

    LinkLabel label ("https://example.org/manual");
    label.setSize (200, 20);
    EXPECT_EQ (label.getText(), "https://example.org/manual");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff87ceeb));
    EXPECT_FALSE (label.getFont().isUnderlined());

    MouseDriver mouse (label);
    mouse.move ({20, 10});
    EXPECT_TRUE (label.getFont().isUnderlined());
    // Underlining must leave the size alone, or the text would jump as the mouse enters.
    EXPECT_EQ (label.getFont().getHeight(), label.normalFont.getHeight());
    // Hovering has opened nothing so far, so the address found below can only come from the press.
    EXPECT_TRUE (ui.openedUrls.isEmpty());

    mouse.press ({20, 10});
    // Checked before the release: the label acts on the press itself, unlike LinkImage, where
    // letting go elsewhere cancels the click.
    EXPECT_EQ (ui.openedUrls, juce::StringArray ({"https://example.org/manual"}));

    mouse.release ({20, 10});
    mouse.leave();
    EXPECT_FALSE (label.getFont().isUnderlined());
}

TEST (LinkImage, TheLinkSetsEnabledStateTooltipAndFrame)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    // Two clearly different colours, so the frame alone tells whether a link was taken for a file
    // or for a web page.
    const juce::Colour fileColour (0xff3070f0), webColour (0xfff07030);
    LinkImage image (fileColour, webColour);
    juce::Image picture (juce::Image::ARGB, 40, 30, true);
    // The picture is one flat colour and exactly as large as the component, so a pixel of another
    // colour must belong to the frame.
    picture.clear (picture.getBounds(), juce::Colour (0xff102030));
    image.setImage (picture);
    image.setSize (40, 30);

    // Integer division cuts the fraction: 0xf0 is 240, and 2400 / 13 gives 184 rather than 184.6.
    // The frame is therefore compared with coloursNear and not for equality.
    const auto dimmed = [] (juce::Colour c)
    { return juce::Colour ((juce::uint8) (c.getRed() * 10 / 13), (juce::uint8) (c.getGreen() * 10 / 13), (juce::uint8) (c.getBlue() * 10 / 13)); };

    // Nothing linked: disabled, no tooltip, the picture up to the edge.
    EXPECT_FALSE (image.isEnabled());
    EXPECT_TRUE (image.getTooltip().isEmpty());
    EXPECT_EQ (pixelAt (image, 0, 0), juce::Colour (0xff102030));

    struct Case
    {
        juce::URL url;
        const char* tooltip;
        juce::Colour frame;
    };

    // The second address is a percent-encoded Windows path, C:\Docs\Manual.pdf. Its tooltip must
    // still be the bare file name, although the separators are encoded backslashes and not
    // slashes.
    const Case cases[] = {
        {juce::URL (juce::File ("/docs/Manual.pdf")), "File: Manual.pdf", fileColour},
        {juce::URL ("file:///C%3A%5CDocs%5CManual.pdf"), "File: Manual.pdf", fileColour},
        {juce::URL ("https://example.org/patch"), "https://example.org/patch", webColour},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url.toString (true));
        image.setUrl (c.url);
        EXPECT_TRUE (image.isEnabled());
        EXPECT_EQ (image.getTooltip(), c.tooltip);
        EXPECT_EQ (image.frameColour, c.frame);
        // Away from the mouse the 2-pixel frame is dimmed to 10/13.
        EXPECT_TRUE (coloursNear (pixelAt (image, 1, 15), dimmed (c.frame)));
        // Column 1 is the last one of the frame and column 2 the first of the picture, so the two
        // probes pin the frame's width from both sides.
        EXPECT_EQ (pixelAt (image, 2, 15), juce::Colour (0xff102030));
    }

    {
        MouseDriver mouse (image);
        mouse.move ({20, 15});
        // The loop left the web address set, so hovering must bring out webColour at full
        // strength.
        EXPECT_TRUE (coloursNear (pixelAt (image, 0, 15), webColour));
        mouse.press ({20, 15});
        // Holding the button down takes the frame back to the dimmed colour, although the mouse is
        // still over the image.
        EXPECT_TRUE (coloursNear (pixelAt (image, 0, 15), dimmed (webColour)));
        mouse.release ({20, 15});
    }

    // Emptied again, or inside a disabled parent: no tooltip, no frame.
    juce::Component parent;
    parent.addAndMakeVisible (image);
    parent.setEnabled (false);
    // Component::isEnabled() also asks the parents, so a valid link does not make the image
    // enabled here and must not give it a tooltip.
    image.setUrl (juce::URL ("https://example.org/patch"));
    EXPECT_TRUE (image.getTooltip().isEmpty());
    // The parent is enabled again first, so that the disabled state checked below comes from the
    // empty URL alone.
    parent.setEnabled (true);
    image.setUrl ({});
    EXPECT_FALSE (image.isEnabled());
    EXPECT_TRUE (image.getTooltip().isEmpty());
    EXPECT_EQ (pixelAt (image, 0, 15), juce::Colour (0xff102030));
}

TEST (LinkImage, AClickOpensFilesThroughTheOwnerAndPagesByTheSettingsChoice)
{
    ScriptedUiServices ui;
    UiServices::ScopedInstall install (ui);
    juce::SharedResourcePointer<UserSettings> settings;
    // The settings object is shared, so the value found here is kept and written back at the end.
    // The checks in between are EXPECTs, which carry on after a failure and still reach that line.
    const auto before = settings->getLoadHtmlInDefaultBrowser();

    // In an editor, which follows its root's settings.
    TestEditorResources resources;
    TestResourcesHost host (resources);
    LinkImage image (juce::Colours::blue, juce::Colours::orange);
    image.setSize (40, 30);
    host.show (image);
    juce::Array<juce::File> openedFiles;
    juce::StringArray shownPages;
    image.onOpenFile = [&] (const juce::File& f)
    { openedFiles.add (f); };
    image.onOpenUrl = [&] (const juce::URL& u)
    { shownPages.add (u.toString (true)); };
    MouseDriver mouse (image);

    // A local file goes to the owner whatever the setting.
    image.setUrl (juce::URL (juce::File ("/docs/Manual.pdf")));
    mouse.click ({20, 15});
    EXPECT_EQ (openedFiles, juce::Array<juce::File> ({juce::File ("/docs/Manual.pdf")}));
    EXPECT_TRUE (ui.openedUrls.isEmpty());

    struct Case
    {
        bool inDefaultBrowser;
        bool alt;
        bool launched;
    };

    // Alt reverses the setting: a page is launched exactly when inDefaultBrowser and alt differ.
    // With both true it goes to onOpenUrl instead.
    const Case cases[] = {
        {true, false, true},
        {true, true, false},
        {false, false, false},
        {false, true, true},
    };

    image.setUrl (juce::URL ("https://example.org/patch"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inDefaultBrowser ? "browser" : "inside") + (c.alt ? " alt" : ""));
        ui.openedUrls.clear();
        shownPages.clear();
        settings->setLoadHtmlInDefaultBrowser (c.inDefaultBrowser);
        // The same modifiers go with the press and the release, so the outcome does not depend on
        // which of the two events the image reads them from.
        const auto mods = c.alt ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier) : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        mouse.press ({20, 15}, mods);
        mouse.release ({20, 15}, mods);
        EXPECT_EQ (ui.openedUrls.size(), c.launched ? 1 : 0);
        EXPECT_EQ (shownPages.size(), c.launched ? 0 : 1);
        // Looks in the list that should have been filled. StringArray returns an empty string for
        // an index out of range, so a page that was not opened fails the comparison instead of
        // crashing.
        EXPECT_EQ ((c.launched ? ui.openedUrls : shownPages)[0], "https://example.org/patch");
    }

    // A release away from the image opens nothing.
    ui.openedUrls.clear();
    // With the browser chosen and no Alt, a wrongly accepted click would show up in openedUrls.
    // The release at x = 80 lies outside the 40-pixel width.
    settings->setLoadHtmlInDefaultBrowser (true);
    mouse.press ({20, 15});
    mouse.drag ({80, 15});
    mouse.release ({80, 15});
    EXPECT_TRUE (ui.openedUrls.isEmpty());

    settings->setLoadHtmlInDefaultBrowser (before);
}

TEST (HeadingWithLine, RulesLeaveAGapForTheTextWhereTheAlignmentPutsIt)
{
    const juce::Colour dim (0xffa6a6a6);
    HeadingWithLine heading ("Pattern", 0, dim, dim);
    heading.setSize (300, 20);

    // The font is three quarters of the height; the rule sits at 3/4 of it.
    EXPECT_EQ (heading.font.getHeight(), 15.0f);
    // 20 * 3/4 gives a font of 15, and 15 * 3/4 is 11.25, cut to 11.
    EXPECT_EQ (heading.lineY, 11);

    // Width of the gap: the text width rounded up to whole pixels, plus 4 pixels of air.
    const auto t = (int) std::ceil (heading.font.getStringWidthFloat ("Pattern")) + 4;

    struct Case
    {
        int alignment;
        int start;
    };

    // Zero centres the gap, a positive alignment is its distance from the left edge, and a
    // negative one the distance of its end from the right edge. With -65 the gap ends at 235 and
    // starts at 235 - t.
    const Case cases[] = {
        {0, 150 - t / 2},
        {30, 30},
        {-65, 300 - 65 - t},
        {-24, 300 - 24 - t},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.alignment);
        heading.alignment = c.alignment;
        // The alignment is assigned as a plain field and the size stays the same, so the layout
        // has to be asked for by hand.
        heading.resized();
        EXPECT_EQ (heading.leftStart, 0.0f);
        EXPECT_EQ (heading.leftEnd, (float) c.start);
        EXPECT_EQ (heading.rightStart, (float) (c.start + t));
        EXPECT_EQ (heading.rightEnd, 300.0f);
        EXPECT_EQ (heading.textArea, juce::Rectangle<int> (c.start, 0, t, 20));

        // Rules on the line, left and right of the text; nothing above them.
        EXPECT_EQ (pixelAt (heading, c.start - 3, heading.lineY), dim);
        EXPECT_EQ (pixelAt (heading, c.start + t + 2, heading.lineY), dim);
        EXPECT_EQ (pixelAt (heading, c.start - 3, heading.lineY - 2).getAlpha(), 0);
    }

    // A text wider than the heading leaves no rules to draw.
    HeadingWithLine wide ("A heading far too long for its place", 0, juce::Colours::transparentBlack, dim);
    wide.setSize (60, 20);
    // Centring gives a start of 30 - t / 2, which is negative once t is well above 60. Both rules
    // then end before they begin, and the reversed ends mean there is nothing to draw.
    EXPECT_LT (wide.leftEnd, wide.leftStart);
    EXPECT_GT (wide.rightStart, wide.rightEnd);

    for (int x = 0; x < 60; ++x)
        EXPECT_EQ (pixelAt (wide, x, wide.lineY).getAlpha(), 0) << x;
}

TEST (OutlinedText, CentredAccentTextInABlackBoxWithAWhiteOutline)
{
    OutlinedText text ("Audition");
    text.setSize (120, 24);
    EXPECT_EQ (text.textColour, juce::Colour (0xff29c49f));
    EXPECT_EQ (pixelAt (text, 0, 10), juce::Colour (0xffffffff));
    EXPECT_EQ (pixelAt (text, 119, 23), juce::Colour (0xffffffff));
    EXPECT_EQ (pixelAt (text, 3, 10), juce::Colour (0xff000000));

    // The text sits in the middle, in the accent colour.
    auto accentPixels = 0;
    const auto snapshot = text.createComponentSnapshot (text.getLocalBounds());

    // Starts at 1 and stops short of the last row and column to leave out the outline.
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 119; ++x)
            if (coloursNear (snapshot.getPixelAt (x, y), text.textColour, 30))
                accentPixels += (x > 30 && x < 90) ? 1 : 1000;

    EXPECT_GT (accentPixels, 10);
    EXPECT_LT (accentPixels, 1000);

    text.setOutlineColour (juce::Colours::red);
    text.setText ({});
    // Without a text the box still draws its outline, now in the new colour.
    EXPECT_EQ (pixelAt (text, 0, 10), juce::Colour (0xffff0000));
}

TEST (ParameterValueDisplay, ShowsTheTouchedSliderUntilTheMouseLeavesIt)
{
    MyParameter level (0, -60.0f, 12.0f, 0.0f), pan (1, -100.0f, 100.0f, 0.0f);
    level.setLabel ("dB");
    level.setValue (level.normalise (1.5f), false);

    juce::Component holder;
    holder.setSize (300, 100);
    ParameterSlider levelSlider (&level, {}, "Level", "dB"), panSlider (&pan, {}, "Pan", {});
    levelSlider.setBounds (0, 0, 200, 20);
    panSlider.setBounds (0, 30, 200, 20);
    ParameterValueDisplay display (juce::Justification::centredRight);
    display.setBounds (0, 60, 300, 40);
    display.setVisible (false);

    for (auto* c : std::initializer_list<juce::Component*>{&levelSlider, &panSlider})
        holder.addAndMakeVisible (c);

    // addChildComponent keeps the display hidden, where addAndMakeVisible would show it before a
    // slider was touched.
    holder.addChildComponent (display);
    levelSlider.addChangeListener (&display);
    panSlider.addChangeListener (&display);
    EXPECT_EQ (display.getJustificationType(), juce::Justification::centredRight);
    // Both start as true, so the false values checked below must have been written by the call.
    bool clicksOnIt = true, clicksOnChildren = true;
    display.getInterceptsMouseClicks (clicksOnIt, clicksOnChildren);
    EXPECT_FALSE (clicksOnIt || clicksOnChildren);

    MouseDriver mouse (holder);

    // Dragging the level slider shows its text and keeps it while the
    // mouse stays over it.
    mouse.press ({100, 10});
    mouse.drag ({120, 10});
    // Change messages can be delivered asynchronously through the message queue, so it is emptied
    // before the display is examined.
    pumpMessages();
    EXPECT_TRUE (display.isVisible());
    EXPECT_EQ (display.getSource(), &levelSlider);
    EXPECT_EQ (display.getText(), levelSlider.getValueText());
    mouse.release ({120, 10});
    // Several hide checks must really have run, or the visibility test after this would prove
    // nothing; hence an ASSERT.
    ASSERT_TRUE (waitForTimerPeriods (ParameterValueDisplay::hideCheckMs, 3));
    EXPECT_TRUE (display.isVisible()) << "hidden while the mouse is over the slider";

    // Leaving it hides the read-out at the next tick.
    mouse.move ({250, 80});
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! display.isVisible(); },
                                      2000));

    // A click on the read-out's place reaches what lies below it.
    EXPECT_EQ (holder.getComponentAt (100, 80), &holder);

    // Another broadcaster than a slider is ignored.
    juce::ChangeBroadcaster other;
    display.changeListenerCallback (&other);
    EXPECT_FALSE (display.isVisible());

    // A slider deleted while shown leaves the read-out to hide itself.
    {
        // Declared before its slider, so the slider goes first and does not outlive its parameter.
        // The display then has a source that no longer exists and must notice that at a later
        // tick.
        MyParameter gone (2, 0.0f, 1.0f, 0.0f);
        ParameterSlider goneSlider (&gone, {}, "Gone", {});
        goneSlider.setBounds (0, 0, 50, 20);
        holder.addAndMakeVisible (goneSlider);
        display.changeListenerCallback (&goneSlider);
        EXPECT_TRUE (display.isVisible());
    }

    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! display.isVisible(); },
                                      2000));
    // The display is destroyed before the sliders, being declared after them, so they must drop
    // their pointers to it first.
    levelSlider.removeChangeListener (&display);
    panSlider.removeChangeListener (&display);
}
