// Plexa.vst3 with its editor open in a host window, as hosts show it: the
// editor runs on the host's run loop, and the host calls state and
// activation from a thread of its own while it holds its message-manager
// lock (the framework's VST 3 hosting does that around these calls), so the
// plug-in's message thread cannot run until the call returns.
#include "Vst3TestSupport.h"

#include "XErrors.h"
#include "common/TestAudio.h"
#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace PlexaVst3;

namespace
{
constexpr int notePosition = 100;

// Runs call on a thread of the host's that holds the host's message-manager
// lock for the whole call, while this thread, the host's message thread,
// runs its loop (and so stands still while the lock is held).
void underHostLock (const std::function<void()>& call)
{
    std::atomic<bool> returned{false};
    std::thread thread ([&]
                        {
                            {
                                const juce::MessageManagerLock lock;
                                call();
                            }
                            returned.store (true); });
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return returned.load(); },
                                      60000));
    thread.join();
}
} // namespace

// The state a host restores from its own thread is the plug-in's state the
// moment the call returns, the state it then saves is that one, and a note
// after an activation made the same way sounds at its sample.
TEST (Vst3EditorHost, StateAndActivationFromAHostThreadHoldingTheLockFinishInTheCall)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    const auto knobs = knobsOf (*instance);
    ASSERT_FALSE (knobs.isEmpty());

    juce::Random random (61);
    std::vector<float> saved;

    for (auto* knob : knobs)
    {
        saved.push_back (random.nextFloat());
        knob->setValueNotifyingHost (saved.back());
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    for (auto* knob : knobs)
        knob->setValueNotifyingHost (random.nextFloat());

    OpenEditor open (*instance);
    ASSERT_NE (open.editor, nullptr);
    pumpMessages();

    std::vector<float> afterRestore;
    juce::MemoryBlock savedAgain;

    underHostLock ([&]
                   {
                       instance->setStateInformation (state.getData(), (int) state.getSize());

                       for (auto* knob : knobs)
                           afterRestore.push_back (knob->getValue());

                       instance->getStateInformation (savedAgain); });

    ASSERT_EQ (afterRestore.size(), saved.size());

    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR (afterRestore[i], saved[i], 1.0e-6f) << "knob " << i;

    auto restoredPatch = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    auto savedPatch = juce::AudioProcessor::getXmlFromBinary (savedAgain.getData(), (int) savedAgain.getSize());
    ASSERT_TRUE (restoredPatch != nullptr && savedPatch != nullptr);
    EXPECT_TRUE (savedPatch->isEquivalentTo (restoredPatch.get(), false));

    instance->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    underHostLock ([&]
                   { instance->prepareToPlay (sampleRate, blockSize); });

    const auto out = renderNotes (*instance, {69}, 8, notePosition);
    EXPECT_EQ (onsetOf (out, 0), notePosition);
    EXPECT_GT (TestAudio::rms (out.getReadPointer (0, blockSize), 4 * blockSize), 0.01);

    underHostLock ([&]
                   { instance->releaseResources(); });
}

// After such calls the editor and the plug-in's messages go on: the editor
// can be closed and opened again and the host's loop keeps turning.
TEST (Vst3EditorHost, TheEditorClosesAndOpensAgainAfterCallsUnderTheHostLock)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    juce::MemoryBlock state;
    instance->getStateInformation (state);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        OpenEditor open (*instance);
        ASSERT_NE (open.editor, nullptr);
        pumpMessages();

        underHostLock ([&]
                       { instance->setStateInformation (state.getData(), (int) state.getSize()); });
        pumpMessages();
    }

    OpenEditor again (*instance);
    ASSERT_NE (again.editor, nullptr);
    pumpMessages();
}
