#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/instruments/soundfont/SfontSynth.h"
#include "core/LeavableThread.h"
#include "core/RealtimeHandOver.h"

#include <mutex>

class SoundFontPlayerEditor; // the GUI layer's (gui/builtins)

// The built-in "SoundFont Player": plays one SF2 or SFZ file. Files load on
// a thread of their own ("SFZLoad") while the audio thread goes on
// rendering; a file inside the data folder is remembered relative to it, so
// patches follow the data folder when it moves.
//
// Threads: processBlock on the audio thread; the "SFZLoad" thread builds a
// sound and hands it over without a lock (the audio thread takes it at the
// start of its next block, stopping the voices of the old one, and gives the
// old one back to be freed elsewhere), so the audio thread never waits for a
// load; everything else on the message thread.
class SoundFontPlayer : public InternalPlugin,
                        public juce::ChangeBroadcaster
{
public:
    static constexpr BuiltinInfo info{"SoundFont Player", BuiltinInfo::Kind::instrument, 0, 2, true, false};
    using Editor = SoundFontPlayerEditor;

    explicit SoundFontPlayer (const juce::PluginDescription& description);
    ~SoundFontPlayer() override;

    static juce::PluginDescription getDescription();

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using InternalPlugin::processBlock;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // The editor's entry for a picked or dropped file: remembers it (relative
    // to the data folder when it lies inside) and starts loading it.
    void openFile (const juce::String& path);

    // Where the file chooser opens; empty for a path written on Windows.
    juce::String getBrowseFolder() const;

    // Waits for a load under way; false when it still runs after timeoutMs
    // (negative: for ever).
    bool waitForLoad (int timeoutMs = -1);
    bool isLoading() const { return loadThread != nullptr && loadThread->isThreadRunning(); }

    const juce::String& getDisplayName() const noexcept { return displayName; }
    const juce::String& getSoundFontPath() const noexcept { return sfPath; }

    // The sound loaded last, or null (the audio thread takes it at its next
    // block).
    juce::ReferenceCountedObjectPtr<sfont::Sound> getSound() const;
    sfont::Synth& getSynth() noexcept { return synth; }

    static constexpr int numVoices = 128;

private:
    // One load of one file, on a thread of its own, stopped within
    // Timeouts::soundLoadStopMs (a load stuck on a file that never answers
    // is left to itself, see LeavableThread).
    class LoadThread : public LeavableThread
    {
    public:
        LoadThread (SoundFontPlayer& owner, const juce::String& pathToLoad);
        void run() override;

    private:
        SoundFontPlayer& player;
        const juce::String path;
        juce::AudioFormatManager formatManager;
        double progress = 0.0;

        void offer (juce::ReferenceCountedObjectPtr<sfont::Sound> sound);
    };

    juce::String displayName;
    juce::String sfPath;
    sfont::Synth synth;
    std::unique_ptr<LoadThread> loadThread;

    struct LoadedSound
    {
        juce::ReferenceCountedObjectPtr<sfont::Sound> sound;
    };

    // The audio thread's side takes sounds in processBlock; the other side
    // (the loader and the message thread) offers and frees them under
    // handOverLock, which the audio thread never takes.
    RealtimeHandOver<LoadedSound> handOver;
    mutable std::mutex handOverLock;
    juce::ReferenceCountedObjectPtr<sfont::Sound> loadedSound;

    void offerSound (juce::ReferenceCountedObjectPtr<sfont::Sound> sound);
    void freeReturnedSounds();

    void setSoundFontPath (const juce::String& path);
    void reloadFromState();
    void stopLoading();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundFontPlayer)
};
