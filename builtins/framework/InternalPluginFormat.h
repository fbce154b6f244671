#pragma once

#include "builtins/framework/NonScanningPluginFormat.h"

#include <memory>

// The built-ins as one more plug-in format, "Built-In". The plug-in manager
// registers it beside the VST and VST3 formats, copies getAllTypes() into its
// known-plug-in list and creates built-ins through the framework's usual
// createPluginInstance path; only the description's name decides which
// built-in is made.
class InternalPluginFormat : public NonScanningPluginFormat
{
public:
    static constexpr const char* invalidNameError = "Invalid internal plugin name";

    InternalPluginFormat();
    ~InternalPluginFormat() override;

    // Appends the 35 descriptions in catalogue order.
    void getAllTypes (juce::Array<juce::PluginDescription>& results) const;

    // The built-in with exactly this name, or null (unknown name, or a
    // built-in that is not part of this build; errorMessage says which).
    std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name) const;
    std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name, juce::String& errorMessage) const;

    // The built-ins the main processor makes directly: the embedded engine,
    // the default instrument and the two stand-ins for plug-ins that fail to
    // load.
    const juce::PluginDescription& getPlexaDescription() const noexcept { return *plexaDescription; }
    const juce::PluginDescription& getSineWaveSynthDescription() const noexcept { return *sineWaveSynthDescription; }
    const juce::PluginDescription& getPassThruDescription() const noexcept { return *passThruDescription; }
    const juce::PluginDescription& getSampleDelayDescription() const noexcept { return *sampleDelayDescription; }

    juce::String getName() const override;

protected:
    // Calls the callback before returning, on the calling thread. The sample
    // rate and block size are not used: the caller prepares the instance.
    void createPluginInstance (const juce::PluginDescription& description,
                               double initialSampleRate,
                               int initialBufferSize,
                               PluginCreationCallback callback) override;

private:
    std::unique_ptr<juce::PluginDescription> plexaDescription;
    std::unique_ptr<juce::PluginDescription> sineWaveSynthDescription;
    std::unique_ptr<juce::PluginDescription> passThruDescription;
    std::unique_ptr<juce::PluginDescription> sampleDelayDescription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPluginFormat)
};
