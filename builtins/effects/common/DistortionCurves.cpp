/*
 * Turns one curve choice, a type plus either a few control values or a drawn shape, into the
 * lookup table a waveshaper reads. Changing the type resets the values, while loading from XML
 * replaces type and values together without that reset. Neither touches a table, so a new setting
 * is heard only after renderToTable has run again.
 */
#include "builtins/effects/common/DistortionCurves.h"

#include "builtins/effects/common/ShapingTables.h"
#include "core/FunctionTables.h"
#include "core/OutsideNumbers.h"

#include <cmath>

DistortionCurve::DistortionCurve()
{
    parameters.add (0.0f);
    customCurve.setDefaultShape();
}

bool DistortionCurve::setType (int newType)
{
    if (newType == type)
        return false;

    // The type changes first because resetParameters chooses what to reset by it. Choosing Custom
    // again after another type therefore starts from the default shape, not the earlier drawing.
    type = newType;
    resetParameters();
    return true;
}

void DistortionCurve::resetParameters()
{
    parameters.clear();

    if (type == custom)
        customCurve.setDefaultShape();
    else
        parameters.add (0.0f);
}

void DistortionCurve::setParameters (float first, float second)
{
    if (parameters.size() > 0)
        parameters.set (0, first);

    // A second value exists only after fromXml has read two or more "param" children; a reset
    // leaves one or none.
    if (parameters.size() > 1)
        parameters.set (1, second);
}

float DistortionCurve::getFirstParameter() const noexcept
{
    return parameters.isEmpty() ? 0.0f : parameters.getUnchecked (0);
}

std::unique_ptr<juce::XmlElement> DistortionCurve::toXml (const juce::String& tagName) const
{
    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("type", type);

    if (type == custom)
    {
        element->addChildElement (customCurve.createXml ("pec").release());
    }
    else
    {
        for (auto value : parameters)
            element->createNewChildElement ("param")->setAttribute ("value", (double) value);
    }

    return element;
}

void DistortionCurve::fromXml (const juce::XmlElement& element)
{
    type = OutsideNumbers::intAttribute (element, "type", 0);
    parameters.clear();

    if (type == custom)
    {
        // Without a "pec" child, the curve drawn before the load stays in place.
        if (auto* pec = element.getChildByName ("pec"))
            customCurve.restoreFromXml (*pec);
        return;
    }

    // Each value as the float it is kept in, within float's range: a value
    // beyond it (1e309) was once kept as infinity, saved as "inf" and read
    // again as 0.
    for (auto* child : element.getChildIterator())
        if (child->hasTagName ("param"))
            parameters.add (OutsideNumbers::floatAttribute (*child, "value", 0.0f));
}

void DistortionCurve::renderToTable (FunctionTable& table) const
{
    // Values from a file reach here unchecked; outside 0 .. 1 some of them
    // zero a denominator and would fill the table with NaN.
    auto p = getFirstParameter();
    // Only this copy is bounded: a stored 1.7 renders as 1 but keeps its value for the next save.
    p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;

    switch (type)
    {
        case exponential:
            fillExponentialCurve (table, 0.0f, p * 15.0f + 0.01f, 0.0f, 1.0f);
            break;
        case powerCurve:
            fillPowerCurve (table, 1.0f / (p * 2.5f + 1.0f));
            break;
        case hardClip:
            fillHardClip (table, 1.0f - p * 0.9f);
            break;
        case softClip:
            fillSoftClip (table, p);
            break;
        case quantize:
            // The tenth root makes the count fall steeply near 0: p = 0 gives 255, 0.5 gives 18
            // and 1 gives 1.
            fillQuantize (table, (int) (255.0f - std::pow (p, 0.1f) * 254.0f));
            break;
        case custom:
            customCurve.fillTable (table, 1.0f, 0.0f);
            break;
        default:
            fillLinear (table, 1.0f);
            break;
    }
}

const juce::StringArray& DistortionCurve::getTypeNames()
{
    static const juce::StringArray names{"Exponential", "Power Curve", "Hard Clip", "Soft Clip", "Quantize", "Custom"};
    return names;
}
