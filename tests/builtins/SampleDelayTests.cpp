/*
 * Checks a delay with separate left and right lines by sending impulses through it and finding the
 * sample at which they come out. The helpers build a prepared delay, render impulses in blocks and
 * convert between XML text and the binary plugin state. The delay is driven in two ways: the left
 * and right setters, which send change notices and leave the latency alone, and setDelaySamples,
 * which sets both lines and the reported latency without a notice. Notices arrive through the
 * message loop, so the tests pump it before they count. A delay too long for the current capacity,
 * when asked for off the message thread, stays pending until applyPendingChanges runs.
 */
#include "BuiltinTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include "builtins/framework/SampleDelay.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// At this rate 1 ms is 48 samples, which the millisecond test relies on.
constexpr double sampleRate = 48000.0;

// Returns a delay already prepared for blocks of up to 512 samples, with both lines at 0 and no
// latency.
std::unique_ptr<SampleDelay> makeDelay()
{
    auto delay = std::make_unique<SampleDelay> (SampleDelay::getDescription());
    BuiltinTestSupport::prepare (*delay, sampleRate, 512);
    return delay;
}

// Both channels get a unit impulse at sample 0 (and the left one a second of
// height 0.5 at sample 3), run in blocks of blockSize.
juce::AudioBuffer<float> impulseResponse (SampleDelay& delay, int numSamples, int blockSize, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();

    for (int ch = 0; ch < numChannels; ++ch)
        buffer.setSample (ch, 0, 1.0f);

    // The second, lower impulse shows that spacing and level survive the delay, and it tells left
    // from right. The buffer needs at least 4 samples for it.
    buffer.setSample (0, 3, 0.5f);
    BuiltinTestSupport::renderInBlocks (delay, buffer, {}, blockSize);
    return buffer;
}

// Wraps the text in the binary form a host would hand back, so tests can feed in states the delay
// would not write itself. The text must be well-formed XML, because the parsed result is
// dereferenced directly.
juce::MemoryBlock stateFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Goes through getStateInformation, so the tests see what a host would store. The result is null
// if the block does not hold XML in JUCE's binary form.
std::unique_ptr<juce::XmlElement> savedXml (SampleDelay& delay)
{
    juce::MemoryBlock state;
    delay.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

void restore (SampleDelay& delay, const juce::String& xmlText)
{
    auto block = stateFromXml (xmlText);
    delay.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (SampleDelay, ImpulsesComeOutExactlyTheSetNumberOfSamplesLater)
{
    struct Case
    {
        int left, right, blockSize;
    };

    // The rows cover no delay, one line only, a delay equal to the block size, delays longer than
    // a block and blocks of a single sample. Each delay plus 3 must stay below the 5000 rendered
    // samples, as 4000 + 3 does.
    const Case cases[] = {
        {0, 0, 512},
        {1, 0, 512},
        {0, 1, 1},
        {37, 250, 250},
        {512, 1, 1},
        {1000, 1000, 512},
        {4000, 3, 250},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "left " << c.left << ", right " << c.right << ", blocks of " << c.blockSize);

        auto delay = makeDelay();
        delay->setLeftDelaySamples (c.left);
        delay->setRightDelaySamples (c.right);
        ASSERT_EQ (delay->getLeftDelaySamples(), c.left);
        ASSERT_EQ (delay->getRightDelaySamples(), c.right);

        auto out = impulseResponse (*delay, 5000, c.blockSize);

        // The threshold of 0.1 lies below both impulse heights, so the first hit is the first
        // impulse.
        EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (0), 5000, 0.1f), c.left);
        EXPECT_FLOAT_EQ (out.getSample (0, c.left), 1.0f);
        EXPECT_FLOAT_EQ (out.getSample (0, c.left + 3), 0.5f);
        EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (1), 5000, 0.1f), c.right);
        EXPECT_FLOAT_EQ (out.getSample (1, c.right), 1.0f);

        // Nothing else comes out.
        EXPECT_NEAR (TestAudio::rms (out.getReadPointer (0), 5000), std::sqrt (1.25 / 5000), 1.0e-6);
        // The left line carries 1 + 0.25 = 1.25 of energy and the right one 1, each averaged over
        // 5000 samples. A repeated or leaked impulse would raise the value.
        EXPECT_NEAR (TestAudio::rms (out.getReadPointer (1), 5000), std::sqrt (1.0 / 5000), 1.0e-6);
    }
}

TEST (SampleDelay, NegativeRequestsMeanNoDelay)
{
    auto delay = makeDelay();
    delay->setLeftDelaySamples (-5);
    // Sets both lines and the latency in one call, so the latency check below shows that a
    // negative request is not reported to the host either.
    delay->setDelaySamples (-100);

    EXPECT_EQ (delay->getLeftDelaySamples(), 0);
    EXPECT_EQ (delay->getRightDelaySamples(), 0);
    EXPECT_EQ (delay->getLatencySamples(), 0);

    auto out = impulseResponse (*delay, 64, 64);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (1, 0), 1.0f);
}

TEST (SampleDelay, LinkedModeSetsBothLines)
{
    auto delay = makeDelay();

    delay->setRightDelaySamples (100);
    EXPECT_EQ (delay->getLeftDelaySamples(), 0);
    EXPECT_EQ (delay->getRightDelaySamples(), 100);

    delay->setLeftDelaySamples (10);
    delay->setRightDelaySamples (20);
    // Switching the link on copies left to right at once: the right line goes from 20 to 10
    // without a further setter call.
    delay->setLinkedMode (true);
    EXPECT_EQ (delay->getRightDelaySamples(), 10);

    // While linked, a change works in both directions, so setting the right line moves the left
    // one too.
    delay->setRightDelaySamples (100);
    EXPECT_EQ (delay->getLeftDelaySamples(), 100);
    EXPECT_EQ (delay->getRightDelaySamples(), 100);

    // Unlinking keeps both values; only later changes are separate again.
    delay->setLinkedMode (false);
    delay->setLeftDelaySamples (7);
    EXPECT_EQ (delay->getRightDelaySamples(), 100);
}

TEST (SampleDelay, OnlyTheAlignmentPathChangesTheReportedLatency)
{
    auto delay = makeDelay();

    EXPECT_TRUE (delay->setDelaySamples (64));
    EXPECT_EQ (delay->getLatencySamples(), 64);
    EXPECT_EQ (delay->getLeftDelaySamples(), 64);
    EXPECT_EQ (delay->getRightDelaySamples(), 64);

    // Returns false because both lines already stand at 64.
    EXPECT_FALSE (delay->setDelaySamples (64));
    EXPECT_EQ (delay->getLatencySamples(), 64);

    // Left is now 10 and right still 64, while the latency told to the host stays at 64.
    delay->setLeftDelaySamples (10);
    EXPECT_EQ (delay->getLatencySamples(), 64);

    // One line differing is enough for a change.
    EXPECT_TRUE (delay->setDelaySamples (64));
}

TEST (SampleDelay, MillisecondsFollowTheSampleRate)
{
    // Before any prepare call the conversion works at 44100 Hz, or 44.1 samples per millisecond.
    SampleDelay unprepared (SampleDelay::getDescription());
    unprepared.setLeftDelayMilliseconds (1.0f);
    EXPECT_EQ (unprepared.getLeftDelaySamples(), 44); // 44.1 + 0.5, truncated
    unprepared.setRightDelayMilliseconds (10.0f);
    // 10 ms is 441 samples, and 441.5 truncates to 441. The way back, 441 / 44.1, gives exactly
    // the 10 ms asked for.
    EXPECT_EQ (unprepared.getRightDelaySamples(), 441);
    EXPECT_FLOAT_EQ (unprepared.getRightDelayMilliseconds(), 10.0f);

    auto delay = makeDelay();
    delay->setLeftDelayMilliseconds (1.0f);
    EXPECT_EQ (delay->getLeftDelaySamples(), 48);
    EXPECT_FLOAT_EQ (delay->getLeftDelayMilliseconds(), 1.0f);

    // Out-of-range and non-finite times give the nearest bound, never an
    // undefined conversion.
    delay->setLeftDelayMilliseconds (1.0e30f);
    EXPECT_EQ (delay->getLeftDelaySamples(), SampleDelay::maxDelaySamples);
    delay->setLeftDelayMilliseconds (-3.0f);
    EXPECT_EQ (delay->getLeftDelaySamples(), 0);
    // NaN fails every ordered comparison, so clamping does not catch it by itself in every form;
    // the result must still be 0.
    delay->setLeftDelayMilliseconds (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (delay->getLeftDelaySamples(), 0);
}

TEST (SampleDelay, StateRoundTrip)
{
    auto delay = makeDelay();

    // Comparing the whole element pins the attribute names, their order and the 0/1 form of the
    // flags. The latency is not among them.
    auto fresh = savedXml (*delay);
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               R"(<SampleDelay leftDelaySamples="0" rightDelaySamples="0" millisecondsMode="0" linkedMode="0"/>)");

    // Gives this delay a latency of 30, which the saved state does not carry.
    delay->setDelaySamples (30);
    delay->setLeftDelaySamples (123);
    delay->setRightDelaySamples (456);
    delay->setMillisecondsMode (true);
    delay->setLinkedMode (true); // right takes the left's 123

    auto xml = savedXml (*delay);
    EXPECT_EQ (xml->getStringAttribute ("leftDelaySamples"), "123");
    EXPECT_EQ (xml->getStringAttribute ("rightDelaySamples"), "123");
    EXPECT_EQ (xml->getStringAttribute ("millisecondsMode"), "1");
    EXPECT_EQ (xml->getStringAttribute ("linkedMode"), "1");

    auto other = makeDelay();
    // The lines differ although linkedMode is on. Restoring through the linked setters would leave
    // both with the same value, so the order of restoring would matter.
    restore (*other, R"(<SampleDelay leftDelaySamples="5" rightDelaySamples="900" millisecondsMode="1" linkedMode="1"/>)");

    // Restored one by one, not through the linked setters; the latency stays.
    EXPECT_EQ (other->getLeftDelaySamples(), 5);
    EXPECT_EQ (other->getRightDelaySamples(), 900);
    EXPECT_TRUE (other->isMillisecondsMode());
    EXPECT_TRUE (other->isLinkedMode());
    EXPECT_EQ (other->getLatencySamples(), 0);

    auto out = impulseResponse (*other, 1000, 512);
    EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (0), 1000, 0.1f), 5);
    EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (1), 1000, 0.1f), 900);
}

TEST (SampleDelay, RestoringReadsOnlyItsOwnElementAndCapsWhatItReads)
{
    struct Case
    {
        const char* xml;
        int left, right;
        bool msMode, linked;
        bool changed;
    };

    constexpr int max = SampleDelay::maxDelaySamples;

    // The first two rows must leave everything alone, and the tag name is case-sensitive. For the
    // delay's own element, a missing or unreadable number becomes 0, a negative one is raised to 0
    // and a huge one stops at max.
    const Case cases[] = {
        {R"(<Other leftDelaySamples="5"/>)", 11, 22, false, false, false},
        {R"(<sampledelay leftDelaySamples="5"/>)", 11, 22, false, false, false},
        {R"(<SampleDelay/>)", 0, 0, false, false, true},
        {R"(<SampleDelay leftDelaySamples="1e12" rightDelaySamples="99999999999999999999"/>)", max, max, false, false, true},
        {R"(<SampleDelay leftDelaySamples="-7" rightDelaySamples="banana"/>)", 0, 0, false, false, true},
        // No hexadecimal, no "nan" or "inf": they are no numbers.
        {R"(<SampleDelay leftDelaySamples="nan" rightDelaySamples="inf" millisecondsMode="true"/>)", 0, 0, true, false, true},
        {R"(<SampleDelay leftDelaySamples="0x7fffffff" rightDelaySamples="0000000000000000000000000000012"/>)", 0, 12, false, false, true},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        auto delay = makeDelay();
        // Values other than 0 separate a state that was ignored, which leaves 11 and 22, from one
        // that was read as zeros.
        delay->setLeftDelaySamples (11);
        delay->setRightDelaySamples (22);
        // Delivers the notices from the two setters before the counter is attached, so that it
        // counts only those from restoring.
        pumpMessages();

        ChangeMessageCounter notices (*delay);
        restore (*delay, c.xml);
        pumpMessages();

        EXPECT_EQ (delay->getLeftDelaySamples(), c.left);
        EXPECT_EQ (delay->getRightDelaySamples(), c.right);
        EXPECT_EQ (delay->isMillisecondsMode(), c.msMode);
        EXPECT_EQ (delay->isLinkedMode(), c.linked);
        EXPECT_EQ (notices.count > 0, c.changed);
        // A stored number must not make the delay claim more memory than its own limit, however
        // large it is.
        EXPECT_LE (delay->getLeftCapacity(), max);
        EXPECT_LE (delay->getRightCapacity(), max);
    }
}

TEST (SampleDelay, ChangeNoticesForTheEditorButNotForAlignment)
{
    auto delay = makeDelay();
    pumpMessages();
    ChangeMessageCounter notices (*delay);

    // Also brings both lines to 300, so the next setter call asks for the value already in place.
    delay->setDelaySamples (300);
    pumpMessages();
    EXPECT_EQ (notices.count, 0);

    delay->setLeftDelaySamples (300); // unchanged
    pumpMessages();
    EXPECT_EQ (notices.count, 0);

    // The message loop is pumped after each step because JUCE merges change messages that are
    // still waiting; two steps in a row could arrive as one notice.
    delay->setLeftDelaySamples (301);
    pumpMessages();
    EXPECT_EQ (notices.count, 1);

    delay->setMillisecondsMode (false); // always notifies
    pumpMessages();
    EXPECT_EQ (notices.count, 2);
}

TEST (SampleDelay, LongerDelaysAskedForOffTheMessageThreadWaitForItToMakeRoom)
{
    auto delay = makeDelay();
    delay->setDelaySamples (100);
    // Remembered to show later that the other thread did not enlarge the line.
    auto capacity = delay->getLeftCapacity();
    ASSERT_GE (capacity, 100);
    EXPECT_FALSE (delay->needsMessageThread());

    // The alignment path runs on the audio thread: no allocation there, and
    // nothing posted to the message thread either; the delay and the
    // latency wait until the message thread applies them.
    bool changed = false;
    std::thread audioThread ([&]
                             { changed = delay->setDelaySamples (20000); });
    // Joining first makes it safe to read changed and the delay's state from this thread.
    audioThread.join();

    // The call reports a change although nothing has been applied yet. A caller learns from
    // needsMessageThread() that the message thread still has work to do.
    EXPECT_TRUE (changed);
    EXPECT_TRUE (delay->needsMessageThread());
    EXPECT_EQ (delay->getLatencySamples(), 100);
    EXPECT_EQ (delay->getLeftCapacity(), capacity);
    EXPECT_EQ (delay->getLeftDelaySamples(), 100);

    // Until then the old delay keeps running.
    auto before = impulseResponse (*delay, 512, 512);
    EXPECT_EQ (TestAudio::firstSampleAbove (before.getReadPointer (0), 512, 0.1f), 100);

    pumpMessages();
    EXPECT_EQ (delay->getLeftDelaySamples(), 100) << "nothing was posted";

    // Runs on the test's main thread, which acts as the message thread here. Room, both delays and
    // the latency change in this one step.
    EXPECT_TRUE (delay->applyPendingChanges());
    EXPECT_FALSE (delay->needsMessageThread());
    EXPECT_EQ (delay->getLatencySamples(), 20000);
    EXPECT_EQ (delay->getLeftDelaySamples(), 20000);
    EXPECT_EQ (delay->getRightDelaySamples(), 20000);
    EXPECT_GE (delay->getLeftCapacity(), 20000);

    // Preparing clears the lines, so the impulses of the earlier render cannot come out in this
    // one.
    delay->prepareToPlay (sampleRate, 512);
    // 21000 samples leave room for the impulse at 20000 and the smaller one at 20003.
    auto after = impulseResponse (*delay, 21000, 512);
    EXPECT_EQ (TestAudio::firstSampleAbove (after.getReadPointer (0), 21000, 0.1f), 20000);
    EXPECT_EQ (TestAudio::firstSampleAbove (after.getReadPointer (1), 21000, 0.1f), 20000);

    // A shorter delay fits and applies at once, on any thread; so does one
    // the message thread made room for beforehand.
    std::thread shorter ([&]
                         { delay->setDelaySamples (50); });
    shorter.join();
    EXPECT_EQ (delay->getLeftDelaySamples(), 50);

    // Grows the capacity without touching the current delay, so the thread below finds enough room
    // and needs no pending step.
    delay->reserve (30000);
    std::thread reserved ([&]
                          { delay->setDelaySamples (30000); });
    reserved.join();
    EXPECT_EQ (delay->getLeftDelaySamples(), 30000);
    EXPECT_EQ (delay->getRightDelaySamples(), 30000);
}

TEST (SampleDelay, NoOldAudioComesBackWhenADelayIsSwitchedOffAndOnAgain)
{
    auto delay = makeDelay();
    delay->setLeftDelaySamples (100);

    juce::AudioBuffer<float> loud (2, 50);
    loud.clear();
    for (int i = 0; i < 50; ++i)
        loud.setSample (0, i, 1.0f);
    BuiltinTestSupport::renderInBlocks (*delay, loud, {}, 50); // 50 loud samples in flight

    // Going through 0 must drop what the line holds. Otherwise the 50 loud samples would come out
    // at samples 50 to 99 of the quiet render, 100 after they went in.
    delay->setLeftDelaySamples (0);
    delay->setLeftDelaySamples (100);

    juce::AudioBuffer<float> quiet (2, 200);
    quiet.clear();
    BuiltinTestSupport::renderInBlocks (*delay, quiet, {}, 200);
    EXPECT_EQ (TestAudio::peak (quiet.getReadPointer (0), 200), 0.0f);

    // Preparing again clears what is in flight too.
    delay->setLeftDelaySamples (10);
    juce::AudioBuffer<float> more (2, 5);
    more.clear();
    for (int i = 0; i < 5; ++i)
        more.setSample (0, i, 1.0f);
    // Five samples go into a delay of 10, so none has come out yet. Without the clearing they
    // would follow at samples 5 to 9 of the next render, well inside its 20.
    BuiltinTestSupport::renderInBlocks (*delay, more, {}, 5);
    delay->prepareToPlay (sampleRate, 512);
    juce::AudioBuffer<float> afterPrepare (2, 20);
    afterPrepare.clear();
    BuiltinTestSupport::renderInBlocks (*delay, afterPrepare, {}, 20);
    EXPECT_EQ (TestAudio::peak (afterPrepare.getReadPointer (0), 20), 0.0f);
}

TEST (SampleDelay, AMonoBlockDelaysItsOneChannel)
{
    auto delay = makeDelay();
    delay->setLeftDelaySamples (3);
    delay->setRightDelaySamples (9);

    // With a single channel the left setting applies, giving 3, and the right line's 9 has no
    // effect.
    auto out = impulseResponse (*delay, 64, 64, 1);
    EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (0), 64, 0.1f), 3);
}

TEST (SampleDelay, MidiPassesUntouched)
{
    auto delay = makeDelay();
    delay->setDelaySamples (10);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    delay->processBlock (buffer, midi);

    ASSERT_EQ (midi.getNumEvents(), 1);
    // The event keeps its position 5 and is not moved to 15 along with the audio.
    EXPECT_EQ ((*midi.begin()).samplePosition, 5);
}
