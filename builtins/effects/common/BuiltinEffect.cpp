#include "builtins/effects/common/BuiltinEffect.h"

#include "core/PatchXml.h"
#include "core/SampleChecks.h"

#include <cstdlib>
#include <sstream>

//==============================================================================
BuiltinEffectProcessor::BuiltinEffectProcessor (const juce::PluginDescription& description,
                                                const EffectParameterTable& table,
                                                const juce::String& stateType)
    : InternalPlugin (description)
    , parameterTree (*this,
                     nullptr,
                     juce::Identifier (stateType.isNotEmpty() ? stateType : description.name.removeCharacters (" ")),
                     makeEffectParameterLayout (table))
    , effectTable (table)
{
}

BuiltinEffectProcessor::~BuiltinEffectProcessor() = default;

void BuiltinEffectProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // With the values the tree's timer has not yet taken in (changes since
    // its last tick, settings from a real-time thread), which would otherwise
    // be lost.
    if (auto xml = copyParameterState (parameterTree).createXml())
        writeBinaryXml (*xml, destData);
}

std::unique_ptr<juce::XmlElement> BuiltinEffectProcessor::readOwnState (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes <= 0)
        return nullptr;

    // The framework's reader would recurse once per nesting level of a
    // damaged state; this one keeps to the patch limits.
    auto xml = parseBinaryPatchXml (data, (size_t) sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTree.state.getType().toString()))
        return nullptr;

    return xml;
}

void BuiltinEffectProcessor::replaceParameterState (const juce::XmlElement& element)
{
    // Under the tree's own type, whatever the letter case of the stored tag,
    // so the next save writes the same root again.
    auto loaded = juce::ValueTree::fromXml (element);
    juce::ValueTree state (parameterTree.state.getType());
    state.copyPropertiesAndChildrenFrom (loaded, nullptr);
    readParameterValues (state, parameterTree);

    // The tree would keep the current value of a parameter the state does
    // not name; a state that leaves one out means its default.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (! state.getChildWithProperty ("id", ranged->paramID).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->paramID, nullptr);
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
                state.appendChild (child, nullptr);
            }
        }
    }

    parameterTree.replaceState (state);
}

void BuiltinEffectProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = readOwnState (data, sizeInBytes))
    {
        replaceParameterState (*xml);
        stateRestored();
    }
}

BuiltinEffectProcessor::SignalGuard::SignalGuard (juce::AudioProcessor& e, juce::AudioBuffer<float>& b) noexcept
    : effect (e)
    , buffer (b)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        SampleChecks::silenceUnsound (buffer.getWritePointer (channel), buffer.getNumSamples());
}

BuiltinEffectProcessor::SignalGuard::~SignalGuard()
{
    if (SampleChecks::bufferContainsUnsound (buffer, buffer.getNumSamples()))
    {
        buffer.clear();
        effect.reset();
    }
}
