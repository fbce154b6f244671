#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/ParameterListeners.h"
#include "builtins/framework/ParameterTable.h"

#include <initializer_list>
#include <memory>
#include <vector>

// What every built-in audio effect shares: its parameters, declared in one
// table, live in a juce::AudioProcessorValueTreeState whose XML is the saved
// state; a record mirrors each parameter into a plain field for the DSP, and
// the editor binds its controls to the parameters by ID.

// The processor side. A derived effect declares its record after this base's
// tree (so the record dies first) and its DSP after the record.
class BuiltinEffectProcessor : public InternalPlugin, public juce::AudioProcessorValueTreeState::Listener
{
public:
    // The parameters are the table's, in its order. stateType empty: the
    // display name without its spaces.
    BuiltinEffectProcessor (const juce::PluginDescription& description,
                            const EffectParameterTable& table,
                            const juce::String& stateType = {});
    ~BuiltinEffectProcessor() override;

    // The tree's XML in the framework's binary XML.
    void getStateInformation (juce::MemoryBlock& destData) override;

    // Takes a state whose root is this effect's state type (letter case
    // aside); a parameter the state does not name returns to its default.
    // Anything else (another effect's state, no XML) changes nothing.
    void setStateInformation (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String&, float) override {}

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameterTree; }
    // The table the parameters were made from; the editor's controls are
    // made from it too.
    const EffectParameterTable& getParameterTable() const noexcept { return effectTable; }
    juce::Identifier getStateType() const { return parameterTree.state.getType(); }

    // The state element of data when its root has this effect's state type;
    // null otherwise.
    std::unique_ptr<juce::XmlElement> readOwnState (const void* data, int sizeInBytes) const;

    // Replaces the parameters' tree by element (its tag checked by the
    // caller); the listeners run on this thread before it returns.
    void replaceParameterState (const juce::XmlElement& element);

protected:
    // Runs after setStateInformation has put a state of this effect in
    // place, on the same thread.
    virtual void stateRestored() {}

    // Made first thing in every effect's processBlock (audio thread: no
    // allocation, no lock). A NaN, an infinity or a sample beyond any music's
    // level (SampleChecks::soundLimit) in the input (a faulty plug-in before
    // this one) becomes silence, so no delay line or filter of the effect
    // ever takes one in and rings with it; and when the output still holds
    // one (a state that overflowed), the block goes out silent and the
    // effect is reset, so the next block starts fresh.
    class SignalGuard
    {
    public:
        SignalGuard (juce::AudioProcessor& effect, juce::AudioBuffer<float>& buffer) noexcept;
        ~SignalGuard();

    private:
        juce::AudioProcessor& effect;
        juce::AudioBuffer<float>& buffer;

        JUCE_DECLARE_NON_COPYABLE (SignalGuard)
    };

    juce::AudioProcessorValueTreeState parameterTree;

private:
    const EffectParameterTable& effectTable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuiltinEffectProcessor)
};
