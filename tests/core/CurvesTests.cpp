/*
 * Checks the curve and table code against values worked out by hand or by an independent formula.
 * The curve tests set segments and read them back through getValue, while the key-range tests go
 * one step further and read the 128-entry table that setKeyRangeFades leaves behind. Others cover
 * edits, which must reach the owner's callback, and XML, which must restore an equal curve and
 * tame bad numbers. The last test reads small hand-filled tables through the bounded and cyclic
 * lookups, including NaN, infinite and huge positions.
 */
#include "core/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
float expectedShape (float t, float c)
{
    return (std::exp (c) - std::exp (c - 2.0f * c * t)) / (std::exp (c) - std::exp (-c));
}

void fillFrom (FunctionTable& table, std::initializer_list<float> values)
{
    // The table is sized to the list first, so each set below writes to an existing entry.
    table.allocate ((int) values.size());
    int i = 0;
    for (auto v : values)
        table.set (i++, v);
}
} // namespace

TEST (Curves, NewCurveTableIsOneEverywhere)
{
    CurveTable ct;
    ASSERT_EQ (ct.table.getSize(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (ct.table.get (i), 1.0f) << i;
}

TEST (Curves, KeyRangeFadeTables)
{
    struct Case
    {
        int lokey, loFade, hiFade, hikey;
        std::vector<std::pair<int, float>> entries; // key, expected gain
    };

    // A fade spans one key more than the distance between its two keys. With lokey 36 and loFade
    // 48 the ramp runs from key 35 to 48, 13 steps, so key 36 gets 1/13 and key 47 gets 12/13.
    // With hiFade 100 and hikey 112 it falls from key 100 to 113, so key 106 gets (113 - 106) / 13
    // = 7/13. In the last row the ramp would end at key 128, outside the table, which leaves key
    // 127 at 1/8.
    const std::vector<Case> cases = {
        {0, 0, 127, 127, {{0, 1.0f}, {64, 1.0f}, {127, 1.0f}}},
        // Entry 60 lies just below 60/127 (x is accumulated) and takes the plateau.
        {36, 36, 60, 60, {{0, 0.0f}, {35, 0.0f}, {36, 1.0f}, {48, 1.0f}, {60, 1.0f}, {61, 0.0f}, {127, 0.0f}}},
        // The fade-in starts one key below lokey, so lokey is already above 0.
        {36, 48, 127, 127, {{0, 0.0f}, {35, 0.0f}, {36, 1.0f / 13.0f}, {47, 12.0f / 13.0f}, {48, 1.0f}, {49, 1.0f}, {127, 1.0f}}},
        // The fade-out ends one key above hikey, so hikey still sounds.
        {0, 0, 100, 112, {{0, 1.0f}, {100, 1.0f}, {101, 12.0f / 13.0f}, {106, 7.0f / 13.0f}, {112, 1.0f / 13.0f}, {113, 0.0f}, {127, 0.0f}}},
        {0, 0, 120, 127, {{120, 1.0f}, {127, 1.0f / 8.0f}}},
    };

    for (auto& c : cases)
    {
        CurveTable ct;
        ct.setKeyRangeFades (c.lokey, c.loFade, 0.0f, c.hiFade, c.hikey, 0.0f);

        for (auto [key, gain] : c.entries)
            EXPECT_NEAR (ct.table.get (key), gain, 1.0e-4f)
                << "window " << c.lokey << "," << c.loFade << "," << c.hiFade << "," << c.hikey << " key " << key;
    }

    // A window over the whole keyboard must not colour the gain at all, hence the exact comparison
    // here where the fades above are given a tolerance.
    CurveTable full;
    full.setKeyRangeFades (0, 0, 0.0f, 127, 127, 0.0f);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ (full.table.get (i), 1.0f) << i;
}

TEST (Curves, FadeOutMirrorsFadeInWithTheSameCurvature)
{
    for (float curvature : {-3.0f, -0.7f, 0.0f, 1.5f, 4.0f})
    {
        CurveTable in, out;
        in.setKeyRangeFades (20, 40, curvature, 127, 127, 0.0f); // fade-in over keys 19..40
        out.setKeyRangeFades (0, 0, 0.0f, 80, 100, curvature);   // fade-out over keys 80..101

        // Both ramps are 21 keys wide. Step k pairs key 19 + k of the fade-in with key 101 - k of
        // the fade-out, so step 0 compares the silent ends (19 and 101) and step 21 the full ends
        // (40 and 80). The curves are read directly, without going through the rendered tables.
        for (int k = 0; k <= 21; ++k)
            EXPECT_NEAR (in.curve.getValue ((19 + k) / 127.0f), out.curve.getValue ((101 - k) / 127.0f), 1.0e-4f)
                << "curvature " << curvature << " step " << k;
    }
}

TEST (Curves, SegmentValuesFollowTheCurvatureFormula)
{
    PiecewiseCurve curve;

    for (float c : {-5.0f, -1.0f, 0.0004f, 0.3f, 2.0f, 6.0f})
    {
        curve.setSegments ({{0.2f, 0.6f, 0.1f, 0.9f, c}});

        for (float t : {0.0f, 0.25f, 0.5f, 0.9f})
        {
            // The segment runs over x 0.2 to 0.6 and y 0.1 to 0.9, so t = 0.25 is looked up at x =
            // 0.3. The values of t stop short of 1 to keep x inside the segment.
            auto x = 0.2f + 0.4f * t;
            // Of the curvatures above, only 0.0004 takes the straight line, since 2 * 0.0004 =
            // 0.0008 is below the threshold. Near zero the formula divides two tiny differences of
            // almost equal numbers and loses its precision.
            auto shape = std::abs (2.0f * c) < 0.001f ? t : expectedShape (t, c);
            EXPECT_NEAR (curve.getValue (x), 0.1f + 0.8f * shape, 1.0e-5f) << "c " << c << " t " << t;
        }
    }
}

TEST (Curves, LookupRulesAndDefaultShapes)
{
    PiecewiseCurve rising (PiecewiseCurve::risingLine);
    EXPECT_FLOAT_EQ (rising.getValue (0.25f), 0.25f);
    EXPECT_FLOAT_EQ (rising.getValue (1.0f), 1.0f); // answered by the last segment's end

    PiecewiseCurve falling (PiecewiseCurve::fallingLine);
    EXPECT_FLOAT_EQ (falling.getValue (0.25f), 0.75f);

    PiecewiseCurve triangle (PiecewiseCurve::triangle);
    EXPECT_FLOAT_EQ (triangle.getValue (0.25f), 0.5f);
    EXPECT_FLOAT_EQ (triangle.getValue (0.75f), 0.5f);
    EXPECT_FLOAT_EQ (triangle.getValue (1.0f), 0.0f);

    // Shape 3 gives a curve without segments. It must still answer a lookup, with 0, and still
    // write an XML element, just one with no children.
    PiecewiseCurve none (3);
    EXPECT_EQ (none.getNumSegments(), 0);
    EXPECT_FLOAT_EQ (none.getValue (0.5f), 0.0f);
    EXPECT_EQ (none.createXml ("Curve")->getNumChildElements(), 0);

    // A gap answers with the last segment's end value; zero-width segments
    // never answer; overlaps go to the first segment.
    PiecewiseCurve gaps;
    // At 0.25 no segment matches, so the answer is 0.7, the end of the last one. At 0.3 the
    // zero-width segment with value 5 is passed over and the next one answers 0.5. At 0.55 the
    // third and fourth segments both match and the third wins; the fourth would have given about
    // 0.87.
    gaps.setSegments ({{0.0f, 0.2f, 0.0f, 0.0f, 0.0f},
                       {0.3f, 0.3f, 5.0f, 5.0f, 0.0f},
                       {0.3f, 0.6f, 0.5f, 0.5f, 0.0f},
                       {0.5f, 0.8f, 0.9f, 0.7f, 0.0f}});
    EXPECT_FLOAT_EQ (gaps.getValue (0.25f), 0.7f);
    EXPECT_FLOAT_EQ (gaps.getValue (0.3f), 0.5f);
    EXPECT_FLOAT_EQ (gaps.getValue (0.55f), 0.5f);
    EXPECT_FLOAT_EQ (gaps.getValue (0.9f), 0.7f);
}

TEST (Curves, TableRenderingAccumulatesXInSinglePrecision)
{
    PiecewiseCurve rising;
    FunctionTable table (128);
    rising.fillTable (table, 2.0f, -1.0f);

    // The expected x is built by the same repeated float addition. Computing i / 127 instead could
    // differ in the last bits, and the comparison is exact. Each value is scaled first and offset
    // second, so the line from 0 to 1 becomes -1 to 1.
    float x = 0.0f;
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (table.get (i), x * 2.0f - 1.0f) << i;
        x += 1.0f / 127.0f;
    }

    // A single entry has no step to the next one: 1 / (size - 1) would divide by zero. The entry
    // is the value at x = 0.
    float one[1];
    rising.fillTable (one, 1, 1.0f, 0.0f);
    EXPECT_EQ (one[0], 0.0f);
}

TEST (Curves, EditsReachTheOwnerOnce)
{
    PiecewiseCurve curve (PiecewiseCurve::triangle);
    int calls = 0;
    curve.changeCallback = [&]
    { ++calls; };

    // Point 1 is the joint between the two segments, so one edit must move the end of the first
    // and the start of the second together, with a single callback.
    curve.setPointValue (1, 0.8f);
    EXPECT_EQ (calls, 1);
    EXPECT_FLOAT_EQ (curve.getSegment (0).fyMax, 0.8f);
    EXPECT_FLOAT_EQ (curve.getSegment (1).fyMin, 0.8f);

    curve.setPointValue (5, 0.2f); // beyond the last: the end value
    EXPECT_FLOAT_EQ (curve.getSegment (1).fyMax, 0.2f);

    curve.setStartValue (0.1f);
    curve.setEndValue (0.3f);
    EXPECT_FLOAT_EQ (curve.getSegment (0).fyMin, 0.1f);
    EXPECT_FLOAT_EQ (curve.getSegment (1).fyMax, 0.3f);
    // Two point edits, one start edit and one end edit make four calls, the out-of-range index
    // included.
    EXPECT_EQ (calls, 4);

    PiecewiseCurve empty (3);
    empty.setPointValue (0, 1.0f); // no segments: nothing to move
    empty.setStartValue (1.0f);
    EXPECT_EQ (empty.getNumSegments(), 0);
}

TEST (Curves, XmlRoundTripAndLenientReading)
{
    PiecewiseCurve curve;
    curve.setSegments ({{0.0f, 0.4f, 0.1f, 0.8f, 1.25f}, {0.4f, 1.0f, 0.8f, 0.2f, -3.5f}});

    auto xml = curve.createXml ("VelocityCurve");
    EXPECT_EQ (xml->getTagName(), "VelocityCurve");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Segment");
    EXPECT_DOUBLE_EQ (xml->getChildElement (1)->getDoubleAttribute ("curvature"), -3.5);

    // Starts without segments, so whatever it answers later must have come from the XML.
    PiecewiseCurve restored (3);
    restored.restoreFromXml (*xml);
    ASSERT_EQ (restored.getNumSegments(), 2);
    for (float x = 0.0f; x < 1.0f; x += 0.05f)
        EXPECT_FLOAT_EQ (restored.getValue (x), curve.getValue (x));

    // Children of any tag become segments; missing or non-finite attributes read as 0.
    auto lenient = juce::parseXML (R"(<Whatever><Point fxMax="1" fyMax="0.5"/><Segment fxMin="nan" fxMax="inf"/></Whatever>)");
    ASSERT_NE (lenient, nullptr);
    restored.restoreFromXml (*lenient);
    // The curve held two segments before this read. Still finding two, not four, shows that
    // reading replaces the old list.
    ASSERT_EQ (restored.getNumSegments(), 2);
    EXPECT_FLOAT_EQ (restored.getSegment (0).fxMin, 0.0f);
    EXPECT_FLOAT_EQ (restored.getSegment (0).fyMax, 0.5f);
    EXPECT_FLOAT_EQ (restored.getSegment (1).fxMax, 0.0f);
    // The first child spans x 0 to 1 and y 0 to 0.5, giving 0.25 halfway. The second ends up with
    // zero width and so never answers.
    EXPECT_FLOAT_EQ (restored.getValue (0.5f), 0.25f);

    // A curvature far beyond what the editors make is read as the steepest
    // bend they allow, so the table stays finite.
    auto steep = juce::parseXML (R"(<C><Segment fxMax="1" fyMax="1" curvature="500"/></C>)");
    ASSERT_NE (steep, nullptr);
    restored.restoreFromXml (*steep);
    // Without the limit, exp (500) would overflow a float to infinity and the shape formula would
    // yield NaN.
    EXPECT_FLOAT_EQ (restored.getSegment (0).curvature, PiecewiseCurve::maxStoredCurvature);
    FunctionTable table;
    table.allocate (128);
    restored.fillTable (table);
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (table.get (i))) << i;
}

TEST (Curves, BoundedAndCyclicLookups)
{
    FunctionTable table;
    fillFrom (table, {1.0f, 2.0f, 4.0f, 8.0f});
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // The bounded lookup spreads 0..1 over the gaps between entries: 0.5 on four entries is
    // position 1.5, halfway between 2 and 4. Positions outside hold the nearest end, and NaN takes
    // the first entry.
    EXPECT_EQ (table.interpolateBounded (nan), 1.0f);
    EXPECT_EQ (table.interpolateBounded (-0.5f), 1.0f);
    EXPECT_EQ (table.interpolateBounded (1.0f), 8.0f);
    EXPECT_EQ (table.interpolateBounded (7.0f), 8.0f);
    EXPECT_FLOAT_EQ (table.interpolateBounded (0.5f), 3.0f);

    // The cyclic lookup multiplies by the number of entries, because the gap from the last back to
    // the first counts too. So 0.875 is position 3.5, halfway between 8 and 1, and 1.0 is position
    // 0 again.
    EXPECT_FLOAT_EQ (table.interpolateCyclic (-0.25f), table.interpolateCyclic (0.75f));
    EXPECT_EQ (table.interpolateCyclic (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (table.interpolateCyclic (0.875f), 4.5f); // last entry leans towards the first

    // Inputs that would keep a step-by-step wrap busy for ever.
    for (float x : {nan, inf, -inf, 1.0e30f, -1.0e30f, 16777217.0f, -1.0e-9f})
    {
        auto v = table.interpolateCyclic (x);
        EXPECT_TRUE (v >= 1.0f && v <= 8.0f) << x << " gave " << v;
    }

    FunctionTable pair;
    fillFrom (pair, {2.0f, 6.0f});
    EXPECT_FLOAT_EQ (pair.interpolateCyclic (0.5f), 6.0f);
    // Position 1.5 of two entries lies halfway between 6 and the first entry, 2.
    EXPECT_FLOAT_EQ (pair.interpolateCyclic (0.75f), 4.0f);
}
