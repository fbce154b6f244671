#pragma once

#include "hosting/NonScanningPluginFormat.h"

#include <memory>

// The plug-in format "Internal" of a ComboBox's graph: it describes and makes
// the framework's four graph I/O processors, so the graph can save them like
// any plug-in and make them again from their descriptions. Only the
// description's name decides what is made (whatever its format field says).
class CBInternalPluginFormat : public NonScanningPluginFormat
{
public:
    CBInternalPluginFormat();
    ~CBInternalPluginFormat() override;

    // The I/O nodes in their fixed order: audio input, audio output, MIDI
    // input, MIDI output.
    juce::Array<juce::PluginDescription> getIONodeDescriptions() const;

    const juce::PluginDescription audioInDesc;
    const juce::PluginDescription audioOutDesc;
    const juce::PluginDescription midiInDesc;
    const juce::PluginDescription midiOutDesc;

    juce::String getName() const override;

protected:
    // Calls the callback before returning. The rate and block size are not
    // used: the graph prepares its nodes itself.
    void createPluginInstance (const juce::PluginDescription& description,
                               double initialSampleRate,
                               int initialBufferSize,
                               PluginCreationCallback callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CBInternalPluginFormat)
};
