#pragma once

#include "builtins/framework/ParameterListeners.h"

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

// The parameters of a built-in, declared once: a table of rows gives each
// parameter's ID, the name hosts show, the label its editor's knob shows, its
// range, its default, the text of its values and the record's field that
// mirrors it. The parameter layout is made from the table (and so the order
// and defaults of the saved state), the built-in's record binds and seeds its
// fields from it, and its editor binds controls by ID.

class EffectParameterRecord;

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

    // The listener that mirrors the parameter into its field of record, the
    // number handed to it (a scale, or a floor in decibels); null for a row
    // whose parameter no field follows.
    using FieldBinding = std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> (*) (EffectParameterRecord& record, float factor);
    FieldBinding field = nullptr;
    float fieldFactor = 1.0f;

    // How a parameter list's row goes into its field (boundTo).
    enum class Binding
    {
        value,
        gain
    };
    Binding binding = Binding::value;

    // The row with the text under its knob.
    EffectParameterInfo labelled (const char* labelText) const
    {
        auto row = *this;
        row.label = labelText;
        return row;
    }

    // The row mirrored into a field of the record whose table it is, by the
    // field's type: a bool is on at 0.5 and above, an int takes the whole
    // value, an enum the value rounded, a float the value times scale.
    template <auto member>
    EffectParameterInfo into (float scale = 1.0f) const
    {
        return bound (&bindField<member>, scale);
    }

    // The row, in decibels, mirrored into a float field as a linear gain (0
    // at or below floorDecibels).
    template <auto member>
    EffectParameterInfo intoGain (float floorDecibels = -100.0f) const
    {
        static_assert (std::is_same_v<typename MemberField<decltype (member)>::Value, float>, "a gain goes into a float field");
        return bound (&bindGain<member>, floorDecibels);
    }

    // A parameter list's row (PLEXA_PARAMETER_ROWS): its ID, and how its
    // field takes it, a float field its value times scale or, in decibels,
    // as a linear gain (0 at or below floorDecibels); other fields as into.
    EffectParameterInfo identified (const char* idText) const
    {
        auto row = *this;
        row.id = idText;
        return row;
    }

    EffectParameterInfo scaled (float scale) const
    {
        auto row = *this;
        row.fieldFactor = scale;
        return row;
    }

    EffectParameterInfo asGain (float floorDecibels = -100.0f) const
    {
        auto row = *this;
        row.binding = Binding::gain;
        row.fieldFactor = floorDecibels;
        return row;
    }

    template <auto member>
    EffectParameterInfo boundTo() const
    {
        if constexpr (std::is_same_v<typename MemberField<decltype (member)>::Value, float>)
            if (binding == Binding::gain)
                return intoGain<member> (fieldFactor);

        jassert (binding == Binding::value);
        return into<member> (fieldFactor);
    }

    // What the editor writes under the row's knob.
    const char* getLabel() const noexcept { return label != nullptr ? label : (name != nullptr ? name : id); }

private:
    // The record and the value type of a pointer to an atomic field.
    template <typename Member>
    struct MemberField;

    template <typename Record, typename T>
    struct MemberField<std::atomic<T> Record::*>
    {
        using Owner = Record;
        using Value = T;
    };

    template <auto member>
    static auto& fieldOf (EffectParameterRecord& record)
    {
        using Owner = typename MemberField<decltype (member)>::Owner;
        jassert (dynamic_cast<Owner*> (&record) != nullptr);
        return static_cast<Owner&> (record).*member;
    }

    template <auto member>
    static std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> bindField (EffectParameterRecord& record, float scale)
    {
        using Value = typename MemberField<decltype (member)>::Value;
        auto* target = &fieldOf<member> (record);

        if constexpr (std::is_same_v<Value, bool>)
            return std::make_unique<BoolListener> (target);
        else if constexpr (std::is_same_v<Value, int>)
            return std::make_unique<IntegerListener> (target);
        else if constexpr (std::is_same_v<Value, float>)
            return std::make_unique<FloatListener> (target, scale);
        else
        {
            static_assert (std::is_enum_v<Value>, "a field is a bool, an int, a float or an enum");
            return std::make_unique<EnumListener<Value>> (target);
        }
    }

    template <auto member>
    static std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> bindGain (EffectParameterRecord& record, float floorDecibels)
    {
        return std::make_unique<FloatDecibelListener> (&fieldOf<member> (record), floorDecibels);
    }

    EffectParameterInfo bound (FieldBinding binding, float factor) const
    {
        auto row = *this;
        row.field = binding;
        row.fieldFactor = factor;
        return row;
    }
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

// The same rows without their ID, for a parameter list, which gives it.
inline EffectParameterInfo decimalRow (const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* unit = "") { return decimalParameter (nullptr, name, range, defaultValue, unit); }
inline EffectParameterInfo wholeRow (const char* name, int minimum, int maximum, int defaultValue, const char* unit = "") { return wholeParameter (nullptr, name, minimum, maximum, defaultValue, unit); }
inline EffectParameterInfo onOffRow (const char* name, bool defaultValue, const char* unit = "") { return onOffParameter (nullptr, name, defaultValue, unit); }
inline EffectParameterInfo frameworkDecimalRow (const char* name, juce::NormalisableRange<float> range, float defaultValue) { return frameworkDecimalParameter (nullptr, name, range, defaultValue); }
inline EffectParameterInfo frameworkWholeRow (const char* name, int minimum, int maximum, int defaultValue) { return frameworkWholeParameter (nullptr, name, minimum, maximum, defaultValue); }
inline EffectParameterInfo frameworkOnOffRow (const char* name, bool defaultValue) { return frameworkOnOffParameter (nullptr, name, defaultValue); }

// An effect's parameters, each declared once, in a list macro in its header
// that names two macros for its entries:
//
//     #define PLEXA_EXAMPLE_PARAMETERS(field, unbound)
//         field (drive, float, "distDrive", decimalRow (nullptr, {-24.0f, 24.0f}, 0.0f, "dB").labelled ("Drive").asGain())
//         unbound (bypass, "bypass", onOffRow (nullptr, false))
//
// field: the record's field that mirrors the parameter, the field's type,
// the parameter's ID and its row; unbound: a parameter no field mirrors, by
// the name of its ID constant. In the record's class,
// PLEXA_PARAMETER_DECLARATIONS (Record, list) declares each parameter's ID
// constant (the name with "Id") and field; PLEXA_PARAMETER_ROWS (list) is the
// rows, in the list's order (the order of the parameters and of the saved
// state), for the record's table. A row's expression is compiled in the
// table only: its ranges may be the table function's own constants. The
// list's lines are macro lines: comments on them are block comments.
#define PLEXA_DECLARE_PARAMETER_FIELD(field, Type, idText, row) \
    static constexpr const char* field##Id = idText;            \
    std::atomic<Type> field{};
#define PLEXA_DECLARE_PARAMETER_ID(name, idText, row) static constexpr const char* name##Id = idText;
#define PLEXA_PARAMETER_DECLARATIONS(Record, list) \
    using ParameterRecord = Record;                \
    list (PLEXA_DECLARE_PARAMETER_FIELD, PLEXA_DECLARE_PARAMETER_ID)

#define PLEXA_PARAMETER_FIELD_ROW(field, Type, idText, row) (row).identified (idText).boundTo<&ParameterRecord::field>(),
#define PLEXA_PARAMETER_UNBOUND_ROW(name, idText, row) (row).identified (idText),
#define PLEXA_PARAMETER_ROWS(list) list (PLEXA_PARAMETER_FIELD_ROW, PLEXA_PARAMETER_UNBOUND_ROW)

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
// and the fields' listeners with the tree and removes them again when it
// dies. The fields are the ones the table's rows name (EffectParameterInfo::
// into), each bound to its parameter and given the row's default as its first
// value, so a parameter and its field are written in the row alone. The
// editors bind their controls to the tree by parameter ID themselves.
class EffectParameterRecord
{
public:
    EffectParameterRecord (juce::AudioProcessorValueTreeState& tree,
                           juce::AudioProcessorValueTreeState::Listener* processorListener);
    virtual ~EffectParameterRecord();

protected:
    // Registers the processor (if any) for every row of the table, then binds
    // the rows' fields: the tree calls the newest listener first, so the
    // fields are up to date when the processor hears of a change.
    void useTable (const EffectParameterTable& table);

    // Binds the rows' fields only; the processor hears the parameters that
    // listenProcessor, called before, names.
    void useFields (const EffectParameterTable& table);

    // Registers the processor for these IDs.
    void listenProcessor (std::initializer_list<const char*> ids);

    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener* const processorListener;

private:
    void bindField (const EffectParameterInfo& row);

    // The field's listener, handing it the row's default for the default as
    // the parameter gives it back (0.8 in steps of 0.01 comes back as
    // 0.79999995): a parameter set back to its default, by a state or by
    // hand, then plays what a new instance plays, whose field starts at the
    // row's default and whose state holds the other.
    std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> keepingDefault (const char* id,
                                                                                  std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> field,
                                                                                  float rowDefault) const;

    std::vector<juce::String> processorIds;
    std::vector<std::pair<juce::String, std::unique_ptr<juce::AudioProcessorValueTreeState::Listener>>> fieldListeners;

    JUCE_DECLARE_NON_COPYABLE (EffectParameterRecord)
};
