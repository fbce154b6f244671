/*
 * Checks a parameter that stores a normalised value from 0 to 1 and reports changes in two ways.
 * The value callback runs inside setValue and receives the parameter's index and the value in
 * units; change messages reach listeners later, once pumpMessages has run the message loop. The
 * tests count both separately, because they follow different rules. The last one sets a value from
 * another thread, where the change message has to wait in an AudioThreadEvents object until that
 * is asked to deliver.
 */
#include "common/TestMessageLoop.h"
#include "core/AudioThreadEvents.h"
#include "core/MyParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Change messages are asynchronous and several may be merged into one, so the count means
// something only after the message loop has run.
struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// The callback captures this object's address, so the log must not move or die while the parameter
// can still call it.
struct CallbackLog
{
    std::vector<std::pair<int, float>> calls;

    void attach (MyParameter& p)
    {
        p.setValueCallback ([this] (int index, float value)
                            { calls.push_back ({index, value}); });
    }
};
} // namespace

TEST (MyParameter, LevelRangeDefaultsAndCallbackInUnits)
{
    // The arguments are index, minimum, maximum and default. The default 0 in -40..10 is
    // normalised to (0 + 40) / 50 = 0.8.
    MyParameter level (0, -40.0f, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ (level.getValue(), 0.8f);
    EXPECT_FLOAT_EQ (level.getDenormalisedValue(), 0.0f);

    CallbackLog log;
    log.attach (level);
    level.setValue (0.5f, true);

    ASSERT_EQ (log.calls.size(), 1u);
    EXPECT_EQ (log.calls[0].first, 0);
    // Halfway through the range: -40 + 0.5 * 50 = -15.
    EXPECT_FLOAT_EQ (log.calls[0].second, -15.0f);
}

TEST (MyParameter, ValuesAreLimitedAndNonFiniteValuesIgnored)
{
    MyParameter send (3, 0.0f, 1.0f, 0.0f);
    CallbackLog log;
    log.attach (send);

    struct Case
    {
        float input;
        bool notify;
        float expected;
        size_t callbacks;
    };

    // The rows build on each other: one parameter runs through them in order, and callbacks is the
    // running total. After 0.25 is stored, the three non-finite inputs leave both value and total
    // alone, even where notify is true.
    const Case cases[] = {
        {1.7f, true, 1.0f, 1},
        {-0.2f, false, 0.0f, 1},
        {0.25f, false, 0.25f, 1},
        {std::numeric_limits<float>::quiet_NaN(), true, 0.25f, 1},
        {std::numeric_limits<float>::infinity(), true, 0.25f, 1},
        {-std::numeric_limits<float>::infinity(), false, 0.25f, 1},
        {0.75f, true, 0.75f, 2},
    };

    for (auto& c : cases)
    {
        send.setValue (c.input, c.notify);
        EXPECT_FLOAT_EQ (send.getValue(), c.expected) << c.input;
        EXPECT_EQ (log.calls.size(), c.callbacks) << c.input;
    }

    EXPECT_EQ (log.calls.back().first, 3);
}

TEST (MyParameter, ChangeMessageOnlyWhenTheValueChangesButCallbackAlways)
{
    MyParameter pan (1, 0.0f, 1.0f, 0.5f);
    ChangeCounter counter;
    pan.addChangeListener (&counter);
    CallbackLog log;
    log.attach (pan);

    pan.setValue (0.5f, true); // same value
    pumpMessages();
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (log.calls.size(), 1u);

    pan.setValue (0.9f, true);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (log.calls.size(), 2u);

    // Without notification the value still changes, but neither the callback nor a change message
    // follows.
    pan.setValue (0.1f, false);
    pumpMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (log.calls.size(), 2u);

    pan.removeChangeListener (&counter);
}

TEST (MyParameter, SetRangeMakesTheDefaultCurrentSilently)
{
    MyParameter level (2, -40.0f, 10.0f, 0.0f);
    CallbackLog log;
    log.attach (level);
    level.setLabel ("dB");

    level.setRange (-24.0f, 6.0f, 0.0f);
    // The default is kept in units and normalised again for the new range: (0 + 24) / 30 = 0.8. It
    // becomes the current value without a callback, and the label survives.
    EXPECT_FLOAT_EQ (level.getValue(), 0.8f);
    EXPECT_FLOAT_EQ (level.getMinValue(), -24.0f);
    EXPECT_FLOAT_EQ (level.getDefaultValue(), 0.0f);
    EXPECT_TRUE (log.calls.empty());
    EXPECT_EQ (level.getLabel(), "dB");
}

TEST (MyParameter, StepSizes)
{
    MyParameter wide (0, -100.0f, 100.0f, 0.0f);
    // A normalised step of 0.01 over a range of 200 units is 2 units.
    EXPECT_FLOAT_EQ (wide.getStepSize(), 2.0f);
    EXPECT_FLOAT_EQ (wide.getNormalisedStepSize(), 0.01f);
}

TEST (MyParameter, EmptyRangeNeverDividesByZero)
{
    MyParameter fixed (0, 5.0f, 5.0f, 5.0f);
    // With maximum equal to minimum, normalising would divide by 5 - 5 = 0. The value is 0
    // instead, which converts back to the minimum, 5.
    EXPECT_FLOAT_EQ (fixed.getValue(), 0.0f);
    EXPECT_FLOAT_EQ (fixed.getDenormalisedValue(), 5.0f);

    fixed.setRange (1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ (fixed.getValue(), 0.0f);
}

TEST (MyParameter, ChangesOffTheMessageThreadReachListenersThroughTheEventsWithoutAPost)
{
    // Polled only when the test asks: the events' own timer would deliver
    // whenever the message loop happens to run it.
    AudioThreadEvents events (60 * 60 * 1000);
    MyParameter parameter (0, -40.0f, 10.0f, 0.0f);
    parameter.deliverChangesThrough (events);
    ChangeCounter listener;
    parameter.addChangeListener (&listener);
    std::atomic<float> heard{0.0f};
    parameter.setValueCallback ([&] (int, float value)
                                { heard.store (value); });

    std::thread audio ([&]
                       { parameter.setValue (0.5f, true); });
    audio.join();

    // The value and the callback are there at once; the change message
    // only once the events deliver (pumping alone finds nothing posted).
    EXPECT_EQ (parameter.getValue(), 0.5f);
    EXPECT_EQ (heard.load(), -15.0f);
    pumpMessages();
    EXPECT_EQ (listener.count, 0);

    // Hands over the change noted by the other thread. The message loop must run once more before
    // the listener hears of it.
    events.deliverPending();
    pumpMessages();
    EXPECT_EQ (listener.count, 1);

    // On the message thread the message goes as before.
    parameter.setValue (0.75f, true);
    pumpMessages();
    EXPECT_EQ (listener.count, 2);
    parameter.removeChangeListener (&listener);
}
