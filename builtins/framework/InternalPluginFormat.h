#pragma once

#include "builtins/framework/BuiltinCatalogue.h"
#include "hosting/PluginManager.h"

#include <memory>

// The built-ins of a catalogue as one more plug-in format, "Built-In". The
// composition root that owns the catalogue hands this format to the plug-in
// manager (PluginManager::ScopedBuiltIns), which lists getAllTypes() beside
// the hosted plug-ins and creates built-ins through the framework's usual
// createPluginInstance path; only the description's name decides which
// built-in is made.
class InternalPluginFormat : public BuiltInPluginFormat
{
public:
    static constexpr const char* invalidNameError = BuiltinCatalogue::invalidNameError;

    // The catalogue outlives the format.
    explicit InternalPluginFormat (const BuiltinCatalogue& catalogue);
    ~InternalPluginFormat() override;

    // Appends the catalogue's descriptions in its order.
    void getAllTypes (juce::Array<juce::PluginDescription>& results) const override;

    // The built-in with exactly this name, or null (unknown name, or a
    // built-in that is not part of this build; errorMessage says which).
    std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name) const;
    std::unique_ptr<juce::AudioPluginInstance> createInstanceByName (const juce::String& name, juce::String& errorMessage) const;

    const BuiltinCatalogue& getCatalogue() const noexcept { return catalogue; }

    // The built-ins the main processor makes directly: the default
    // instrument, the two stand-ins for plug-ins that fail to load and the
    // layers' own delay.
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
    const BuiltinCatalogue& catalogue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPluginFormat)
};
