#pragma once

#include "builtins/framework/ParameterListeners.h"

#include <initializer_list>
#include <memory>
#include <vector>

// The parameters of a built-in, declared once: a table of rows gives each
// parameter's ID, the name hosts show, the label its editor's knob shows, its
// range, its default and the text of its values. The parameter layout is made from the table (and so the order
// and defaults of the saved state), the built-in's record seeds its fields
// from the parameters made from it, and its editor binds controls by ID.

// The texts hosts see for the values of the effects' parameters: numbers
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

// One row of a built-in's parameter table.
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
    // The plain value a typed text stands for.
    using ValueParse = float (*) (const juce::String& text);

    const char* id;
    // What hosts show; null shows the ID.
    const char* name;
    Kind kind;
    // Whole and on-off parameters use the start and end only.
    juce::NormalisableRange<float> range;
    float defaultValue;
    const char* unit;
    // Null: the framework's own texts.
    ValueText text;
    // Null: the effects' reading (EffectParameterText::toFloat for decimal
    // parameters, toInt for the others).
    ValueParse parse = nullptr;
    // The text under the row's knob in the effect's editor; null shows the
    // name (or, without one, the ID). Hosts never see it.
    const char* label = nullptr;

    // The row with the text under its knob.
    EffectParameterInfo labelled (const char* labelText) const
    {
        auto row = *this;
        row.label = labelText;
        return row;
    }

    // What the editor writes under the row's knob.
    const char* getLabel() const noexcept { return label != nullptr ? label : (name != nullptr ? name : id); }
};

using EffectParameterTable = std::vector<EffectParameterInfo>;

// The rows of a table, with the effects' texts for their values.
EffectParameterInfo decimalParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* unit = "");
EffectParameterInfo wholeParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* unit = "");
EffectParameterInfo onOffParameter (const char* id, const char* name, bool defaultValue, const char* unit = "");
// Rows with the framework's own texts and no unit.
EffectParameterInfo frameworkDecimalParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue);
EffectParameterInfo frameworkWholeParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue);
EffectParameterInfo frameworkOnOffParameter (const char* id, const char* name, bool defaultValue);

// The parameter of one row.
std::unique_ptr<juce::RangedAudioParameter> makeEffectParameter (const EffectParameterInfo& row);

// The parameters of a table, in its order.
juce::AudioProcessorValueTreeState::ParameterLayout makeEffectParameterLayout (const EffectParameterTable& table);

// A listener of the tree's parameter id, which the tree calls for the
// message thread's changes and a real-time setting of the built-in calls
// directly (InternalPlugin::setParameterFromAudioThread); and its removal.
void listenToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::AudioProcessorValueTreeState::Listener* listener);
void stopListeningToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::AudioProcessorValueTreeState::Listener* listener);

// The tree's state with each parameter's current value: a parameter set from a
// real-time thread is not yet in the tree's own copy, which the tree's timer
// brings up to date only for the message thread's changes.
juce::ValueTree copyParameterState (juce::AudioProcessorValueTreeState& tree);

// A parameter tree's state from outside, made ready for the tree: the
// "value" of each child that names one of its parameters by its "id"
// (whatever the child's tag, as the tree itself reads them), read by the
// one reader of outside numbers and kept within the parameter's range; one
// that is no number becomes the parameter's default. The tree itself would
// take "inf" or "nan" for values.
void readParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& tree);
// The same for a state's element, as the tree to replace the tree's state with.
juce::ValueTree readParameterState (const juce::XmlElement& state, juce::AudioProcessorValueTreeState& tree);

// The base of every built-in's parameters record: registers the processor
// and the field listeners with the tree and removes them again when it dies.
// A record that names its table takes each field's first value from the
// table as the field is bound, so a default is written in the table alone.
// The editors bind their controls to the tree by parameter ID themselves.
class EffectParameterRecord
{
public:
    EffectParameterRecord (juce::AudioProcessorValueTreeState& tree,
                           juce::AudioProcessorValueTreeState::Listener* processorListener);
    virtual ~EffectParameterRecord();

protected:
    // Registers the processor for these IDs. Call it before listen(): the
    // tree calls the newest listener first, so the fields are up to date
    // when the processor hears of a change.
    void listenProcessor (std::initializer_list<const char*> ids);

    // Has listen() give each field its row's default as it binds it.
    void startAtDefaults (const EffectParameterTable& table) noexcept { defaults = &table; }

    // Registers the processor (if any) for every row of the table, as
    // listenProcessor does, and starts the fields at their defaults.
    void useTable (const EffectParameterTable& table);

    template <typename ListenerType, typename... Args>
    void listen (const char* id, Args&&... args)
    {
        std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> listener = std::make_unique<ListenerType> (std::forward<Args> (args)...);

        if (auto* row = findRow (id))
        {
            listener->parameterChanged (id, row->defaultValue);
            listener = keepingDefault (id, std::move (listener), row->defaultValue);
        }

        listenToParameter (tree, id, listener.get());
        fieldListeners.push_back ({id, std::move (listener)});
    }

    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener* const processorListener;

private:
    const EffectParameterInfo* findRow (const char* id) const;

    // The field's listener, handing it the row's default for the default as
    // the parameter gives it back (0.8 in steps of 0.01 comes back as
    // 0.79999995): a parameter set back to its default, by a state or by
    // hand, then plays what a new instance plays, whose field starts at the
    // row's default and whose state holds the other.
    std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> keepingDefault (const char* id,
                                                                                  std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> field,
                                                                                  float rowDefault) const;

    const EffectParameterTable* defaults = nullptr;
    std::vector<juce::String> processorIds;
    std::vector<std::pair<juce::String, std::unique_ptr<juce::AudioProcessorValueTreeState::Listener>>> fieldListeners;

    JUCE_DECLARE_NON_COPYABLE (EffectParameterRecord)
};
