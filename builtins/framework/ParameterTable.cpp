/*
 * Turns the rows of a parameter table into JUCE parameters and keeps a built-in's fields and saved
 * state in step with them. A row first becomes a parameter in the tree's layout; later a record
 * built on that tree gives the row's field its first value and registers a listener that follows
 * the parameter. Each listener is registered twice, with the tree and with InternalPlugin's
 * real-time list, and has to leave both before it dies. On saving, the parameters' current values
 * are written over the tree's copy; on loading, values are made to fit their parameters before the
 * tree takes them.
 */
#include "builtins/framework/ParameterTable.h"

#include "builtins/framework/InternalPlugin.h"
#include "core/OutsideNumbers.h"

#include <sstream>

namespace EffectParameterText
{
namespace
{
// Cuts without rounding: "-12.25" held to four characters is "-12.".
juce::String cut (const juce::String& text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : juce::String();
}
} // namespace

juce::String fromFloat (float value, int maximumLength)
{
    // A stream's default precision is six significant digits in general
    // notation, and it ignores the C locale's decimal mark.
    std::ostringstream stream;
    // A new stream takes the global C++ locale, which a host may have changed; the classic one
    // keeps the decimal point and adds no grouping marks.
    stream.imbue (std::locale::classic());
    stream << value;
    return cut (stream.str(), maximumLength);
}

float toFloat (const juce::String& text)
{
    return OutsideNumbers::toLeadingFloat (text, 0.0f);
}

juce::String fromInt (int value, int maximumLength)
{
    return cut (juce::String (value), maximumLength);
}

// The cast drops a fraction, but the parameters shown this way hold whole numbers or 0 and 1,
// widened to float only to fit the ValueText signature.
juce::String fromWhole (float value, int maximumLength)
{
    return fromInt ((int) value, maximumLength);
}

int toInt (const juce::String& text)
{
    return OutsideNumbers::toLeadingInt (text, 0);
}
} // namespace EffectParameterText

namespace
{
// Hosts read the effects' values as plain numbers; the unit is the label.
std::unique_ptr<juce::AudioParameterFloat> makeEffectFloatParameter (const juce::String& id,
                                                                     const juce::String& name,
                                                                     juce::NormalisableRange<float> range,
                                                                     float defaultValue,
                                                                     const juce::String& unit,
                                                                     EffectParameterInfo::ValueText text,
                                                                     EffectParameterInfo::ValueParse parse)
{
    // Settled before the lambda below copies the pointer, since the lambda calls it unchecked. The
    // text function has no such default: makeEffectParameter comes here only for rows that have
    // one.
    if (parse == nullptr)
        parse = EffectParameterText::toFloat;

    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, 1},
        name,
        range,
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (unit)
            .withCategory (juce::AudioProcessorParameter::genericParameter)
            .withStringFromValueFunction ([text] (float value, int maximumLength)
                                          { return text (value, maximumLength); })
            .withValueFromStringFunction ([parse] (const juce::String& text)
                                          { return parse (text); }));
}

// The row's functions work in float, so the value is widened on its way to text, and a parsed
// number is cut towards zero on its way back. Without a parse function the leading whole number
// counts: "7 st" reads as 7.
std::unique_ptr<juce::AudioParameterInt> makeEffectIntParameter (const juce::String& id,
                                                                 const juce::String& name,
                                                                 int minimum,
                                                                 int maximum,
                                                                 int defaultValue,
                                                                 const juce::String& unit,
                                                                 EffectParameterInfo::ValueText text,
                                                                 EffectParameterInfo::ValueParse parse)
{
    return std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID{id, 1},
        name,
        minimum,
        maximum,
        defaultValue,
        juce::AudioParameterIntAttributes()
            .withLabel (unit)
            .withStringFromValueFunction ([text] (int value, int maximumLength)
                                          { return text ((float) value, maximumLength); })
            .withValueFromStringFunction ([parse] (const juce::String& text)
                                          { return parse != nullptr ? (int) parse (text) : EffectParameterText::toInt (text); }));
}

// The value goes through the row's text function as 1 or 0, which fromWhole shows as "1" or "0".
// Typed text is read as a whole number, and a number other than 0 means on.
std::unique_ptr<juce::AudioParameterBool> makeEffectBoolParameter (const juce::String& id,
                                                                   const juce::String& name,
                                                                   bool defaultValue,
                                                                   const juce::String& unit,
                                                                   EffectParameterInfo::ValueText text)
{
    return std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID{id, 1},
        name,
        defaultValue,
        juce::AudioParameterBoolAttributes()
            .withLabel (unit)
            .withStringFromValueFunction ([text] (bool value, int maximumLength)
                                          { return text (value ? 1.0f : 0.0f, maximumLength); })
            .withValueFromStringFunction ([] (const juce::String& text)
                                          { return EffectParameterText::toInt (text) != 0; }));
}
} // namespace

EffectParameterInfo decimalParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* unit)
{
    // The text function set here is what later makes makeEffectParameter attach the unit and the
    // effects' own texts.
    return {id, name, EffectParameterInfo::Kind::decimal, range, defaultValue, unit, EffectParameterText::fromFloat};
}

EffectParameterInfo wholeParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* unit)
{
    // Limits and default are held as floats, so that one row type serves every kind;
    // makeEffectParameter casts them back to int.
    return {id, name, EffectParameterInfo::Kind::whole, {(float) minimum, (float) maximum}, (float) defaultValue, unit, EffectParameterText::fromWhole};
}

EffectParameterInfo onOffParameter (const char* id, const char* name, bool defaultValue, const char* unit)
{
    return {id, name, EffectParameterInfo::Kind::onOff, {0.0f, 1.0f}, defaultValue ? 1.0f : 0.0f, unit, EffectParameterText::fromWhole};
}

EffectParameterInfo frameworkDecimalParameter (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue)
{
    // The null text selects the framework's plain parameter, which is made without a label, hence
    // the empty unit.
    return {id, name, EffectParameterInfo::Kind::decimal, range, defaultValue, "", nullptr};
}

EffectParameterInfo frameworkWholeParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    return {id, name, EffectParameterInfo::Kind::whole, {(float) minimum, (float) maximum}, (float) defaultValue, "", nullptr};
}

EffectParameterInfo frameworkOnOffParameter (const char* id, const char* name, bool defaultValue)
{
    return {id, name, EffectParameterInfo::Kind::onOff, {0.0f, 1.0f}, defaultValue ? 1.0f : 0.0f, "", nullptr};
}

std::unique_ptr<juce::RangedAudioParameter> makeEffectParameter (const EffectParameterInfo& row)
{
    // The name is translated once, when the parameter is made, so a later change of language
    // doesn't reach it. The ID is never translated, because saved states and listeners find the
    // parameter by it.
    const juce::String name = row.name != nullptr ? TRANS (row.name) : juce::String (row.id);
    const juce::ParameterID id{row.id, 1};
    // Only the whole-number rows use these two.
    const auto minimum = (int) row.range.start, maximum = (int) row.range.end;
    // On-off rows hold 1 or 0 as a float; the halfway test turns that back into a bool, as
    // BoolListener does for the field.
    const auto on = row.defaultValue >= 0.5f;

    switch (row.kind)
    {
        case EffectParameterInfo::Kind::decimal:
            // The null check has to come first: the lambdas made by the effect functions call the
            // text pointer without testing it.
            if (row.text == nullptr)
                return std::make_unique<juce::AudioParameterFloat> (id, name, row.range, row.defaultValue);

            return makeEffectFloatParameter (row.id, name, row.range, row.defaultValue, row.unit, row.text, row.parse);
        case EffectParameterInfo::Kind::whole:
            if (row.text == nullptr)
                return std::make_unique<juce::AudioParameterInt> (id, name, minimum, maximum, (int) row.defaultValue);

            return makeEffectIntParameter (row.id, name, minimum, maximum, (int) row.defaultValue, row.unit, row.text, row.parse);
        case EffectParameterInfo::Kind::onOff:
            if (row.text == nullptr)
                return std::make_unique<juce::AudioParameterBool> (id, name, on);

            return makeEffectBoolParameter (row.id, name, on, row.unit, row.text);
    }

    // Reached only if kind holds a value outside the enum, since each enumerator returns above.
    jassertfalse;
    return {};
}

juce::AudioProcessorValueTreeState::ParameterLayout makeEffectParameterLayout (const EffectParameterTable& table)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (auto& row : table)
        layout.add (makeEffectParameter (row));

    return layout;
}

//==============================================================================
void listenToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::AudioProcessorValueTreeState::Listener* listener)
{
    tree.addParameterListener (id, listener);
    InternalPlugin::addRealtimeListener (tree, id, listener);
}

void stopListeningToParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, juce::AudioProcessorValueTreeState::Listener* listener)
{
    // Undoes both registrations of listenToParameter; leaving either out would keep a pointer to a
    // listener that may be about to be destroyed.
    tree.removeParameterListener (id, listener);
    InternalPlugin::removeRealtimeListener (tree, id, listener);
}

juce::ValueTree copyParameterState (juce::AudioProcessorValueTreeState& tree)
{
    auto state = tree.copyState();

    // A ValueTree is a handle to shared data, so setting a property on this copy of the child
    // changes state itself.
    for (auto child : state)
    {
        const auto id = child.getProperty ("id").toString();

        // Children without an ID, or with one the tree doesn't know, stay as they were copied. A
        // value that already matches isn't written again.
        if (auto* value = id.isNotEmpty() ? tree.getRawParameterValue (id) : nullptr)
            if ((float) child.getProperty ("value") != value->load())
                child.setProperty ("value", value->load(), nullptr);
    }

    return state;
}

//==============================================================================
EffectParameterRecord::EffectParameterRecord (juce::AudioProcessorValueTreeState& t,
                                              juce::AudioProcessorValueTreeState::Listener* listener)
    : tree (t)
    , processorListener (listener)
{
    InternalPlugin::addRealtimeTree (tree);
}

EffectParameterRecord::~EffectParameterRecord()
{
    // The field listeners are destroyed with fieldListeners, after this body has run, so they must
    // be unregistered here first. Without a processor listener processorIds is empty, and no null
    // pointer is passed on.
    for (auto& id : processorIds)
        stopListeningToParameter (tree, id, processorListener);

    for (auto& [id, listener] : fieldListeners)
        stopListeningToParameter (tree, id, listener.get());
}

void EffectParameterRecord::listenProcessor (std::initializer_list<const char*> ids)
{
    // Recording no IDs here is what lets the destructor go through processorIds without a check of
    // its own.
    if (processorListener == nullptr)
        return;

    for (auto* id : ids)
    {
        listenToParameter (tree, id, processorListener);
        processorIds.push_back (id);
    }
}

void EffectParameterRecord::useTable (const EffectParameterTable& rows)
{
    // Rows without a field are registered too, so the processor also hears the parameters that
    // nothing mirrors.
    if (processorListener != nullptr)
        for (auto& row : rows)
        {
            listenToParameter (tree, row.id, processorListener);
            processorIds.push_back (row.id);
        }

    useFields (rows);
}

void EffectParameterRecord::useFields (const EffectParameterTable& rows)
{
    for (auto& row : rows)
        if (row.field != nullptr)
            bindField (row);
}

void EffectParameterRecord::bindField (const EffectParameterInfo& row)
{
    // The binding casts this record down to the class that declares the field. Binding therefore
    // belongs in that class's constructor body or later: any earlier, its members don't exist yet,
    // and their initialisers would overwrite the first value.
    auto listener = row.field (*this, row.fieldFactor);
    // Adding a listener to the tree doesn't call it, so the field would stay at zero until the
    // first change. Going through the listener applies the field's conversion: a default of 0 dB
    // bound as a gain stores 1.
    listener->parameterChanged (row.id, row.defaultValue);
    listener = keepingDefault (row.id, std::move (listener), row.defaultValue);

    listenToParameter (tree, row.id, listener.get());
    // The tree holds the bare pointer registered above. Moving the unique_ptr, now or when the
    // vector grows, leaves the listener at the same address.
    fieldListeners.push_back ({row.id, std::move (listener)});
}

namespace
{
// Stands between a parameter and its field's listener and replaces one exact value. With
// 0.79999995 given and 0.8 in the row, 0.79999995 reaches the field as 0.8, while 0.79 passes
// unchanged. As a FieldMirror itself, it still counts as a listener that only stores.
struct DefaultKeepingListener : FieldMirror
{
    DefaultKeepingListener (std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> f, float given, float row)
        : field (std::move (f))
        , givenDefault (given)
        , rowDefault (row)
    {
        // A mirror only while what it wraps is one.
        jassert (dynamic_cast<FieldMirror*> (field.get()) != nullptr);
    }

    // Any thread, the audio thread's included: no allocation, no lock.
    void parameterChanged (const juce::String& id, float value) override
    {
        // An exact comparison is enough, because givenDefault came from the parameter's own
        // conversion; a tolerance would also catch neighbouring values. NaN equals nothing and
        // goes on to the wrapped listener.
        field->parameterChanged (id, value == givenDefault ? rowDefault : value);
    }

    const std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> field;
    const float givenDefault, rowDefault;
};
} // namespace

std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> EffectParameterRecord::keepingDefault (const char* id,
                                                                                                     std::unique_ptr<juce::AudioProcessorValueTreeState::Listener> field,
                                                                                                     float rowDefault) const
{
    auto* parameter = tree.getParameter (id);

    if (parameter == nullptr)
        return field;

    // getDefaultValue is normalised to 0..1; converting it back gives the default in the
    // parameter's units, with the rounding and snapping that a reset to default also goes through.
    const auto given = parameter->convertFrom0to1 (parameter->getDefaultValue());

    // A default that survives the trip exactly needs no wrapper, which spares a second virtual
    // call on each change.
    if (given == rowDefault)
        return field;

    return std::make_unique<DefaultKeepingListener> (std::move (field), given, rowDefault);
}

namespace
{
// The value a parameter holds once the tree hands it value: the tree
// normalises it, the parameter takes it from 0 .. 1 into its range (snapped
// to its steps) and the tree reads it back the same way. In float, with a
// skewed range, a value is not always what it turns into (0.1000000908970833
// held 0.100000187754631, which held another again), so a state would change
// on every save and load: the value kept is one that turns into itself.
float heldValue (const juce::RangedAudioParameter& parameter, float value)
{
    // Normally ends after a round or two: 2.7 in whole steps from 0 to 10 becomes 3 in the first
    // round, and the second finds 3 unchanged. The limit stops values that keep alternating or
    // drifting, and the last one reached is then used.
    for (int round = 0; round < 16; ++round)
    {
        // The first trip gives what the parameter takes, the second what the tree reads back from
        // it.
        const auto taken = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (taken));

        if (held == value)
            break;

        value = held;
    }

    return value;
}
} // namespace

void readParameterValues (juce::ValueTree& state, juce::AudioProcessorValueTreeState& tree)
{
    // Every child that names a parameter, whatever its tag: the tree takes
    // its parameters' values from them all alike (a "PAARM" as a "PARAM"),
    // and a value left unread there drifted on every save and load.
    for (auto child : state)
    {
        // A child whose ID matches no parameter is left untouched, so its data stays in the state.
        auto* parameter = tree.getParameter (child.getProperty ("id").toString());

        if (parameter == nullptr)
            continue;

        // As the float the parameter holds, so that the next save writes
        // what this one read.
        const auto& range = parameter->getNormalisableRange();
        // The default is stored as 0..1 and has to be in the parameter's units, like the value it
        // replaces. It isn't snapped to the steps here; heldValue does that below.
        const auto fallback = (double) range.convertFrom0to1 (parameter->getDefaultValue());
        // Going through text treats a number held as a string, as after reading XML, and one held
        // as a double alike.
        const auto value = OutsideNumbers::toDouble (child.getProperty ("value").toString(), fallback, range.start, range.end);
        child.setProperty ("value", (double) heldValue (*parameter, (float) value), nullptr);
    }
}

juce::ValueTree readParameterState (const juce::XmlElement& state, juce::AudioProcessorValueTreeState& tree)
{
    // This builds a separate tree, so the XML element isn't changed. The live tree only supplies
    // parameters, ranges and defaults; the caller puts the result into it.
    auto read = juce::ValueTree::fromXml (state);
    readParameterValues (read, tree);
    return read;
}
