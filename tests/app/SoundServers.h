#pragma once

// Sound servers that ALSA's "default" device goes through, each with an ALSA
// configuration of the test's own (XDG_CONFIG_HOME) naming it, for this
// process's own ALSA calls and the programs it starts.
#include "common/TestFolders.h"
#include "common/TestPrograms.h"

#include <memory>

// A PulseAudio server that takes every connection and answers none (a
// socket listening, never read), behind ALSA's "default" through the
// PulseAudio plug-in.
class SilentSoundServer
{
public:
    SilentSoundServer();
    ~SilentSoundServer();

    bool isListening() const { return listening; }
    juce::String getAddress() const { return address; }

    // Debian's PulseAudio plug-in for ALSA.
    static bool hasPulsePlugin();

private:
    TemporaryFolder folder{"sound-server"};
    int fd = -1;
    bool listening = false;
    juce::String address;
    std::unique_ptr<ScopedEnvironmentVariable> pulseServer, alsaConfig;
};

// ALSA reads its configuration again now and when this goes, so this
// process's own ALSA calls see the environment of the moment.
struct AlsaConfigurationReread
{
    AlsaConfigurationReread();
    ~AlsaConfigurationReread();
};
