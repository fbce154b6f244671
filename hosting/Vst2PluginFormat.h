#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// JUCE's VST 2 hosting (through the project's VST 2 interface shim), with
// the folders Debian's packages install VST 2 plug-ins to added to the
// default search path: "/usr/lib/lxvst" and "~/.lxvst" beside JUCE's own
// "/usr/lib/vst", "/usr/local/lib/vst" and "~/.vst". A VST_PATH set in the
// environment replaces the defaults, as it does in JUCE.
class Vst2PluginFormat : public juce::VSTPluginFormat
{
public:
    juce::FileSearchPath getDefaultLocationsToSearch() override;
};
