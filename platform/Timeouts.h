#pragma once

#include <atomic>

// The program's waiting times. They are values rather than literals so tests
// can shorten them (ScopedValue) instead of waiting seconds for a time-out.
struct Timeouts
{
    // How long the audio thread waits for the layers of one stage.
    static std::atomic<int> stageWaitMs;
    // How long removing a layer waits for the thread that renders it.
    static std::atomic<int> layerRemovalMs;
    // The same, where the whole patch is replaced.
    static std::atomic<int> layerRemovalLongMs;
    // How long a processor that goes waits for a render thread still stuck
    // in a plug-in before it leaves the thread to itself.
    static std::atomic<int> workerShutdownMs;
    // Delay between a settings change and the save of the settings file.
    static std::atomic<int> settingsSaveDelayMs;
    // How much longer than its own time-out for one plug-in a scanner run may
    // go on without any sign of progress before the host ends it.
    static std::atomic<int> scannerSilenceMarginMs;
    // How long a force stop waits for the scanner it killed to be gone; one
    // still there is collected later, as soon as it has ended.
    static std::atomic<int> scannerKillWaitMs;
    // How long a host's call waits for a message thread that shows no sign
    // of life before it gives up on it (MessageThreadCall).
    static std::atomic<int> messageThreadAnswerMs;
    // How long a host's call waits for a message thread the host may block
    // before the calling thread takes its messages over (MessageThreadCall).
    static std::atomic<int> messageThreadTakeOverMs;
    // How long stopping a sound's load (the SoundFont Player's loader) waits
    // for it before leaving it to finish alone.
    static std::atomic<int> soundLoadStopMs;
    // The same for the sampler's sample-set loader.
    static std::atomic<int> sampleLoadStopMs;
    // The same for the preset database's rebuild when the database goes.
    static std::atomic<int> databaseRebuildStopMs;
    // The half period of a learn button's blinking.
    static std::atomic<int> iconFlashMs;
    // How long a knob's label keeps showing the value once nothing hovers.
    static std::atomic<int> knobValueTextMs;
    // How long an activity lamp stays lit after its last flash.
    static std::atomic<int> lampFlashMs;
    // How often meters and lamps read the values they follow.
    static std::atomic<int> displayRefreshMs;
    // How long the sampler's editor waits, once its lists are filled, before
    // it selects and loads the sound it shows.
    static std::atomic<int> samplerSoundSelectMs;

    // Sets a time-out for the life of this object, then restores it.
    class ScopedValue
    {
    public:
        ScopedValue (std::atomic<int>& timeout, int newValue) noexcept
            : target (timeout)
            , previous (timeout.exchange (newValue))
        {
        }

        ~ScopedValue() { target.store (previous); }

        ScopedValue (const ScopedValue&) = delete;
        ScopedValue& operator= (const ScopedValue&) = delete;

    private:
        std::atomic<int>& target;
        int previous;
    };
};
