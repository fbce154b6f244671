#pragma once

#include "hosting/PluginManager.h"

#include <memory>

// The built-ins as one more plug-in format, "Built-In". The plug-in manager
// registers it beside the VST and VST3 formats, copies getAllTypes() into its
// known-plug-in list and creates built-ins through the framework's usual
// createPluginInstance path; only the description's name decides which
// built-in is made. Linking this library into a program hands the format to
// every plug-in manager the program makes.
class InternalPluginFormat : public BuiltInPluginFormat
{
public:
    static constexpr const char* invalidNameError = "Invalid internal plugin name";

    InternalPluginFormat();
    ~InternalPluginFormat() override;

    // Appends the 35 descriptions in catalogue order.
    void getAllTypes (juce::Array<juce::PluginDescription>& results) const override;

    // The built-in with exactly this name, or null (unknown name, or a
    // built-in that is not part of this build; errorMessage says which).
    static std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name);
    static std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name, juce::String& errorMessage);

    // The built-ins the main processor makes directly: the embedded engine,
    // the default instrument and the two stand-ins for plug-ins that fail to
    // load.
    static const juce::PluginDescription& getPlexaDescription();
    static const juce::PluginDescription& getSineWaveSynthDescription();
    static const juce::PluginDescription& getPassThruDescription();
    static const juce::PluginDescription& getSampleDelayDescription();

    juce::String getName() const override;

protected:
    // Calls the callback before returning, on the calling thread. The sample
    // rate and block size are not used: the caller prepares the instance.
    void createPluginInstance (const juce::PluginDescription& description,
                               double initialSampleRate,
                               int initialBufferSize,
                               PluginCreationCallback callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPluginFormat)
};
