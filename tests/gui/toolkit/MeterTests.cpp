// Meters, lamps and the busy text: pixel probes of what each one draws for
// the worked values, the lamps' flash timing with a shortened time-out, and
// the value feed that lets a widget follow an engine value on a timer and
// stop before the object it reads is deleted.
#include "gui/toolkit/Meters.h"

#include "ToolkitTestSupport.h"
#include "app/WindowManagerStandIn.h"
#include "common/TestMessageLoop.h"
#include "gui/toolkit/ViewTimer.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// How many pixels of row y, from x on, have the colour.
int runOf (const juce::Image& image, int x, int y, juce::Colour colour)
{
    auto n = 0;

    while (x + n < image.getWidth() && image.getPixelAt (x + n, y) == colour)
        ++n;

    return n;
}

juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds());
}

// Takes the clicks that reach it.
struct ClickTarget : public juce::Component
{
    int clicks = 0;
    void mouseDown (const juce::MouseEvent&) override { ++clicks; }
};

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
TEST (CpuMeter, GreenUpToFullLoadThenRedInTheZone)
{
    CpuMeter meter;
    meter.setSize (110, 10);
    const juce::Colour background (0xff555555), green (0xff00ff00), red (0xffff0000);

    struct Case
    {
        float load;
        int greenPixels, redPixels;
    };

    // The load is cut to 1.5, where the 10-pixel zone is full; a load of 1
    // already shows 2 red pixels.
    const Case cases[] = {{0.0f, 0, 0}, {0.5f, 50, 0}, {0.999f, 100, 0}, {1.0f, 100, 2}, {1.25f, 100, 5}, {1.5f, 100, 10}, {2.0f, 100, 10}, {-1.0f, 0, 0}};

    for (const auto& c : cases)
    {
        meter.setLoad (c.load);
        const auto image = snapshot (meter);
        EXPECT_EQ (runOf (image, 0, 5, green), c.greenPixels) << c.load;
        EXPECT_EQ (runOf (image, c.greenPixels, 5, red), c.redPixels) << c.load;
        EXPECT_EQ (runOf (image, c.greenPixels + c.redPixels, 5, background), 110 - c.greenPixels - c.redPixels) << c.load;
    }

    meter.setLoad (2.0f);
    EXPECT_EQ (meter.getLoad(), 1.5f);
    meter.setLoad (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.getLoad(), 1.5f);

    // A meter narrower than its zone is all zone.
    meter.setSize (6, 4);
    meter.setLoad (0.5f);
    EXPECT_EQ (snapshot (meter).getPixelAt (0, 2), background);
}

TEST (FiveColourProportionMeter, BarsFollowTheProportionsOfTheTotal)
{
    const juce::Colour colours[] = {juce::Colour (0xff110000), juce::Colour (0xff002200), juce::Colour (0xff000033), juce::Colour (0xff444400), juce::Colour (0xff005555)};
    FiveColourProportionMeter meter (colours[0], colours[1], colours[2], colours[3], colours[4]);
    meter.setSize (80, 6);

    // Nothing measured yet.
    EXPECT_EQ (snapshot (meter).getPixelAt (40, 3).getARGB(), 0xff2f4f4fu);

    meter.setValues (1.0f, 1.0f, 1.0f, 1.0f, 8.0f);
    auto image = snapshot (meter);
    const int widths[] = {10, 10, 10, 10, 40};
    auto x = 0;

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (runOf (image, x, 3, colours[i]), widths[i]) << "bar " << i;
        x += widths[i];
    }

    // A total of 0.1 or less shows the slate bar and keeps the proportions.
    meter.setValues (0.01f, 0.01f, 0.01f, 0.01f, 0.05f);
    EXPECT_FALSE (meter.isValid());
    EXPECT_FLOAT_EQ (meter.getProportions()[4], 0.5f);
    EXPECT_EQ (runOf (snapshot (meter), 0, 3, juce::Colour (0xff2f4f4f)), 80);

    // Amounts above the total never draw outside the meter.
    meter.setValues (3.0f, 3.0f, 0.0f, 0.0f, 2.0f);
    image = snapshot (meter);
    EXPECT_EQ (runOf (image, 0, 3, colours[0]), 80);
}

TEST (BasicVuMeter, TwoBarsWithAPixelBetweenAndLevelsInDecibels)
{
    BasicVuMeter meter;
    meter.setSize (50, 9);
    EXPECT_EQ (meter.getBarArea (0), juce::Rectangle<float> (0, 0, 50, 4));
    EXPECT_EQ (meter.getBarArea (1), juce::Rectangle<float> (0, 5, 50, 4));

    struct Case
    {
        float dB, level;
    };

    const Case cases[] = {{-70.0f, 0.0f}, {-60.0f, 0.0f}, {-30.0f, 0.5f}, {0.0f, 1.0f}, {6.0f, 1.0f}, {minusInfinity, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};

    for (const auto& c : cases)
    {
        meter.setLevels (c.dB, -30.0f);
        EXPECT_FLOAT_EQ (meter.getLevel (0), c.level) << c.dB;
    }

    const juce::Colour bright (0xff00ff00);
    const auto dim = bright.withMultipliedBrightness (0.3f);
    meter.setLevels (-30.0f, -70.0f);
    const auto image = snapshot (meter);
    EXPECT_EQ (runOf (image, 0, 1, bright), 25);
    EXPECT_TRUE (coloursNear (image.getPixelAt (30, 1), dim));
    EXPECT_TRUE (coloursNear (image.getPixelAt (0, 6), dim));
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);

    // Odd and tiny heights.
    meter.setSize (50, 10);
    EXPECT_EQ (meter.getBarArea (1), juce::Rectangle<float> (0, 6, 50, 4));
    meter.setSize (50, 1);
    EXPECT_TRUE (meter.getBarArea (0).isEmpty());
    EXPECT_TRUE (meter.getBarArea (1).isEmpty());
}

TEST (TexturedVuMeter, ColourScaleShowsDimlyAndFullyWhereTheLevelReaches)
{
    TexturedVuMeter meter;
    meter.setRange (-60.0f, 0.0f, -10.0f, -3.0f);
    meter.setSize (120, 9);

    // The scale: green, yellow from -10 dB (x 100), red from -3 dB (x 114).
    const auto& texture = meter.getTexture();
    ASSERT_EQ (texture.getWidth(), 120);
    ASSERT_EQ (texture.getHeight(), 1);
    EXPECT_EQ (texture.getPixelAt (99, 0).getARGB(), 0xff00ff00u);
    EXPECT_EQ (texture.getPixelAt (100, 0).getARGB(), 0xffffff00u);
    EXPECT_EQ (texture.getPixelAt (113, 0).getARGB(), 0xffffff00u);
    EXPECT_EQ (texture.getPixelAt (114, 0).getARGB(), 0xffff0000u);

    // -20 dB lights two thirds in full; the rest shows the scale at 0.3.
    meter.setLevels (-20.0f, -1.0f);
    const auto image = snapshot (meter);
    EXPECT_EQ (image.getPixelAt (40, 1).getARGB(), 0xff00ff00u);
    EXPECT_TRUE (coloursNear (image.getPixelAt (90, 1), juce::Colour (0xff004d00)));
    EXPECT_TRUE (coloursNear (image.getPixelAt (116, 1), juce::Colour (0xff4d0000)));
    EXPECT_EQ (image.getPixelAt (105, 6).getARGB(), 0xffffff00u);
    EXPECT_EQ (image.getPixelAt (116, 6).getARGB(), 0xffff0000u);
    EXPECT_TRUE (coloursNear (image.getPixelAt (119, 6), juce::Colour (0xff4d0000)));

    // Folded away to nothing, it keeps its scale and bars.
    meter.setSize (0, 0);
    EXPECT_EQ (meter.getTexture().getWidth(), 120);
    EXPECT_EQ (meter.getBarArea (1), juce::Rectangle<float> (0, 5, 120, 4));

    // A new range takes effect with the next size.
    meter.setRange (-40.0f, 0.0f, -20.0f, -10.0f);
    EXPECT_EQ (meter.getTexture().getPixelAt (60, 0).getARGB(), 0xff00ff00u);
    meter.setSize (40, 9);
    EXPECT_EQ (meter.getTexture().getPixelAt (20, 0).getARGB(), 0xffffff00u);
    EXPECT_EQ (meter.getTexture().getPixelAt (30, 0).getARGB(), 0xffff0000u);
}

//==============================================================================
// Meters are fed on every meter tick: a value that leaves the picture as it
// was asks for no painting.
TEST (Meters, RepaintOnlyWhenWhatTheyShowChanges)
{
    struct Step
    {
        const char* what;
        std::function<void()> feed;
        bool repaints;
    };

    CpuMeter cpu;
    cpu.setSize (110, 10); // 100 pixels of bar and the zone
    BasicVuMeter vu;
    vu.setSize (100, 9);
    FiveColourProportionMeter bars (juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow, juce::Colours::grey);
    bars.setSize (100, 10);
    ClickableMidiLamp lamp (juce::Colours::green);
    lamp.setSize (10, 10);

    const Step steps[] = {
        {"a new load", [&]
         { cpu.setLoad (0.5f); },
         true},
        {"the same load", [&]
         { cpu.setLoad (0.5f); },
         false},
        {"a load within the same pixel", [&]
         { cpu.setLoad (0.502f); },
         false},
        {"a load a pixel further", [&]
         { cpu.setLoad (0.52f); },
         true},
        {"an overload", [&]
         { cpu.setLoad (1.25f); },
         true},
        {"the same overload", [&]
         { cpu.setLoad (1.25f); },
         false},
        {"new levels", [&]
         { vu.setLevels (-6.0f, -12.0f); },
         true},
        {"the same levels", [&]
         { vu.setLevels (-6.0f, -12.0f); },
         false},
        {"silence after silence", [&]
         { vu.setLevels (-100.0f, -100.0f); vu.setLevels (minusInfinity, -120.0f); },
         true},
        {"new proportions", [&]
         { bars.setValues (1.0f, 1.0f, 0.0f, 0.0f, 4.0f); },
         true},
        {"the same proportions", [&]
         { bars.setValues (1.0f, 1.0f, 0.0f, 0.0f, 4.0f); },
         false},
        {"another idle total", [&]
         { bars.setValues (0.0f, 0.0f, 0.0f, 0.0f, 0.05f); bars.setValues (0.0f, 0.0f, 0.0f, 0.0f, 0.01f); },
         true},
        {"a lamp crossed out", [&]
         { lamp.setValue (1); },
         true},
        {"a lamp crossed out again", [&]
         { lamp.setValue (1); },
         false},
    };

    for (auto* c : std::initializer_list<juce::Component*>{&cpu, &vu, &bars, &lamp})
        c->setVisible (true);

    for (const auto& step : steps)
    {
        RepaintCounter repaints (cpu);
        RepaintCounter vuRepaints (vu);
        RepaintCounter barRepaints (bars);
        RepaintCounter lampRepaints (lamp);
        step.feed();
        const auto total = repaints.getCount() + vuRepaints.getCount() + barRepaints.getCount() + lampRepaints.getCount();
        EXPECT_EQ (total > 0, step.repaints) << step.what;
    }

    // The second silence and the second idle total above changed nothing:
    // exactly one repaint each.
    RepaintCounter vuRepaints (vu);
    vu.setLevels (-6.0f, -6.0f);
    vu.setLevels (minusInfinity, minusInfinity);
    vu.setLevels (-100.0f, -100.0f);
    EXPECT_EQ (vuRepaints.getCount(), 2);
}

//==============================================================================
TEST (RoundIndicatorLamp, AFlashLastsItsTimeAfterTheLastFlash)
{
    const Timeouts::ScopedValue flashTime (Timeouts::lampFlashMs, 200);
    RoundIndicatorLamp lamp (juce::Colour (0xff00ff1f));

    // Flashing every 20 ms keeps it lit. (A loaded machine may stall the
    // loop past the flash time; the lamp may be dark only then.)
    const auto start = juce::Time::getMillisecondCounter();
    auto lastFlash = start;
    auto litWhileDue = true;

    while (juce::Time::getMillisecondCounter() - start < 400)
    {
        lamp.flash();
        lastFlash = juce::Time::getMillisecondCounter();
        // The loop (the lamp's timer) runs until the next flash is due.
        runMessageLoopUntil ([&]
                             { return juce::Time::getMillisecondCounter() - lastFlash >= 20; },
                             2000);
        const auto lit = lamp.isLit();

        if (juce::Time::getMillisecondCounter() - lastFlash < 150)
            litWhileDue = litWhileDue && lit;
    }

    EXPECT_TRUE (litWhileDue);

    // Then it goes dark, not long before its time after the last flash (the
    // framework's timers may fire a little early).
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! lamp.isLit(); },
                                      2000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - lastFlash, 150u);

    // setLit holds until told otherwise: still lit once a timer of the
    // flash time started with it has fired twice.
    lamp.setLit (true);
    ASSERT_TRUE (waitForTimerPeriods (200, 2));
    EXPECT_TRUE (lamp.isLit());
}

TEST (RoundIndicatorLamp, PaintsACircleInTheCentredSquare)
{
    const juce::Colour colour (0xff00ff1f);
    RoundIndicatorLamp lamp (colour);
    lamp.setSize (30, 20);

    EXPECT_EQ (pixelAt (lamp, 15, 10).getAlpha(), 0);
    lamp.setLit (true);
    auto image = snapshot (lamp);
    EXPECT_EQ (image.getPixelAt (15, 10), colour);
    EXPECT_EQ (image.getPixelAt (3, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (6, 1).getAlpha(), 0);

    // The clickable lamp shows even while dark, darker.
    ClickableRoundIndicatorLamp clickable (colour);
    clickable.setSize (30, 20);
    EXPECT_EQ (pixelAt (clickable, 15, 10), colour.darker (1.4f));
    EXPECT_EQ (colour.darker (1.4f).getARGB(), 0xff006a0cu);
    clickable.setLit (true);
    EXPECT_EQ (pixelAt (clickable, 15, 10), colour);
}

TEST (ClickableMidiLamp, CrossedOutShowsAnOutlinedCircleWithDiagonals)
{
    const juce::Colour colour (0xff00ff1f);
    ClickableMidiLamp lamp (colour);
    lamp.setSize (21, 21);
    lamp.setLit (true);
    EXPECT_EQ (pixelAt (lamp, 10, 6), colour);

    lamp.setValue (1);
    EXPECT_EQ (lamp.getValue(), 1);
    const auto image = snapshot (lamp);
    const auto dim = colour.darker (0.8f);

    // The crossing of the diagonals, the circle's outline, and inside the
    // circle away from the lines nothing: no activity shows.
    EXPECT_TRUE (coloursNear (image.getPixelAt (10, 10).withAlpha ((juce::uint8) 255), dim, 30));
    EXPECT_GT (juce::jmax (image.getPixelAt (10, 1).getAlpha(), image.getPixelAt (10, 2).getAlpha()), 60);
    EXPECT_EQ (image.getPixelAt (10, 6).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (3, 3).getAlpha(), 100);

    lamp.setValue (0);
    EXPECT_EQ (pixelAt (lamp, 10, 6), colour);
}

TEST (IndicatorLamps, OnlyTheClickableOnesTakeClicks)
{
    ClickTarget parent;
    parent.setSize (60, 20);
    RoundIndicatorLamp plain (juce::Colours::green);
    ClickableRoundIndicatorLamp clickable (juce::Colours::green);
    ClickableMidiLamp midi (juce::Colours::green);
    plain.setBounds (0, 0, 20, 20);
    clickable.setBounds (20, 0, 20, 20);
    midi.setBounds (40, 0, 20, 20);

    for (auto* lamp : std::initializer_list<juce::Component*>{&plain, &clickable, &midi})
        parent.addAndMakeVisible (lamp);

    int clickableClicks = 0, midiClicks = 0;
    juce::ModifierKeys seen;
    clickable.onClick = [&] (const juce::MouseEvent&)
    { ++clickableClicks; };
    midi.onClick = [&] (const juce::MouseEvent& e)
    {
        ++midiClicks;
        seen = e.mods;
    };

    MouseDriver mouse (parent);
    mouse.click ({10, 10});
    EXPECT_EQ (parent.clicks, 1);
    mouse.click ({30, 10});
    mouse.click ({50, 10}, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (parent.clicks, 1);
    EXPECT_EQ (clickableClicks, 1);
    EXPECT_EQ (midiClicks, 1);
    EXPECT_TRUE (seen.isAltDown());

    // Without a callback a click does nothing.
    clickable.onClick = nullptr;
    mouse.click ({30, 10});
    EXPECT_EQ (parent.clicks, 1);
}

TEST (TextPacifier, DotsCycleFromThreeAndRestartWithANewText)
{
    TextPacifier pacifier (juce::Colours::white);
    pacifier.setText ("Scanning");
    EXPECT_EQ (pacifier.getShownText(), "Scanning...");

    std::vector<int> counts;

    for (int i = 0; i < 6; ++i)
    {
        pacifier.advance();
        counts.push_back (pacifier.getDotCount());
    }

    EXPECT_EQ (counts, (std::vector<int>{4, 5, 1, 2, 3, 4}));
    EXPECT_EQ (pacifier.getShownText(), "Scanning....");
    pacifier.setText ("Loading");
    EXPECT_EQ (pacifier.getShownText(), "Loading...");

    // Drawn centred in its colour.
    pacifier.setSize (200, 20);
    const auto image = snapshot (pacifier);
    auto leftmost = 200, rightmost = -1;

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                leftmost = juce::jmin (leftmost, x), rightmost = juce::jmax (rightmost, x);

    ASSERT_GE (rightmost, 0);
    EXPECT_NEAR ((leftmost + rightmost) / 2.0, 100.0, 3.0);
}

//==============================================================================
namespace
{
// What a layer holds that its strip shows: values the audio thread writes.
struct FakeLayer
{
    std::atomic<float> load{0.0f};
    std::atomic<bool> midiActivity{false};
};
} // namespace

TEST (ValueFeed, WidgetsFollowEngineValuesOnATimer)
{
    const Timeouts::ScopedValue quick (Timeouts::displayRefreshMs, 5);
    FakeLayer layer;

    CpuMeter meter;
    meter.followLoad ([&]
                      { return layer.load.load(); });
    layer.load = 0.5f;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return meter.getLoad() == 0.5f; },
                                      2000));
    layer.load = 1.2f;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return meter.getLoad() == 1.2f; },
                                      2000));

    // A lamp flashes on each activity the audio thread reports.
    RoundIndicatorLamp lamp (juce::Colours::green);
    lamp.followActivity ([&]
                         { return layer.midiActivity.exchange (false); });
    layer.midiActivity = true;
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return lamp.isLit(); },
                                      2000));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return ! lamp.isLit(); },
                                      2000));

    std::atomic<float> left{-6.0f}, right{-60.0f};
    BasicVuMeter vu;
    vu.followLevels ([&]
                     { return std::make_pair (left.load(), right.load()); });
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return vu.getLevel (0) == 0.9f && vu.getLevel (1) == 0.0f; },
                                      2000));

    FiveColourProportionMeter bars (juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::yellow, juce::Colours::grey);
    bars.followValues ([]
                       { return std::array<float, 5>{1.0f, 1.0f, 0.0f, 0.0f, 4.0f}; });
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return bars.isValid() && bars.getProportions()[4] == 0.5f; },
                                      2000));

    // Stopped, it follows no more: not once a timer of its poll interval
    // has fired a few times.
    meter.feed.stop();
    EXPECT_FALSE (meter.feed.isRunning());
    layer.load = 0.25f;
    ASSERT_TRUE (waitForTimerPeriods (5, 3));
    EXPECT_NE (meter.getLoad(), 0.25f);
}

// A feed stands still while its widget's window is minimised or hidden (the
// framework's timer thread and the message thread have nothing to do for
// it), and follows again once the window shows; a widget on no window keeps
// its feed running (the tests above).
TEST (ValueFeed, StandsStillWhileItsWindowIsMinimisedOrHidden)
{
    const Timeouts::ScopedValue quick (Timeouts::displayRefreshMs, 5);
    auto polls = 0;
    CpuMeter meter;
    meter.setSize (200, 20);
    meter.followLoad ([&]
                      {
                          ++polls;
                          return 0.5f; });

    // A display without a window manager refuses some of what the framework
    // asks of one.
    ignoreHarmlessXErrors();
    juce::DocumentWindow window ("Meter", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setContentNonOwned (&meter, true);
    window.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return polls > 3; },
                                      5000));
    for (const auto& way : waysWindowsGo())
    {
        SCOPED_TRACE (way.name);
        way.hide (window);
        ASSERT_TRUE (runMessageLoopUntil ([&]
                                          { return meter.feed.isWaitingForWindow(); },
                                          10000));
        EXPECT_TRUE (meter.feed.isRunning());

        // Not once while the window's state was checked twice more.
        const auto seen = polls;
        ASSERT_TRUE (waitForTimerPeriods (ViewTimer::windowCheckMs, 2));
        EXPECT_EQ (polls, seen);

        way.show (window);
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return polls > seen + 3; },
                                          10000));
        EXPECT_FALSE (meter.feed.isWaitingForWindow());
    }

    window.clearContentComponent();
}

// However many views poll at one interval, they run on one framework timer
// (the framework's timer thread and the message thread wake once per beat
// for all of them), every one of them ticks, and a tick may stop, move or
// delete any other of them.
TEST (ViewTimer, TimersOfOneIntervalShareOneFrameworkTimer)
{
    struct Poll final : ViewTimer
    {
        explicit Poll (const juce::Component& view)
            : ViewTimer (view)
        {
        }
        void timerCallback() override
        {
            ++ticks;
            if (onTick)
                onTick();
        }
        int ticks = 0;
        std::function<void()> onTick;
    };

    juce::Component view; // on no window: it counts as shown
    const auto pacesBefore = ViewTimer::getNumPaces();
    std::vector<std::unique_ptr<Poll>> polls;

    for (int i = 0; i < 20; ++i)
    {
        polls.push_back (std::make_unique<Poll> (view));
        polls.back()->startTimer (7);
    }

    EXPECT_EQ (ViewTimer::getNumPaces(), pacesBefore + 1);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return std::all_of (polls.begin(), polls.end(), [] (const auto& p)
                                                            { return p->ticks >= 5; }); },
                                      5000));

    // Ticked on the same beats: no two counts apart by more than the beat
    // in progress.
    const auto [fewest, most] = std::minmax_element (polls.begin(), polls.end(), [] (const auto& a, const auto& b)
                                                     { return a->ticks < b->ticks; });
    EXPECT_LE ((*most)->ticks - (*fewest)->ticks, 1);

    // One tick deletes two others of its beat and stops itself; another
    // moves to an interval of its own.
    auto* stopper = polls[0].get();
    auto* mover = polls[1].get();
    stopper->onTick = [&]
    {
        polls[5].reset();
        polls[6].reset();
        stopper->stopTimer();
    };
    mover->onTick = [mover]
    { mover->startTimer (11); };

    const auto moverTicks = mover->ticks;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return ! stopper->isTimerRunning() && mover->ticks > moverTicks + 3 && polls[7]->ticks > 10; },
                                      5000));
    EXPECT_EQ (ViewTimer::getNumPaces(), pacesBefore + 2);

    // The one that stopped itself ticks no more while the others go on.
    const auto stopperTicks = stopper->ticks, othersTicks = polls[7]->ticks;
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return polls[7]->ticks > othersTicks + 3; },
                                      5000));
    EXPECT_EQ (stopper->ticks, stopperTicks);

    polls.clear();
    EXPECT_EQ (ViewTimer::getNumPaces(), pacesBefore);
}

// A tick that deletes members of its own beat, one that has ticked in it and
// one that has not: the beat goes on with every other member, in order, none
// skipped, and the deleted ones are not ticked, in that beat or later.
TEST (ViewTimer, ATickThatDeletesMembersOfItsBeatLeavesTheRestTicking)
{
    struct Poll final : ViewTimer
    {
        Poll (const juce::Component& view, std::vector<int>& l, int i)
            : ViewTimer (view)
            , log (l)
            , id (i)
        {
        }
        void timerCallback() override
        {
            log.push_back (id);

            if (onTick)
                onTick();
        }

        std::vector<int>& log;
        const int id;
        std::function<void()> onTick;
    };

    juce::Component view; // on no window: it counts as shown
    std::vector<int> log;
    std::vector<std::unique_ptr<Poll>> polls;

    // An interval no other test's timers share, so this beat is theirs.
    constexpr int interval = 13;

    for (int i = 0; i < 10; ++i)
    {
        polls.push_back (std::make_unique<Poll> (view, log, i));
        polls.back()->startTimer (interval);
    }

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return log.size() >= 20; },
                                      5000));

    // On its next tick the sixth deletes the third (ticked already in that
    // beat) and the eighth (not yet).
    size_t deletedAt = 0;
    polls[5]->onTick = [&]
    {
        polls[2].reset();
        polls[7].reset();
        deletedAt = log.size();
        polls[5]->onTick = nullptr;
    };

    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return deletedAt > 0 && log.size() >= deletedAt + 3 + 8 * 2; },
                                      5000));

    const std::vector<int> restOfTheBeat (log.begin() + (long) deletedAt, log.begin() + (long) deletedAt + 3);
    EXPECT_EQ (restOfTheBeat, (std::vector<int>{6, 8, 9}));
    const std::vector<int> nextBeat (log.begin() + (long) deletedAt + 3, log.begin() + (long) deletedAt + 11);
    EXPECT_EQ (nextBeat, (std::vector<int>{0, 1, 3, 4, 5, 6, 8, 9}));

    for (auto i = deletedAt; i < log.size(); ++i)
        ASSERT_TRUE (log[i] != 2 && log[i] != 7) << "a deleted timer ticked at entry " << i;
}

TEST (ValueFeed, StopsBeforeTheWatchedObjectIsDeleted)
{
    const Timeouts::ScopedValue quick (Timeouts::displayRefreshMs, 5);
    BadPointerBroadcaster notices;
    auto layer = std::make_unique<FakeLayer>();
    FakeLayer other;
    std::atomic<int> polls{0};

    CpuMeter meter;
    meter.followLoad ([&polls, watched = layer.get()]
                      {
                          ++polls;
                          return watched->load.load(); });
    meter.feed.watch (notices, layer.get());
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return polls > 2; },
                                      2000));

    // Another layer's deletion leaves the feed running.
    notices.sendBadPointer (&other);
    EXPECT_TRUE (meter.feed.isRunning());

    // The notice comes first, then the layer goes; the poll never runs again.
    notices.sendBadPointer (layer.get());
    layer.reset();
    EXPECT_FALSE (meter.feed.isRunning());
    // Not even once a timer of the poll interval started now has fired a
    // few times.
    const auto seen = polls.load();
    ASSERT_TRUE (waitForTimerPeriods (5, 3));
    EXPECT_EQ (polls.load(), seen);

    // The null pointer stands for any object.
    FakeLayer again;
    meter.followLoad ([&]
                      { return again.load.load(); });
    meter.feed.watch (notices, &again);
    EXPECT_TRUE (meter.feed.isRunning());
    notices.sendBadPointer (nullptr);
    EXPECT_FALSE (meter.feed.isRunning());
}

TEST (ValueFeed, StopsWhenTheNoticesThemselvesAreGone)
{
    const Timeouts::ScopedValue quick (Timeouts::displayRefreshMs, 5);
    auto notices = std::make_unique<BadPointerBroadcaster>();
    FakeLayer layer;

    {
        CpuMeter meter;
        meter.followLoad ([&]
                          { return layer.load.load(); });
        meter.feed.watch (*notices, &layer);
        EXPECT_EQ (notices->getNumListeners(), 1);

        // Its owner (the processor) is gone, so the watched layer may be too.
        notices.reset();
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return ! meter.feed.isRunning(); },
                                          2000));
    }

    // A feed that goes first unregisters.
    BadPointerBroadcaster lasting;

    {
        CpuMeter meter;
        meter.feed.watch (lasting, &layer);
        meter.feed.watch (lasting, &layer);
        EXPECT_EQ (lasting.getNumListeners(), 1);
    }

    EXPECT_EQ (lasting.getNumListeners(), 0);
}
