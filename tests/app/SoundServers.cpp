/*
 * Binds a listening Unix socket on which nothing is ever accepted, and points ALSA's default
 * device at it through a configuration file and two environment variables, which members hold for
 * the server's lifetime. ALSA keeps its parsed configuration for the whole process. An
 * AlsaConfigurationReread made after the server therefore drops that copy, and the next ALSA call
 * that needs it loads the new file.
 */
#include "SoundServers.h"

#include <alsa/asoundlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
bool hasAlsaPlugin (const juce::String& name)
{
    const auto file = "libasound_module_pcm_" + name + ".so";
    // The plug-in folder differs between distributions and processor architectures.
    return juce::File ("/usr/lib/x86_64-linux-gnu/alsa-lib").getChildFile (file).existsAsFile()
           || juce::File ("/usr/lib/aarch64-linux-gnu/alsa-lib").getChildFile (file).existsAsFile()
           || juce::File ("/usr/lib/alsa-lib").getChildFile (file).existsAsFile();
}
} // namespace

//==============================================================================
SilentSoundServer::SilentSoundServer()
{
    const auto socketPath = folder.getFile().getChildFile ("pulse-native").getFullPathName();
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    socketPath.copyToUTF8 (socketAddress.sun_path, sizeof (socketAddress.sun_path));
    fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The kernel completes up to the backlog of connections without an accept, so a client
    // connects and then waits for a reply.
    listening = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&socketAddress), sizeof (socketAddress)) == 0 && ::listen (fd, 64) == 0;

    const auto config = folder.getFile().getChildFile ("config");
    listening = listening && folder.write ("config/alsa/asoundrc", "pcm.!default { type pulse }\n").existsAsFile();
    address = "unix:" + socketPath;
    pulseServer = std::make_unique<ScopedEnvironmentVariable> ("PULSE_SERVER", address);
    alsaConfig = std::make_unique<ScopedEnvironmentVariable> ("XDG_CONFIG_HOME", config.getFullPathName());
}

SilentSoundServer::~SilentSoundServer()
{
    if (fd >= 0)
        ::close (fd);
}

bool SilentSoundServer::hasPulsePlugin()
{
    return hasAlsaPlugin ("pulse");
}

//==============================================================================
AlsaConfigurationReread::AlsaConfigurationReread() { snd_config_update_free_global(); }
AlsaConfigurationReread::~AlsaConfigurationReread() { snd_config_update_free_global(); }
