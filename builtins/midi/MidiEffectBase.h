#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "core/AudioThreadEvents.h"

// What the smaller MIDI effects share: the built-in base, a change
// broadcaster for their editors, and the way the audio thread announces a
// change (a notice the message thread turns into a change message, since
// posting one from the audio thread would lock the message queue).
class MidiEffectBase : public InternalPlugin, public juce::ChangeBroadcaster
{
public:
    explicit MidiEffectBase (const juce::PluginDescription& description)
        : InternalPlugin (description)
    {
        // Its change announcements serve its editor only.
        audioThreadEvents.setWatch ([this]
                                    { return getActiveEditor() != nullptr; });
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool hearsMidiWhileBypassed() const noexcept override { return true; }
    using InternalPlugin::processBlock;
    using InternalPlugin::processBlockBypassed;

    // Delivers the notices raised on the audio thread; tests call
    // deliverPending() on it to have them at once.
    AudioThreadEvents& getAudioThreadEvents() noexcept { return audioThreadEvents; }

protected:
    // Any thread, lock-free: the editors hear of it on the message thread.
    void announceChange() noexcept { changeNotice.raise(); }

private:
    AudioThreadEvents audioThreadEvents{AudioThreadEvents::defaultPollIntervalMs};
    AudioThreadEvents::ChangeNotice changeNotice{audioThreadEvents, *this};

    JUCE_DECLARE_NON_COPYABLE (MidiEffectBase)
};
