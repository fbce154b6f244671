#pragma once

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/ParameterListeners.h"

#include <initializer_list>
#include <memory>
#include <vector>

// What every built-in audio effect shares: its parameters live in a
// juce::AudioProcessorValueTreeState whose XML is the saved state, a record
// mirrors each parameter into a plain field for the DSP, and the editor binds
// its controls to the parameters through the record.

// The texts hosts see for the values of every effect parameter: numbers
// only (the unit is the parameter's label), cut to the host's length.
namespace EffectParameterText
{
// General notation with six significant digits ("-12.25", "0.5", "1e+06");
// an empty text for a maximum length of 0 or less.
juce::String fromFloat (float value, int maximumLength);
// The decimal number at the start of the text, 0 without one.
float toFloat (const juce::String& text);
juce::String fromInt (int value, int maximumLength);
// A whole or on-off parameter's value, as fromInt.
juce::String fromWhole (float value, int maximumLength);
// As C's atoi reads it: white space, a sign, digits; 0 without digits.
int toInt (const juce::String& text);
} // namespace EffectParameterText

// One parameter of a built-in effect: the one place its ID, the name hosts
// show, its range, its default and the text of its values are written. An
// effect's table gives its parameter layout (and so the order and defaults
// of its saved state); its editor binds controls to the IDs and reads the
// defaults from the parameters made from the table.
struct EffectParameterInfo
{
    enum class Kind
    {
        decimal,
        whole,
        onOff
    };

    // The text of a plain value, cut to maximumLength characters; null for
    // the framework's own texts.
    using ValueText = juce::String (*) (float value, int maximumLength);

    const char* id;
    // What hosts show; null shows the ID.
    const char* name;
    Kind kind;
    // Whole and on-off parameters use the start and end only.
    juce::NormalisableRange<float> range;
    float defaultValue;
    const char* unit;
    ValueText text;
};

using EffectParameterTable = std::vector<EffectParameterInfo>;

// The rows of a table, with the effects' texts for their values.
EffectParameterInfo decimalParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* unit = "");
EffectParameterInfo wholeParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* unit = "");
EffectParameterInfo onOffParameter (const char* id, const char* name, bool defaultValue, const char* unit = "");
// An on-off parameter with the framework's own texts and no unit.
EffectParameterInfo frameworkOnOffParameter (const char* id, const char* name, bool defaultValue);

// The parameters of a table, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout makeEffectParameterLayout (const EffectParameterTable& table);

// The processor side. A derived effect declares its record after this base's
// tree (so the record dies first) and its DSP after the record.
class BuiltinEffectProcessor : public InternalPlugin, public juce::AudioProcessorValueTreeState::Listener
{
public:
    // stateType empty: the display name without its spaces.
    BuiltinEffectProcessor (const juce::PluginDescription& description,
                            juce::AudioProcessorValueTreeState::ParameterLayout layout,
                            const juce::String& stateType = {});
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
    // allocation, no lock). A NaN or an infinity in the input (a faulty
    // plug-in before this one) becomes silence, so no delay line or filter
    // of the effect ever takes one in; and when the output still holds one
    // (a state that overflowed), the block goes out silent and the effect is
    // reset, so the next block starts fresh.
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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuiltinEffectProcessor)
};

// The base of every effect's parameters record: registers the processor and
// the field listeners with the tree and removes them again when it dies. The
// editors bind their controls to the tree by parameter ID themselves.
class EffectParameterRecord
{
public:
    EffectParameterRecord (juce::AudioProcessorValueTreeState& tree,
                           juce::AudioProcessorValueTreeState::Listener* processorListener);
    virtual ~EffectParameterRecord();

protected:
    // Registers the processor for these IDs. Call it before listen(): the
    // tree calls the newest listener first, so the fields are up to date when
    // the processor hears of a change.
    void listenProcessor (std::initializer_list<const char*> ids);

    template <typename ListenerType, typename... Args>
    void listen (const char* id, Args&&... args)
    {
        auto listener = std::make_unique<ListenerType> (std::forward<Args> (args)...);
        tree.addParameterListener (id, listener.get());
        fieldListeners.push_back ({id, std::move (listener)});
    }

    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener* const processorListener;

private:
    std::vector<juce::String> processorIds;
    std::vector<std::pair<juce::String, std::unique_ptr<juce::AudioProcessorValueTreeState::Listener>>> fieldListeners;

    JUCE_DECLARE_NON_COPYABLE (EffectParameterRecord)
};
