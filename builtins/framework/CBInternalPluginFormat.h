#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The plug-in format "Internal" of a ComboBox's graph: it describes and makes
// the framework's four graph I/O processors, so the graph can save them like
// any plug-in and make them again from their descriptions. Only the
// description's name decides what is made (whatever its format field says).
class CBInternalPluginFormat : public juce::AudioPluginFormat
{
public:
    static constexpr const char* formatName = "Internal";

    CBInternalPluginFormat();
    ~CBInternalPluginFormat() override;

    // The I/O nodes in their fixed order: audio input, audio output, MIDI
    // input, MIDI output.
    juce::Array<juce::PluginDescription> getIONodeDescriptions() const;

    const juce::PluginDescription audioInDesc;
    const juce::PluginDescription audioOutDesc;
    const juce::PluginDescription midiInDesc;
    const juce::PluginDescription midiOutDesc;

    juce::String getName() const override { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& fileOrIdentifier) override { return fileOrIdentifier; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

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
