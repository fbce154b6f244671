// The program's look and feel: knobs from the film strips (which strip,
// which frame), the sign-coloured linear sliders, the scroll-bar thumb, the
// title-bar buttons and the call-out box, probed on the pixels they paint.
#include "gui/toolkit/BasicLookAndFeel.h"

#include "ToolkitTestSupport.h"
#include "gui/toolkit/GuiTheme.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/ThemePictures.h"

#include <gtest/gtest.h>

namespace
{
// These values carry full alpha, so an equality check against getARGB() also demands an opaque
// pixel.
constexpr juce::uint32 red = 0xffff0000, yellow = 0xffffff00, accent = 0xff29c49f, disabledFill = 0xff828282, track = 0xff555555,
                       disabledTrack = 0xff444444;

struct LookAndFeelTest : public ::testing::Test
{
    // Must stay above the reference: members are initialised in order of declaration, and the
    // pointer keeps the shared theme alive for as long as the test uses its look and feel.
    juce::SharedResourcePointer<GuiTheme> theme;
    BasicLookAndFeel& lookAndFeel = *theme->lookAndFeel;
};

// A pixel of a strip frame as the knob at (0, 0) with side 100 shows it: the
// strip is drawn one pixel to the left.
juce::Colour stripPixel (const juce::Image& strip, int frame, int x, int y)
{
    // Frames are stacked from top to bottom, so with a frame size of 100 frame 64 starts at row
    // 6400. The added 1 undoes the shift of the drawn strip.
    return strip.getPixelAt (x + 1, frame * ThemePictures::knobFrameSize + y);
}

// The point of the ring at an angle (clockwise from 12 o'clock) in a frame.
juce::Point<int> ringPoint (float angle)
{
    // Angle 0 gives (50, 7), the top of a ring of radius 43 around the frame's centre.
    return juce::Point<float> (50.0f, 50.0f).getPointOnCircumference (43.0f, angle).roundToInt();
}
} // namespace

TEST_F (LookAndFeelTest, TheStripsAndTheirDesaturatedCopies)
{
    for (const auto* strip : {&lookAndFeel.knobStrip, &lookAndFeel.bipolarKnobStrip, &lookAndFeel.knobStripDisabled, &lookAndFeel.bipolarKnobStripDisabled})
    {
        ASSERT_TRUE (strip->isValid());
        EXPECT_EQ (strip->getWidth(), 100);
        // 129 frames, so valid indexes run from 0 to 128 and 64 is the exact middle.
        EXPECT_EQ (strip->getHeight(), 100 * 129);
        EXPECT_TRUE (strip->hasAlphaChannel());
    }

    // The last ordinary frame shows the full ring in the accent colour, the
    // first an empty one; the copies show the same in grey.
    const auto end = ringPoint (ThemePictures::getKnobFrameAngle (128) - 0.05f);
    // The - 1 cancels the shift inside stripPixel, so this reads the strip at the ring point
    // itself. The same holds for the other probes in this test.
    EXPECT_TRUE (coloursNear (stripPixel (lookAndFeel.knobStrip, 128, end.x - 1, end.y), juce::Colour (accent), 40));
    EXPECT_TRUE (coloursNear (stripPixel (lookAndFeel.knobStrip, 0, end.x - 1, end.y), juce::Colour (ThemePictures::knobRingColour), 40));

    // Equal red, green and blue prove the copy is grey whatever its brightness.
    const auto grey = stripPixel (lookAndFeel.knobStripDisabled, 128, end.x - 1, end.y);
    EXPECT_EQ (grey.getRed(), grey.getGreen());
    EXPECT_EQ (grey.getGreen(), grey.getBlue());

    // The bipolar middle frame has an empty ring; its last frame fills from
    // the top to the right only.
    const auto top = ringPoint (0.3f);
    EXPECT_TRUE (coloursNear (stripPixel (lookAndFeel.bipolarKnobStrip, 64, top.x - 1, top.y), juce::Colour (ThemePictures::knobRingColour), 40));
    EXPECT_TRUE (coloursNear (stripPixel (lookAndFeel.bipolarKnobStrip, 128, top.x - 1, top.y), juce::Colour (accent), 40));
    // The mirror image of the point on the right. That it stays empty in the last frame shows the
    // fill starts at the top and not at the ring's left end.
    const auto left = ringPoint (-0.3f);
    EXPECT_TRUE (coloursNear (stripPixel (lookAndFeel.bipolarKnobStrip, 128, left.x - 1, left.y), juce::Colour (ThemePictures::knobRingColour), 40));
}

TEST_F (LookAndFeelTest, BipolarRuleAndFrameIndex)
{
    // Crossing zero is not enough: the two ends must cancel out within a small tolerance. -1 to
    // 0.9999 still counts as bipolar, while -1 to 1.002 and -1 to 0.5 do not.
    const std::tuple<double, double, bool> ranges[] = {
        {-1.0, 1.0, true},
        {-1.0, 0.9999, true},
        {-1.0, 0.5, false},
        {0.0, 1.0, false},
        {-0.5, 0.5, true},
        {-1.0, 1.002, false},
        {-1.0, 0.0, false},
        {-12.0, 12.0, true},
    };

    for (const auto& [minimum, maximum, bipolar] : ranges)
        EXPECT_EQ (BasicLookAndFeel::isBipolarRange (minimum, maximum), bipolar) << minimum << ".." << maximum;

    // The expected indexes are the proportion times 128, rounded up. 0.001 gives 0.128 and so
    // frame 1, which lets a knob just off its minimum look different from one at it; 0.5001 gives
    // 64.01 and so 65.
    const std::pair<double, int> frames[] = {{0.0, 0}, {1.0, 128}, {0.001, 1}, {0.5, 64}, {0.5001, 65}, {0.999, 128}};

    for (const auto& [proportion, frame] : frames)
        EXPECT_EQ (BasicLookAndFeel::getKnobFrameIndex (129, proportion), frame) << proportion;
}

TEST_F (LookAndFeelTest, AKnobShowsTheFrameOfItsValueFromItsStrip)
{
    struct Case
    {
        float minimum, maximum;
        double value;
        bool enabled;
        const juce::Image* strip;
        int frame;
    };

    // A knob's frame follows from where its value lies in the range: 0.5 in -1 to 1 is three
    // quarters, 96 of 128, and 0.7 in 0 to 1 is 89.6, shown as frame 90. The range -1 to 0.5 is
    // lopsided and so uses the ordinary strip.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0, true, &lookAndFeel.knobStrip, 0},
        {0.0f, 1.0f, 1.0, true, &lookAndFeel.knobStrip, 128},
        {0.0f, 1.0f, 0.001, true, &lookAndFeel.knobStrip, 1},
        {0.0f, 1.0f, 0.7, false, &lookAndFeel.knobStripDisabled, 90},
        {-1.0f, 1.0f, 0.0, true, &lookAndFeel.bipolarKnobStrip, 64},
        {-1.0f, 1.0f, 0.5, true, &lookAndFeel.bipolarKnobStrip, 96},
        {-1.0f, 0.5f, 0.5, true, &lookAndFeel.knobStrip, 128},
        {-1.0f, 1.0f, 1.0, false, &lookAndFeel.bipolarKnobStripDisabled, 128},
    };

    for (const auto& c : cases)
    {
        BasicKnob knob (c.minimum, c.maximum, {}, 2);
        knob.setLookAndFeel (&lookAndFeel);
        // Position and side match what stripPixel assumes, so snapshot and strip coordinates
        // correspond without scaling.
        knob.setBounds (0, 0, 100, 100);
        knob.setValue (c.value);
        knob.setEnabled (c.enabled);
        const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds());

        // The dot and the ring at the frame's angle, and the ring's ends.
        const auto angle = ThemePictures::getKnobFrameAngle (c.frame);
        // The dot lies on a smaller circle than the ring, radius 24 against 43, but at the same
        // angle, so both must agree with the frame.
        const auto dot = juce::Point<float> (50.0f, 50.0f).getPointOnCircumference (24.0f, angle).roundToInt();

        for (auto point : {dot, ringPoint (angle), ringPoint (-2.2f), ringPoint (2.2f), juce::Point<int> (50, 50)})
            EXPECT_TRUE (coloursNear (snapshot.getPixelAt (point.x, point.y), stripPixel (*c.strip, c.frame, point.x, point.y), 3))
                << c.minimum << ".." << c.maximum << " at " << c.value << ", point " << point.toString();

        knob.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, WithoutStripsKnobsAreDrawnFromTheirColours)
{
    // A look and feel of its own, because emptying the strips of the shared theme would change the
    // knobs of other tests.
    BasicLookAndFeel vectorLook;
    // A default-constructed image is invalid. The disabled strips are emptied as well, since the
    // second half of the test draws a disabled knob.
    vectorLook.knobStrip = vectorLook.knobStripDisabled = vectorLook.bipolarKnobStrip = vectorLook.bipolarKnobStripDisabled = {};

    BasicKnob knob (0.0f, 1.0f, {}, 2);
    knob.setLookAndFeel (&vectorLook);
    knob.setBounds (0, 0, 100, 100);
    knob.setValue (1.0);

    // Radius 40 at the centre; the pointer runs from the rim towards it at
    // the end angle, so the left part of the disc shows the fill.
    auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds());
    // Distances from the centre decide these three probes: 20 lies inside the disc of radius 40,
    // 40 on its rim, where smoothing calls for a wide tolerance, and 45 outside it, where nothing
    // may be painted.
    EXPECT_EQ (snapshot.getPixelAt (30, 50).getARGB(), knob.fillColour.getARGB());
    EXPECT_TRUE (coloursNear (snapshot.getPixelAt (10, 50), knob.outlineColour, 60));
    EXPECT_EQ (snapshot.getPixelAt (5, 50).getAlpha(), 0);

    knob.setEnabled (false);
    snapshot = knob.createComponentSnapshot (knob.getLocalBounds());
    // A disabled knob is filled with plain grey instead of its own fillColour.
    EXPECT_EQ (snapshot.getPixelAt (30, 50).getARGB(), 0xff808080u);
    knob.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, LinearSlidersFillByTheSignOfTheirValue)
{
    struct Case
    {
        const char* what;
        juce::Slider::SliderStyle style;
        // For single-value styles maxValue is ignored; the two-value style takes value as its
        // lower end and maxValue as its upper one.
        double minimum, maximum, value, maxValue;
        bool enabled;
        // Colours on the track at values.
        std::vector<std::pair<double, juce::uint32>> probes;
    };

    using S = juce::Slider;
    // On a bipolar range the fill runs from zero to the value, red below and yellow above: at -3
    // the track is red at -1.5 and bare at -6.5. A unipolar fill starts at the end nearest zero,
    // so for -0.6 in -1 to -0.2 it covers -0.35 and not -0.9. Two values fill the stretch between
    // them, changing colour at zero if they lie on both sides of it.
    const Case cases[] = {
        {"bipolar negative", S::LinearHorizontal, -10, 10, -3, 0, true, {{-1.5, red}, {3, track}, {-6.5, track}}},
        {"bipolar zero", S::LinearHorizontal, -10, 10, 0, 0, true, {{-3, track}, {3, track}}},
        {"bipolar positive", S::LinearHorizontal, -10, 10, 6, 0, true, {{3, yellow}, {-3, track}}},
        {"unipolar", S::LinearHorizontal, 0, 1, 0.6, 0, true, {{0.3, accent}, {0.85, track}}},
        {"all negative", S::LinearHorizontal, -1, -0.2, -0.6, 0, true, {{-0.35, accent}, {-0.9, track}}},
        {"disabled", S::LinearHorizontal, 0, 1, 0.6, 0, false, {{0.3, disabledFill}, {0.85, disabledTrack}}},
        {"vertical", S::LinearVertical, -10, 10, 4, 0, true, {{1.5, yellow}, {-3, track}, {7.5, track}}},
        {"two values across zero", S::TwoValueHorizontal, -10, 10, -5, 7, true, {{-2.5, red}, {3.5, yellow}, {-8.5, track}}},
        {"two positive values", S::TwoValueHorizontal, -10, 10, 2, 8, true, {{5, yellow}, {-3, track}}},
        {"two negative values", S::TwoValueHorizontal, -10, 10, -8, -2, true, {{-5, red}, {5, track}}},
        {"two unipolar values", S::TwoValueHorizontal, 0, 10, 2, 8, true, {{5, accent}, {9.5, track}}},
    };

    for (const auto& c : cases)
    {
        S slider (c.style, S::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        const auto vertical = c.style == S::LinearVertical;
        slider.setBounds (0, 0, vertical ? 20 : 200, vertical ? 200 : 20);
        // Must come before the values are set: a slider limits them to its current range, and the
        // default one starts at 0, so -3 would be lost.
        slider.setRange (c.minimum, c.maximum);
        slider.setEnabled (c.enabled);

        // A two-value slider keeps its thumbs as minimum and maximum values, which have their own
        // setter.
        if (c.style == S::TwoValueHorizontal)
            slider.setMinAndMaxValues (c.value, c.maxValue, juce::dontSendNotification);
        else
            slider.setValue (c.value, juce::dontSendNotification);

        const auto snapshot = slider.createComponentSnapshot (slider.getLocalBounds());

        for (const auto& [value, colour] : c.probes)
        {
            // The position is measured along the slider's own axis, so it becomes x for horizontal
            // sliders and y for the vertical one. The other coordinate is the middle of the
            // 20-pixel side.
            const auto along = (int) slider.getPositionOfValue (value);
            const auto pixel = vertical ? snapshot.getPixelAt (10, along) : snapshot.getPixelAt (along, 10);
            // The probes keep clear of the values themselves, where a thumb would cover the track,
            // so an exact match can be asked for.
            EXPECT_EQ (pixel.getARGB(), colour) << c.what << " at " << value;
        }

        slider.setLookAndFeel (nullptr);
    }
}

TEST_F (LookAndFeelTest, TheLinearThumbCarriesADotInTheFillColour)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setBounds (0, 0, 200, 20);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);

    const auto centre = (int) slider.getPositionOfValue (0.5);
    auto snapshot = slider.createComponentSnapshot (slider.getLocalBounds());
    // 0 to 1 is not a bipolar range, so the dot takes the accent colour and not one of the sign
    // colours.
    EXPECT_EQ (snapshot.getPixelAt (centre, 10).getARGB(), accent);
    // Above the track, inside the thumb: the thumb's grey gradient.
    const auto thumb = snapshot.getPixelAt (centre, 4);
    EXPECT_EQ (thumb.getRed(), thumb.getGreen());
    EXPECT_LT (thumb.getRed(), 0x80);

    slider.setEnabled (false);
    snapshot = slider.createComponentSnapshot (slider.getLocalBounds());
    EXPECT_EQ (snapshot.getPixelAt (centre, 10).getARGB(), disabledFill);
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelTest, ScrollBarThumbTitleButtonsAndCallOutBox)
{
    juce::ScrollBar scrollBar (true);
    scrollBar.setSize (10, 90);
    // The smallest thumb size jumps with the length of the bar: 6 at a height of 90, 48 at a
    // height of 100.
    EXPECT_EQ (lookAndFeel.getMinimumScrollbarThumbSize (scrollBar), 6);
    scrollBar.setSize (10, 100);
    EXPECT_EQ (lookAndFeel.getMinimumScrollbarThumbSize (scrollBar), 48);

    const std::pair<int, const char*> buttons[] = {
        {juce::DocumentWindow::closeButton, "close"},
        {juce::DocumentWindow::minimiseButton, "minimise"},
        {juce::DocumentWindow::maximiseButton, "maximise"},
    };

    for (const auto& [type, name] : buttons)
    {
        // The factory hands over a raw pointer that the caller owns.
        std::unique_ptr<juce::Button> button (lookAndFeel.createDocumentWindowButton (type));
        ASSERT_NE (button, nullptr) << name;
        EXPECT_EQ (button->getName(), name);
        button->setSize (40, 20);

        // Outside a window the background is grey; the shape crosses the
        // centre (the minimise bar, the plus and the cross all do; the bar
        // is under two pixels high, so no pixel is fully covered).
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        {
            juce::Graphics g (image);
            // The cast relies on the factory creating this very class. Calling paintButton
            // directly sets the hover state by its flag, without a window or a mouse.
            static_cast<MyLookAndFeel_V4_DocumentWindowButton*> (button.get())->paintButton (g, false, false);
        }
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), 0xff808080u) << name;
        // Keeps the greenest pixel of column 20 in rows 8 to 12. The accent has green 0xc4 and the
        // background 0x80, so this is the pixel best covered by the shape.
        auto centre = image.getPixelAt (20, 8);

        for (int y = 9; y <= 12; ++y)
            if (image.getPixelAt (20, y).getGreen() > centre.getGreen())
                centre = image.getPixelAt (20, y);

        EXPECT_TRUE (coloursNear (centre, juce::Colour (accent), 30)) << name;

        // Under the mouse the colours swap.
        {
            // Painted over the earlier picture, which is fine because the opaque background
            // replaces it.
            juce::Graphics g (image);
            static_cast<MyLookAndFeel_V4_DocumentWindowButton*> (button.get())->paintButton (g, true, false);
        }
        EXPECT_EQ (image.getPixelAt (1, 1).getARGB(), accent) << name;
    }

    // 7 is the three button flags combined, 1 + 2 + 4, and must not be taken for any single one of
    // them.
    EXPECT_EQ (lookAndFeel.createDocumentWindowButton (7), nullptr);

    // The call-out box: opaque dark fill inside, white outline, the shadow
    // drawn once into the box's cached image.
    juce::Label content ({}, "content");
    content.setSize (100, 40);
    juce::Component parent;
    parent.setSize (400, 300);
    juce::CallOutBox box (content, {150, 150, 10, 10}, &parent);
    juce::Path outline;
    outline.addRoundedRectangle (20.0f, 20.0f, 100.0f, 60.0f, 4.0f);
    // Starts out invalid, which makes the first draw build the shadow image and store it here.
    juce::Image cached;
    juce::Image canvas (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics g (canvas);
        lookAndFeel.drawCallOutBoxBackground (box, g, outline, cached);
    }
    ASSERT_TRUE (cached.isValid());
    // (70, 50) is the middle of the hand-made outline and (70, 20) lies on its top edge; the
    // outline need not match the box's real shape.
    EXPECT_EQ (canvas.getPixelAt (70, 50).getARGB(), BasicLookAndFeel::callOutFillColour);
    EXPECT_EQ (canvas.getPixelAt (70, 20).getARGB(), 0xffffffffu);

    // Only the address is kept, for comparison. If the second draw built a new shadow image, its
    // pixel data would lie elsewhere.
    const auto cachedData = juce::Image::BitmapData (cached, juce::Image::BitmapData::readOnly).data;
    {
        juce::Graphics g (canvas);
        lookAndFeel.drawCallOutBoxBackground (box, g, outline, cached);
    }
    EXPECT_EQ (juce::Image::BitmapData (cached, juce::Image::BitmapData::readOnly).data, cachedData);
}
