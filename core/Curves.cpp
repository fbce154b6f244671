/*
 * Turns curves made of straight or bent pieces into tables of floats that can be read by index or
 * by interpolation. An edit changes the segment list, rebuilds one set of constants per segment
 * and then fires changeCallback; fillTable samples the curve from 0 to 1 into an array or a
 * FunctionTable. Evaluation relies on constants and segments matching index for index, so a
 * segment change has to pass through updateCoefficients before the next getValue. CurveTable sets
 * no callback on its curve, so it renders its table explicitly after replacing the segments.
 */
#include "core/Curves.h"

#include <cmath>

//==============================================================================
FunctionTable::~FunctionTable()
{
    deinit();
}

void FunctionTable::allocate (int numEntries)
{
    // At least one entry is kept, so both get (0) and get (size - 1) are valid reads even after
    // allocate (0).
    numEntries = juce::jmax (1, numEntries);
    values.reset (new std::atomic<float>[(size_t) numEntries]);

    for (int i = 0; i < numEntries; ++i)
        values[i].store (0.0f, std::memory_order_relaxed);

    size = numEntries;
}

void FunctionTable::resize (int numEntries)
{
    // An unchanged size keeps the entries as well as the storage; only a new size zeroes them.
    if (numEntries <= 0)
        deinit();
    else if (numEntries != size)
        allocate (numEntries);
}

void FunctionTable::deinit()
{
    values.reset();
    size = 0;
}

float FunctionTable::interpolateBounded (float x) const noexcept
{
    // This has to come first: NaN fails both range tests below and would reach the conversion to
    // int, which is undefined for it.
    if (std::isnan (x))
        x = 0.0f;

    if (x < 0.0f)
        return get (0);

    if (x >= 1.0f)
        return get (size - 1);

    // With 128 entries, x = 0.5 gives pos 63.5, so entries 63 and 64 are mixed half and half.
    auto pos = (float) (size - 1) * x;
    auto i = (int) pos;
    auto f = pos - (float) i;
    return (1.0f - f) * get (i) + f * get (juce::jmin (i + 1, size - 1));
}

float FunctionTable::wrapCyclic (float x) noexcept
{
    // Wrapping by floor rather than by repeated steps: a huge or infinite
    // input must not keep the audio thread busy.
    if (! std::isfinite (x))
        return 0.0f;

    // For example, -0.25 has floor -1 and becomes 0.75; 2.25 becomes 0.25.
    x -= std::floor (x);
    return x >= 1.0f ? 0.0f : x; // a tiny negative input rounds up to 1
}

//==============================================================================
PiecewiseCurve::PiecewiseCurve (int defaultShapeNumber)
    : defaultShape (defaultShapeNumber)
{
    setDefaultShape();
}

PiecewiseCurve::~PiecewiseCurve() = default;

void PiecewiseCurve::setDefaultShape()
{
    segments.clear();

    switch (defaultShape)
    {
        case risingLine:
            segments.push_back ({0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
            break;
        case fallingLine:
            segments.push_back ({0.0f, 1.0f, 1.0f, 0.0f, 0.0f});
            break;
        case triangle:
            segments.push_back ({0.0f, 0.5f, 0.0f, 1.0f, 0.0f});
            segments.push_back ({0.5f, 1.0f, 1.0f, 0.0f, 0.0f});
            break;
        default:
            break;
    }

    updateCoefficients();
}

void PiecewiseCurve::updateCoefficients()
{
    // Starts again from linear entries, so a segment that is now straight keeps no constants from
    // an earlier bend.
    coefficients.assign (segments.size(), {});

    for (size_t i = 0; i < segments.size(); ++i)
    {
        auto c = segments[i].curvature;
        auto& k = coefficients[i];
        // A curvature within 0.0005 of zero counts as straight, because the denominator below
        // tends to 0 there and the bend formula would become 0 / 0.
        k.linear = std::abs (2.0f * c) < 0.001f;

        if (! k.linear)
        {
            k.negC = -c;
            k.twoC = 2.0f * c;
            k.negExpC = -std::exp (c);
            k.invDenominator = 1.0f / (std::exp (c) - std::exp (-c));
        }
    }

    // Comes last so that an owner rendering its table in the callback already evaluates with the
    // new constants.
    if (changeCallback)
        changeCallback();
}

// Maps x to t in 0..1 within the segment, then bends it by (e^c - e^(c - 2ct)) / (e^c - e^-c),
// which is 0 at t = 0 and 1 at t = 1 for any bend. With c = 1 the middle, t = 0.5, gives about
// 0.73. The segment must have a width above 0, which getValue ensures.
float PiecewiseCurve::evaluateSegment (size_t index, float x) const noexcept
{
    auto& s = segments[index];
    auto& k = coefficients[index];
    auto t = (x - s.fxMin) / (s.fxMax - s.fxMin);

    float shape;
    if (k.linear)
        shape = t;
    else
        shape = (-std::exp (-(t * k.twoC + k.negC)) - k.negExpC) * k.invDenominator;

    return s.fyMin + (s.fyMax - s.fyMin) * shape;
}

float PiecewiseCurve::getValue (float x) const noexcept
{
    if (segments.empty())
        return 0.0f;

    // The first segment containing x wins, so overlapping segments are decided by their order in
    // the list. Those without width are passed over, which keeps the division in evaluateSegment
    // away from zero.
    for (size_t i = 0; i < segments.size(); ++i)
    {
        auto& s = segments[i];

        if (s.fxMax - s.fxMin <= 0.0f)
            continue;

        if (s.fxMin <= x && x < s.fxMax)
            return evaluateSegment (i, x);
    }

    // Reached for x = 1, since segments exclude their right end, and also for x in a gap or before
    // the first segment.
    return segments.back().fyMax;
}

void PiecewiseCurve::fillTable (float* values, int count, float scale, float offset) const noexcept
{
    if (count <= 0)
        return;

    // The step puts the first entry at 0 and the last at about 1: 128 entries are 1/127 apart. A
    // single entry samples x = 0 only.
    const float step = count > 1 ? 1.0f / (float) (count - 1) : 0.0f;
    float x = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        values[i] = getValue (x) * scale + offset;
        x += step;
    }
}

void PiecewiseCurve::fillTable (FunctionTable& table, float scale, float offset) const noexcept
{
    auto count = table.getSize();
    if (count <= 0)
        return;

    const float step = count > 1 ? 1.0f / (float) (count - 1) : 0.0f;
    float x = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        table.set (i, getValue (x) * scale + offset);
        x += step;
    }
}

// Points are the joints between segments: point i starts segment i and ends segment i - 1, and
// both sides are set so the curve stays joined. On the triangle, 0 is the start, 1 the peak, and 2
// or above the end.
void PiecewiseCurve::setPointValue (int index, float value)
{
    if (segments.empty() || index < 0)
        return;

    if (index >= (int) segments.size())
    {
        segments.back().fyMax = value;
    }
    else
    {
        segments[(size_t) index].fyMin = value;

        if (index > 0)
            segments[(size_t) index - 1].fyMax = value;
    }

    updateCoefficients();
}

void PiecewiseCurve::setStartValue (float value)
{
    if (segments.empty())
        return;

    segments.front().fyMin = value;
    updateCoefficients();
}

void PiecewiseCurve::setEndValue (float value)
{
    if (segments.empty())
        return;

    segments.back().fyMax = value;
    updateCoefficients();
}

void PiecewiseCurve::setSegments (std::vector<CurveSegment> newSegments)
{
    segments = std::move (newSegments);
    updateCoefficients();
}

void PiecewiseCurve::clearSegments()
{
    segments.clear();
    updateCoefficients();
}

std::unique_ptr<juce::XmlElement> PiecewiseCurve::createXml (const juce::String& tagName) const
{
    const auto& schema = PatchSchema::curveSegment();
    auto element = std::make_unique<juce::XmlElement> (tagName);

    for (auto& s : segments)
    {
        PatchSchema::Values<PatchSchema::CurveSegment> values (schema);
        values.set (schema.fxMin, (double) s.fxMin);
        values.set (schema.fxMax, (double) s.fxMax);
        values.set (schema.fyMin, (double) s.fyMin);
        values.set (schema.fyMax, (double) s.fyMax);
        values.set (schema.curvature, (double) s.curvature);
        PatchSchema::write (values, *element->createNewChildElement (schema.tag));
    }

    return element;
}

CurveSegment PiecewiseCurve::segmentOf (const PatchSchema::Values<PatchSchema::CurveSegment>& values) noexcept
{
    const auto& schema = values.getSchema();
    // The values are listed in the field order of CurveSegment, as this is an aggregate
    // initialisation.
    return {(float) values.get (schema.fxMin), (float) values.get (schema.fxMax), (float) values.get (schema.fyMin), (float) values.get (schema.fyMax), (float) values.get (schema.curvature)};
}

void PiecewiseCurve::restoreFromXml (const juce::XmlElement& element)
{
    segments.clear();

    // The schema keeps a bend within the editors' range: a stored curve bent
    // beyond it (a damaged or hand-made patch) would overflow the shape's
    // exponentials and put NaN into tables the audio thread reads.
    for (auto* child : element.getChildIterator())
        segments.push_back (segmentOf (PatchSchema::read (PatchSchema::curveSegment(), *child)));

    updateCoefficients();
}

//==============================================================================
CurveTable::CurveTable()
    : curve (PiecewiseCurve::risingLine)
    , table (defaultSize)
{
    // Replaces the rising line by a flat 1.0, so a table without a key range leaves every key at
    // full gain.
    curve.setSegments ({{0.0f, 1.0f, 1.0f, 1.0f, 0.0f}});
    curve.fillTable (table, 1.0f, 0.0f);
}

CurveTable::~CurveTable() = default;

void CurveTable::setKeyRangeFades (int lokey, int loFadeKey, float loFadeCurvature, int hiFadeKey, int hikey, float hiFadeCurvature)
{
    // Key k lies at k / 127, the same x at which fillTable samples entry k of 128.
    auto pos = [] (int key)
    { return (float) key / 127.0f; };
    std::vector<CurveSegment> window;

    if (lokey > 0)
        window.push_back ({0.0f, pos (lokey - 1), 0.0f, 0.0f, 0.0f});

    float plateauStart = lokey > 0 ? pos (lokey - 1) : 0.0f;

    if (lokey < loFadeKey)
    {
        // The fade starts one key below lokey, so lokey itself is audible: with lokey 60,
        // loFadeKey 72 and no bend, key 59 is 0, key 60 is 1/13 and key 72 is 1. For lokey 0 the
        // start lies at -1/127, outside the table, and key 0 still gets 1/13 with loFadeKey 12.
        window.push_back ({pos (lokey - 1), pos (loFadeKey), 0.0f, 1.0f, loFadeCurvature});
        plateauStart = pos (loFadeKey);
    }

    window.push_back ({plateauStart, pos (hiFadeKey), 1.0f, 1.0f, 0.0f});

    float upperStart = pos (hiFadeKey);

    // The fade-out mirrors the fade-in: it ends one key above hikey, so hikey
    // itself still sounds, as lokey does.
    if (hiFadeKey < hikey)
    {
        // A falling segment bends the opposite way for the same sign, so negating the curvature
        // makes equal settings give mirrored fades. With hiFadeKey 60, hikey 72 and no bend, key
        // 72 gets 1/13 and key 73 gets 0.
        window.push_back ({pos (hiFadeKey), pos (hikey + 1), 1.0f, 0.0f, -hiFadeCurvature});
        upperStart = pos (hikey + 1);
    }

    // With hikey 126 a fade already ends at 1.0, so no segment without width is added.
    if (hikey < 127 && upperStart < 1.0f)
        window.push_back ({upperStart, 1.0f, 0.0f, 0.0f, 0.0f});

    // The table is a public member and may have been resized; entry k matches key k only at 128
    // entries.
    if (table.getSize() != defaultSize)
        table.allocate (defaultSize);

    curve.setSegments (std::move (window));
    curve.fillTable (table, 1.0f, 0.0f);
}
