#pragma once

#include "core/Curves.h"

#include <juce_core/juce_core.h>

// One side of a waveshaper: a curve type, its control value (0 .. 1) and the
// user-drawn curve of the "Custom" type. Lives on the message thread; its owner
// renders it into the table the audio thread reads after every change.
// Stored as an element with the attribute "type" and either one "param" child
// per value or, for Custom, a "pec" child holding the drawn curve; the same
// element under the tag "distCurve" is a curve preset file.
class DistortionCurve
{
public:
    enum Type
    {
        exponential = 0,
        powerCurve = 1,
        hardClip = 2,
        softClip = 3,
        quantize = 4,
        custom = 5
    };

    static constexpr const char* presetRootTag = "distCurve";
    static constexpr const char* presetFolderName = "Distortion Curves";

    DistortionCurve();

    // False when newType is the current type; otherwise sets it and resets the
    // parameters (a Custom curve gets the straight line, others one value 0).
    bool setType (int newType);
    int getType() const noexcept { return type; }

    void resetParameters();

    // Sets the first and second values where they exist; never adds values.
    void setParameters (float first, float second);
    float getFirstParameter() const noexcept;
    const juce::Array<float>& getParameters() const noexcept { return parameters; }

    PiecewiseCurve& getCustomCurve() noexcept { return customCurve; }

    std::unique_ptr<juce::XmlElement> toXml (const juce::String& tagName) const;

    // Reads the element in place without rendering. Values are taken as they
    // stand (a value beyond float's range as the largest float of its sign);
    // an unknown type renders a straight line and is written back.
    void fromXml (const juce::XmlElement& element);

    // The table must have storage for the Custom type; the other types give
    // an empty table 256 entries.
    void renderToTable (FunctionTable& table) const;

    // The curve-type names as items 1 .. 6, in type order.
    static const juce::StringArray& getTypeNames();

private:
    int type = exponential;
    juce::Array<float> parameters;
    PiecewiseCurve customCurve;

    JUCE_DECLARE_NON_COPYABLE (DistortionCurve)
};
