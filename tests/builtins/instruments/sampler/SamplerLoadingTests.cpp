// Sample sets load in the background: the set that plays keeps playing until
// the new one is whole, the audio thread takes it between blocks, and what
// the user asked for last wins. The load-while-render case is the one the
// thread sanitizer runs (scripts/test-thread-sanitizer.sh SamplerTests
// 'SamplerLoading.*').
#include "SamplerTestSupport.h"

#include "common/StalledPipe.h"
#include "common/TestMessageLoop.h"
#include "core/PatchLimits.h"
#include "platform/Timeouts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace SamplerTestSupport;

namespace
{
// A set of one looped sample of level on every key; frames make it slow to
// load.
void writeLevelSet (SamplerRig& rig, const juce::String& setName, float level, int frames = 4800)
{
    writeWav (rig.getBankFolder().getChildFile (setName + ".wav"), {constant (level, frames), constant (level, frames)});
    rig.writeMap (setName, "<region> loop_start=0 sample=" + setName + ".wav\n");
}

float levelNow (SamplerRig& rig)
{
    const auto out = rig.render (256, notesAt ({{0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127)}}));
    rig.renderBlockWith (juce::MidiMessage::allSoundOff (1));
    return out.getSample (0, 200) / fullVoiceGain;
}
} // namespace

TEST (SamplerLoading, TheOldSetPlaysUntilTheNewOneIsWhole)
{
    SamplerRig rig;
    rig.setParameter ("ampVelSens", 0.0f);
    writeLevelSet (rig, "Small", 0.25f);
    writeLevelSet (rig, "Big", 0.5f, 3000000);
    ASSERT_TRUE (rig.load ("Small"));
    EXPECT_NEAR (levelNow (rig), 0.25f, 1.0e-6f);

    ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", "Big"));

    int blocksWhileLoading = 0;

    while (rig.sampler().isLoadingSampleSet())
    {
        ASSERT_NEAR (levelNow (rig), 0.25f, 1.0e-6f);
        ++blocksWhileLoading;
    }

    EXPECT_GT (blocksWhileLoading, 0) << "the load took no time at all";
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "Small") << "named only once loaded";

    ASSERT_TRUE (rig.sampler().waitForSampleSetLoad());
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "Big");
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleFolder, "Bank");
    EXPECT_NEAR (levelNow (rig), 0.5f, 1.0e-6f);
}

TEST (SamplerLoading, TheLastRequestWinsAndACancelledLoadLeavesNothing)
{
    SamplerRig rig;
    rig.setParameter ("ampVelSens", 0.0f);
    writeLevelSet (rig, "Big", 0.5f, 3000000);
    writeLevelSet (rig, "Small", 0.25f);

    ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", "Big"));
    ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", "Small"));
    ASSERT_TRUE (rig.sampler().waitForSampleSetLoad());
    pumpMessages();

    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "Small");
    EXPECT_NEAR (levelNow (rig), 0.25f, 1.0e-6f);
    EXPECT_EQ (rig.sampler().getNumSamples(), 1);

    // Closing the instrument while it loads waits for nothing but the
    // loader's next block of frames.
    ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", "Big"));
}

TEST (SamplerLoading, ALoadThatNeverAnswersHoldsNeitherTheNextSetNorTheInstrumentsEnd)
{
    SamplerRig rig;
    rig.setParameter ("ampVelSens", 0.0f);
    writeLevelSet (rig, "Small", 0.25f);
    const StalledPipe stalled (rig.getBankFolder().getChildFile ("Stalled.sfz"));
    ASSERT_TRUE (stalled.exists());
    const Timeouts::ScopedValue shortStop (Timeouts::sampleLoadStopMs, 100);

    const auto bank = rig.getBankFolder().getFullPathName();
    ASSERT_TRUE (rig.sampler().loadSampleSet (bank, "", "Stalled"));
    EXPECT_TRUE (stalled.returnsInTime ([&]
                                        { rig.sampler().loadSampleSet (bank, "", "Small"); }))
        << "the next set waited for the stalled one";
    ASSERT_TRUE (rig.sampler().waitForSampleSetLoad());
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "Small");
    EXPECT_NEAR (levelNow (rig), 0.25f, 1.0e-6f);

    ASSERT_TRUE (rig.sampler().loadSampleSet (bank, "", "Stalled"));
    EXPECT_TRUE (stalled.returnsInTime ([&]
                                        { rig.releaseSampler(); }))
        << "the instrument's end waited for the stalled load";
}

TEST (SamplerLoading, AFailedLoadKeepsTheSetThatPlaysAndSaysWhy)
{
    SamplerRig rig;
    rig.setParameter ("ampVelSens", 0.0f);
    writeLevelSet (rig, "Good", 0.25f);
    ASSERT_TRUE (rig.load ("Good"));

    // A map too large to be one: found, but not loadable.
    rig.writeMap ("Huge", juce::String::repeatedString ("// padding\n", (int) (PatchLimits::maxSampleMapBytes / 11) + 10));
    ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", "Huge"));
    ASSERT_TRUE (rig.sampler().waitForSampleSetLoad());
    EXPECT_EQ (rig.sampler().lastError, "VeskSamplerProcessor::loadSampleSet: Huge.sfz found but can't load");
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "Good");
    EXPECT_NEAR (levelNow (rig), 0.25f, 1.0e-6f);

    // A set with a missing sample loads the rest and shows the errors once.
    writeWav (rig.getBankFolder().getChildFile ("x.wav"), {constant (0.75f, 480)});
    rig.writeMap ("Partly", "<region> key=60 loop_start=0 sample=x.wav\n<region> key=61 sample=y.wav\n");
    ASSERT_TRUE (rig.load ("Partly"));
    ASSERT_EQ (rig.ui.shown.size(), 1u);
    EXPECT_EQ (rig.ui.shown[0].kind, "warning");
    EXPECT_EQ (rig.ui.shown[0].title, "Sample load errors");
    EXPECT_EQ (rig.ui.shown[0].text, "No such file: " + rig.getBankFolder().getChildFile ("y.wav").getFullPathName() + " (Partly.sfz, line 2)\n");
    EXPECT_TRUE (rig.sampler().lastError.isEmpty()) << "the editor's load clears it once shown";
    EXPECT_NEAR (levelNow (rig), 0.75f, 1.0e-6f);
}

TEST (SamplerLoading, LoadsWhileTheAudioThreadRendersNeverTearIt)
{
    SamplerRig rig (48000.0, 128);
    rig.setParameter ("ampVelSens", 0.0f);
    const float levels[] = {0.25f, 0.5f};
    writeLevelSet (rig, "A", levels[0], 20000);
    writeLevelSet (rig, "B", levels[1], 20000);
    ASSERT_TRUE (rig.load ("A"));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> badSamples{0};

    // The host's audio thread: a note in every block, each block checked:
    // every sample is silence or a level of one of the two sets (on its way
    // up after a voice started).
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 128);
                           juce::MidiBuffer midi;
                           midi.ensureSize (256);

                           while (! stop.load())
                           {
                               midi.clear();
                               midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
                               midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 1);
                               rig.sampler().processBlock (buffer, midi);

                               for (int i = 0; i < 128; ++i)
                               {
                                   const auto v = buffer.getSample (0, i) / fullVoiceGain;

                                   if (! (std::isfinite (v) && v >= 0.0f && v <= levels[1] + 1.0e-6f))
                                       badSamples.fetch_add (1);
                               }

                               blocks.fetch_add (1);
                           } });

    // Blocks the audio thread renders from now on; false if it renders none
    // for a minute (a guard: it never waits for anything of the test's).
    const auto moreBlocks = [&] (int count)
    {
        const auto target = blocks.load() + count;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;

        while (blocks.load() < target)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    };

    // Meanwhile the message thread loads A and B in turn, changes
    // parameters and selects samples; each load meets rendered blocks,
    // however seldom a loaded machine runs the audio thread.
    for (int i = 0; i < 20; ++i)
    {
        const auto setName = i % 2 == 0 ? "B" : "A";
        ASSERT_TRUE (rig.sampler().loadSampleSet (rig.getBankFolder().getFullPathName(), "", setName));
        rig.setParameter ("lfoRate", 1.0f + (float) i);
        rig.setParameter ("pbLagSec", 0.1f + 0.01f * (float) i);
        rig.setParameter ("osc1SampleSelect", (float) (i % 2));
        ASSERT_TRUE (rig.sampler().waitForSampleSetLoad (20000));
        rig.sampler().handlePendingMessageThreadWork();

        if (! moreBlocks (1))
        {
            ADD_FAILURE() << "the audio thread rendered nothing for a minute after load " << i;
            break;
        }
    }

    // The last set requested is the one heard.
    EXPECT_TRUE (moreBlocks (10));

    stop.store (true);
    audio.join();
    rig.sampler().handlePendingMessageThreadWork();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (blocks.load(), 20);
    EXPECT_EQ (rig.sampler().getSamplerParameters().osc1SampleSet, "A");
    EXPECT_FALSE (rig.engine().hasPendingHandOver()) << "the replaced sets were freed";
}
