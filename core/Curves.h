#pragma once

#include "core/PatchSchema.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One piece of a curve: it covers fxMin <= x < fxMax, runs from fyMin to
// fyMax, and bends by curvature (0 straight; positive lifts a rising segment
// above the straight line, negative sags it).
struct CurveSegment
{
    float fxMin = 0.0f;
    float fxMax = 1.0f;
    float fyMin = 0.0f;
    float fyMax = 1.0f;
    float curvature = 0.0f;
};

// A table of floats that the audio thread reads through interpolating
// lookups. The owner sizes it once on the message thread; re-rendering
// rewrites the entries in place, so a reader never sees another size or
// address. Entries are relaxed atomics: a reader may see a mix of old and new
// entries while a render runs, never a torn value.
class FunctionTable
{
public:
    FunctionTable() = default;
    explicit FunctionTable (int numEntries) { allocate (numEntries); }
    ~FunctionTable();

    // Message thread, before any reader uses the table.
    void allocate (int numEntries);

    // New storage of n zeroed entries when n differs from the size (n <= 0
    // frees the storage); the same storage otherwise. Message thread, while
    // no reader uses the table.
    void resize (int numEntries);

    // Frees the storage; the size becomes 0 and the lookups must not be used
    // until the table is sized again.
    void deinit();

    int getSize() const noexcept { return size; }
    float get (int index) const noexcept { return values[index].load (std::memory_order_relaxed); }
    void set (int index, float v) noexcept { values[index].store (v, std::memory_order_relaxed); }

    // Linear interpolation over x in [0, 1], clamped at both ends; NaN reads
    // as 0.
    float interpolateBounded (float x) const noexcept;

    // Linear interpolation over x wrapped into [0, 1); the last entry
    // interpolates towards the first. NaN and infinities read as 0. Inline:
    // filters and oscillators look up a few values per voice and tick.
    float interpolateCyclic (float x) const noexcept
    {
        if (! (x >= 0.0f && x < 1.0f))
            x = wrapCyclic (x);

        auto pos = (float) size * x;
        auto i = (int) pos < size - 1 ? (int) pos : size - 1;
        auto f = pos - (float) i;
        auto j = i + 1 < size ? i + 1 : 0;
        return f * get (j) + (1.0f - f) * get (i);
    }

private:
    // x wrapped into [0, 1); NaN and infinities give 0.
    static float wrapCyclic (float x) noexcept;

    std::unique_ptr<std::atomic<float>[]> values;
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE (FunctionTable)
};

// A curve made of segments, evaluated exactly on the message thread and
// rendered into FunctionTables for the audio thread.
class PiecewiseCurve
{
public:
    enum DefaultShape
    {
        risingLine = 0,
        fallingLine = 1,
        triangle = 2
    };

    // Called at the end of every updateCoefficients(), i.e. once per edit; the
    // owner re-renders its table here.
    std::function<void()> changeCallback;

    explicit PiecewiseCurve (int defaultShapeNumber = risingLine);
    ~PiecewiseCurve();

    PiecewiseCurve (const PiecewiseCurve&) = delete;
    PiecewiseCurve& operator= (const PiecewiseCurve&) = delete;

    // Replaces all segments by the shape of the stored default-shape number
    // (any number but 0, 1 and 2 gives no segments).
    void setDefaultShape();
    int getDefaultShapeNumber() const noexcept { return defaultShape; }

    // Rebuilds the evaluation constants, then calls changeCallback.
    void updateCoefficients();

    float getValue (float x) const noexcept;

    // Renders count entries at x = 0, step, 2 step, ... (x accumulated in
    // single precision), each value * scale + offset.
    void fillTable (float* values, int count, float scale, float offset) const noexcept;
    void fillTable (FunctionTable& table, float scale = 1.0f, float offset = 0.0f) const noexcept;

    // Editing. Each ends with updateCoefficients(). The point, start and end
    // setters do nothing on a curve without segments.
    void setPointValue (int index, float value);
    void setStartValue (float value);
    void setEndValue (float value);
    void setSegments (std::vector<CurveSegment> newSegments);
    void clearSegments();

    int getNumSegments() const noexcept { return (int) segments.size(); }
    const CurveSegment& getSegment (int index) const { return segments[(size_t) index]; }
    const std::vector<CurveSegment>& getSegments() const noexcept { return segments; }

    // An element named tagName with one "Segment" child per segment
    // (PatchSchema::CurveSegment).
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& tagName) const;

    // Replaces the segments by the children of element (any tag), each read
    // as the schema reads a "Segment": a missing number or one that is no
    // number reads as 0, and a curvature is kept within +-maxStoredCurvature.
    void restoreFromXml (const juce::XmlElement& element);
    static constexpr float maxStoredCurvature = (float) PatchSchema::Rows::maxCurvature;

    // The segment of a "Segment" element's values.
    static CurveSegment segmentOf (const PatchSchema::Values<PatchSchema::CurveSegment>& values) noexcept;

private:
    struct Coefficients
    {
        bool linear = true;
        float negC = 0.0f;
        float twoC = 0.0f;
        float negExpC = 0.0f;
        float invDenominator = 0.0f;
    };

    std::vector<CurveSegment> segments;
    std::vector<Coefficients> coefficients;
    int defaultShape;

    float evaluateSegment (size_t index, float x) const noexcept;
};

// A curve paired with the table it fills. A new CurveTable holds 1.0 in all
// 128 entries.
class CurveTable
{
public:
    static constexpr int defaultSize = 128;

    CurveTable();
    ~CurveTable();

    // Rebuilds the curve as a key-range window over MIDI keys 0..127 with
    // fades at its edges, then renders all 128 entries (entry k = gain of key k).
    void setKeyRangeFades (int lokey, int loFadeKey, float loFadeCurvature, int hiFadeKey, int hikey, float hiFadeCurvature);

    PiecewiseCurve curve;
    FunctionTable table;

    JUCE_DECLARE_NON_COPYABLE (CurveTable)
};
