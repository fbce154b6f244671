#include "core/PatchSchema.h"

#include "core/OutsideNumbers.h"

namespace PatchSchema
{
namespace
{
bool readBoolean (const juce::String& text, bool& value)
{
    const auto t = text.trim().toLowerCase();

    if (t == "1" || t == "true" || t == "yes")
        value = true;
    else if (t == "0" || t == "false" || t == "no")
        value = false;
    else
        return false;

    return true;
}

juce::var defaultOf (const Attribute& attribute)
{
    switch (attribute.type)
    {
        case Type::integer:
            return (int) attribute.defaultValue;
        case Type::real:
            return attribute.defaultValue;
        case Type::boolean:
            return attribute.defaultValue != 0.0;
        case Type::text:
            break;
    }

    return juce::String (attribute.defaultText);
}

// The element's value of an attribute in its type's form, kept within its
// range; void when missing or of another form.
juce::var readValue (const Attribute& attribute, const juce::XmlElement& element)
{
    if (! element.hasAttribute (attribute.name))
        return {};

    const auto text = element.getStringAttribute (attribute.name);

    switch (attribute.type)
    {
        case Type::integer:
        {
            const auto value = OutsideNumbers::parseInteger (text);
            return value ? juce::var ((int) juce::jlimit ((juce::int64) attribute.minimum, (juce::int64) attribute.maximum, *value)) : juce::var();
        }
        case Type::real:
        {
            const auto value = OutsideNumbers::parseReal (text);
            return value ? juce::var (juce::jlimit (attribute.minimum, attribute.maximum, *value)) : juce::var();
        }
        case Type::boolean:
        {
            bool value = false;
            return readBoolean (text, value) ? juce::var (value) : juce::var();
        }
        case Type::text:
            break;
    }

    return text;
}

// Each declaration is made once, on first use (from any thread).
template <typename Schema>
const Schema& declarationOf()
{
    static const Schema schema;
    return schema;
}
} // namespace

//==============================================================================
int Element::indexOf (const juce::String& name) const noexcept
{
    for (size_t i = 0; i < attributes.size(); ++i)
        if (name == attributes[i].name)
            return (int) i;

    return -1;
}

const Patch& patch() { return declarationOf<Patch>(); }
const InstrumentLayer& instrumentLayer() { return declarationOf<InstrumentLayer>(); }
const MidiLayer& midiLayer() { return declarationOf<MidiLayer>(); }
const AudioLayer& audioLayer() { return declarationOf<AudioLayer>(); }
const Instrument& instrument() { return declarationOf<Instrument>(); }
const Insert& insert() { return declarationOf<Insert>(); }
const XyUnit& xyUnit() { return declarationOf<XyUnit>(); }
const Transport& transport() { return declarationOf<Transport>(); }
const Macro& macro() { return declarationOf<Macro>(); }
const MacroLink& macroLink() { return declarationOf<MacroLink>(); }
const ControllerAssignment& controllerAssignment() { return declarationOf<ControllerAssignment>(); }
const KeyZones& keyZones() { return declarationOf<KeyZones>(); }
const KeyZone& keyZone() { return declarationOf<KeyZone>(); }
const Metadata& metadata() { return declarationOf<Metadata>(); }
const CurveSegment& curveSegment() { return declarationOf<CurveSegment>(); }

std::vector<const Element*> allElements()
{
    return {&patch(), &instrumentLayer(), &midiLayer(), &audioLayer(), &instrument(), &insert(), &xyUnit(), &transport(), &macro(), &macroLink(), &controllerAssignment(), &keyZones(), &keyZone(), &metadata(), &curveSegment()};
}

//==============================================================================
AnyValues::AnyValues (const Element& s)
    : schema (&s)
    , given (s.getAttributes().size(), false)
{
    for (const auto& attribute : s.getAttributes())
        values.push_back (defaultOf (attribute));
}

void AnyValues::setRow (int index, juce::var value)
{
    values[(size_t) index] = std::move (value);
    given[(size_t) index] = true;
}

void AnyValues::clearRow (int index)
{
    values[(size_t) index] = defaultOf (schema->getAttributes()[(size_t) index]);
    given[(size_t) index] = false;
}

//==============================================================================
void setDefaults (AnyValues& values)
{
    const auto& attributes = values.getSchema().getAttributes();

    for (size_t i = 0; i < attributes.size(); ++i)
        if (attributes[i].written == Written::always)
            values.setRow ((int) i, defaultOf (attributes[i]));
}

void readInto (AnyValues& values, const juce::XmlElement& element)
{
    const auto& attributes = values.getSchema().getAttributes();

    for (size_t i = 0; i < attributes.size(); ++i)
        if (auto value = readValue (attributes[i], element); ! value.isVoid())
            values.setRow ((int) i, std::move (value));
}

std::optional<double> readNumber (const Attribute& attribute, const juce::XmlElement& element)
{
    if (! element.hasAttribute (attribute.name))
        return {};

    const auto text = element.getStringAttribute (attribute.name);

    switch (attribute.type)
    {
        case Type::integer:
            if (const auto value = OutsideNumbers::parseInteger (text))
                return (double) *value;

            break;
        case Type::real:
            return OutsideNumbers::parseReal (text);
        case Type::boolean:
        case Type::text:
            break;
    }

    return {};
}

void write (const AnyValues& values, juce::XmlElement& element)
{
    const auto& attributes = values.getSchema().getAttributes();

    for (size_t i = 0; i < attributes.size(); ++i)
    {
        const auto& attribute = attributes[i];
        const auto index = (int) i;

        if (! values.isRowGiven (index))
            continue;

        const auto& value = values.getRow (index);

        switch (attribute.type)
        {
            case Type::integer:
            {
                const auto number = (int) value;

                if (attribute.written == Written::always || number != (int) attribute.defaultValue)
                    element.setAttribute (attribute.name, number);

                break;
            }
            case Type::real:
                // The double the value was set or read as, so a float's text
                // keeps all its digits.
                element.setAttribute (attribute.name, (double) value);
                break;
            case Type::boolean:
            {
                const auto flag = (bool) value;

                if (attribute.written == Written::always || flag != (attribute.defaultValue != 0.0))
                    element.setAttribute (attribute.name, flag ? 1 : 0);

                break;
            }
            case Type::text:
                element.setAttribute (attribute.name, value.toString());
                break;
        }
    }
}
} // namespace PatchSchema
