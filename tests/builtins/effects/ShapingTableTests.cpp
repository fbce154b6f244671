// The waveshaper tables and distortion curves by their values: the fills at
// known entries, the curve types' control mapping and the curve element.
#include "builtins/effects/common/DistortionCurves.h"
#include "builtins/effects/common/ShapingTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Passes only for 256 entries of exactly i / 256, so the last one is 255 / 256 and not 1. The size
// is asserted first, so a table of another size ends the check before any entry is read. A failed
// assertion leaves this helper alone; the calling test carries on with its next line.
void expectRamp (const FunctionTable& table)
{
    ASSERT_EQ (table.getSize(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (table.get (i), (float) i / 256.0f) << i;
}
} // namespace

TEST (ShapingTables, RampSizesTheTableAndEndsBelowOne)
{
    FunctionTable table;
    fillRamp (table, 256);
    expectRamp (table);
    // The lookup spreads 0 to 1 over positions 0 to 255. Input 1 lands on the last entry, 255 /
    // 256 = 0.99609375, and input 0.5 on position 127.5, halfway between 127 / 256 and 128 / 256,
    // which gives 0.498046875.
    EXPECT_EQ (table.interpolateBounded (1.0f), 0.99609375f);
    EXPECT_EQ (table.interpolateBounded (0.5f), 0.498046875f);
}

TEST (ShapingTables, EveryShapeGivesAnEmptyTable256Entries)
{
    std::vector<std::function<void (FunctionTable&)>> fills{
        [] (FunctionTable& t)
        { fillQuantize (t, 4); },
        [] (FunctionTable& t)
        { fillPowerCurve (t, 0.5f); },
        [] (FunctionTable& t)
        { fillExponentialCurve (t, 0.0f, 3.0f, 0.0f, 1.0f); },
        [] (FunctionTable& t)
        { fillSoftClip (t, 0.5f); },
        [] (FunctionTable& t)
        { fillHardClip (t, 0.5f); }};

    for (auto& fill : fills)
    {
        // A new table for each fill, so the 256 entries cannot be left over from the fill before.
        FunctionTable table;
        fill (table);
        EXPECT_EQ (table.getSize(), 256);
    }
}

TEST (ShapingTables, QuantizeSteps)
{
    FunctionTable table;
    // With one step the values round to 0 or 1: entry 127 (0.496) goes down, entry 128 (exactly
    // 0.5) goes up.
    fillQuantize (table, 1);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (table.get (i), i < 128 ? 0.0f : 1.0f) << i;

    // Levels 1 / 255 apart put the nearest one at most half a step, 1 / 510, from the ramp; the
    // extra 1.0e-7 allows for float rounding.
    fillQuantize (table, 255);
    for (int i = 0; i < 256; ++i)
        ASSERT_LE (std::abs (table.get (i) - (float) i / 256.0f), 1.0f / 510.0f + 1.0e-7f) << i;
}

TEST (ShapingTables, ClipsAtTheirLimitsAndReproduceTheRampAtTheirNeutralSetting)
{
    FunctionTable table;
    // The neutral settings lie at opposite ends: 0 for the soft clip, 1 for the hard clip.
    fillSoftClip (table, 0.0f);
    expectRamp (table);
    fillHardClip (table, 1.0f);
    expectRamp (table);

    fillSoftClip (table, 1.0f);
    // Entry i holds the shape at x = i / 256, while the lookup scales its input by 255. The factor
    // 256 / 255 makes up for that, so atX (0.5) reads entry 128 exactly.
    auto atX = [&] (float x)
    { return table.interpolateBounded (x * 256.0f / 255.0f); };
    EXPECT_NEAR (atX (0.5f), 0.9166667f, 1.0e-6f);
    EXPECT_NEAR (table.get (85), 2.0f * 85.0f / 256.0f, 1.0e-6f); // below 1/3 the shape is 2x
    // 170 / 256 = 0.664 is still below 2/3 and 171 / 256 = 0.668 is the first entry above it,
    // where the curve has gone flat.
    for (int i = 171; i < 256; ++i)                               // x > 2/3
        ASSERT_EQ (table.get (i), 1.0f) << i;

    // The ramp is divided by the limit and held at 1: entry 25 gives 0.09765625 / 0.1 = 0.9765625,
    // while entry 26 (0.1016) is already past the limit.
    fillHardClip (table, 0.1f);
    EXPECT_FLOAT_EQ (table.get (25), 0.9765625f);
    EXPECT_EQ (table.get (26), 1.0f);
    EXPECT_EQ (table.get (255), 1.0f);
}

TEST (ShapingTables, PowerAndExponentialCurves)
{
    FunctionTable table;
    // This curve runs over i / 255, so it reaches 1 at its last entry, unlike the ramp over i /
    // 256.
    fillPowerCurve (table, 1.0f);
    EXPECT_EQ (table.get (0), 0.0f);
    EXPECT_NEAR (table.get (255), 1.0f, 1.0e-5f);
    EXPECT_NEAR (table.get (100), 100.0f / 255.0f, 1.0e-5f);

    // Entry 1 is (1 / 255) to the power 0.2857, about 0.205: a small exponent lifts the low end
    // steeply.
    fillPowerCurve (table, 0.2857143f);
    EXPECT_NEAR (table.get (1), 0.205f, 0.001f);

    // A coefficient near 0 bends the curve so little that it stays within 0.003 of a straight
    // line.
    fillExponentialCurve (table, 0.0f, 0.01f, 0.0f, 1.0f);
    EXPECT_EQ (table.get (0), 0.0f);
    EXPECT_NEAR (table.get (255), 1.0f, 1.0e-4f);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (table.get (i), (float) i / 255.0f, 0.003f) << i;

    // Entry 17 lies at 17 / 255 = 1 / 15, so the exponent there is about 1 and the value about 1 -
    // 1 / e = 0.63.
    fillExponentialCurve (table, 0.0f, 15.01f, 0.0f, 1.0f);
    EXPECT_NEAR (table.get (17), 0.63f, 0.01f);
}

TEST (ShapingTables, NormalControlValuesGiveRisingFiniteCurvesInTheUnitRange)
{
    for (int type = 0; type <= 4; ++type)
    {
        for (float p : {0.0f, 0.001f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f})
        {
            DistortionCurve curve;
            curve.setType (type);
            curve.setParameters (p, 0.0f);
            FunctionTable table;
            curve.renderToTable (table);

            ASSERT_EQ (table.getSize(), 256);
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE (std::isfinite (table.get (i))) << type << " " << p << " " << i;
                ASSERT_GE (table.get (i), 0.0f) << type << " " << p << " " << i;
                ASSERT_LE (table.get (i), 1.0f + 1.0e-5f) << type << " " << p << " " << i;
                // Equal neighbours pass, as the flat stretches of the quantized and clipped curves
                // need; entry 0 has no predecessor to compare with.
                if (i > 0)
                    ASSERT_GE (table.get (i), table.get (i - 1)) << type << " " << p << " " << i;
            }
        }
    }
}

TEST (DistortionCurves, QuantizeStepCountsFollowTheControlValue)
{
    struct Case
    {
        float p;
        int steps;
    };

    // The count drops fastest near 0: a control value of 0.001 already halves 255 to 127, while
    // the whole way from 0.5 to 1 only takes it from 18 to 1.
    for (auto c : {Case{0.0f, 255}, Case{0.001f, 127}, Case{0.1f, 53}, Case{0.2f, 38}, Case{0.5f, 18}, Case{1.0f, 1}})
    {
        DistortionCurve curve;
        curve.setType (DistortionCurve::quantize);
        curve.setParameters (c.p, 0.0f);
        FunctionTable rendered, expected;
        curve.renderToTable (rendered);
        fillQuantize (expected, c.steps);

        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (rendered.get (i), expected.get (i)) << c.p << " " << i;
    }
}

TEST (DistortionCurves, TypeChangesResetTheControlValue)
{
    DistortionCurve curve;
    curve.setParameters (0.4f, 0.0f);
    // A new curve is already exponential, so this is no change: setType returns false and the
    // value 0.4 stays.
    EXPECT_FALSE (curve.setType (DistortionCurve::exponential));
    EXPECT_EQ (curve.getFirstParameter(), 0.4f);

    EXPECT_TRUE (curve.setType (DistortionCurve::hardClip));
    EXPECT_EQ (curve.getParameters().size(), 1);
    EXPECT_EQ (curve.getFirstParameter(), 0.0f);

    // Control value 0 must give the plain ramp, though fillHardClip does so at limit 1: the
    // control runs against the limit.
    FunctionTable table;
    curve.renderToTable (table);
    expectRamp (table);

    // A drawn curve survives a switch away and is replaced on the way back.
    curve.setType (DistortionCurve::custom);
    EXPECT_TRUE (curve.getParameters().isEmpty());
    curve.getCustomCurve().setSegments ({{0.0f, 1.0f, 0.0f, 0.5f, 0.0f}});
    curve.setType (DistortionCurve::softClip);
    EXPECT_EQ (curve.getCustomCurve().getSegment (0).fyMax, 0.5f);
    curve.setType (DistortionCurve::custom);
    EXPECT_EQ (curve.getCustomCurve().getSegment (0).fyMax, 1.0f);
}

TEST (DistortionCurves, ElementRoundTrip)
{
    DistortionCurve soft;
    soft.setType (DistortionCurve::softClip);
    soft.setParameters (0.25f, 0.0f);
    auto xml = soft.toXml ("Curve1");
    EXPECT_EQ (xml->getTagName(), "Curve1");
    EXPECT_EQ (xml->getIntAttribute ("type"), 3);
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "param");
    EXPECT_EQ (xml->getChildElement (0)->getDoubleAttribute ("value"), 0.25);

    DistortionCurve customCurve;
    customCurve.setType (DistortionCurve::custom);
    auto customXml = customCurve.toXml ("Curve0");
    auto* pec = customXml->getChildByName ("pec");
    ASSERT_NE (pec, nullptr);
    EXPECT_EQ (customXml->getChildByName ("param"), nullptr);
    ASSERT_EQ (pec->getNumChildElements(), 1);
    EXPECT_EQ (pec->getChildElement (0)->getStringAttribute ("fyMax"), "1.0");

    // Two values are kept and written back; the first drives the render.
    auto quantize = juce::parseXML (R"(<Curve0 type="4"><param value="0.2"/><other/><PARAM value="0.7"/></Curve0>)");
    DistortionCurve loaded;
    loaded.fromXml (*quantize);
    // Both values count although one tag is written in capitals, and the element between them is
    // skipped. The assertion also guards the index below.
    ASSERT_EQ (loaded.getParameters().size(), 2);
    EXPECT_FLOAT_EQ (loaded.getParameters()[1], 0.7f);
    FunctionTable rendered, expected;
    loaded.renderToTable (rendered);
    // 38 steps belong to the control value 0.2, the first of the two.
    fillQuantize (expected, 38);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (rendered.get (i), expected.get (i)) << i;
    auto written = loaded.toXml ("Curve0");
    EXPECT_EQ (written->getNumChildElements(), 2);

    // A custom element without a drawn curve keeps the curve it had.
    DistortionCurve drawn;
    drawn.setType (DistortionCurve::custom);
    // The segments have to follow setType, because switching to the custom type puts the default
    // curve back.
    drawn.getCustomCurve().setSegments ({{0.0f, 1.0f, 0.2f, 0.8f, 1.5f}});
    drawn.fromXml (*juce::parseXML (R"(<Curve0 type="5"/>)"));
    EXPECT_EQ (drawn.getCustomCurve().getSegment (0).fyMin, 0.2f);
    EXPECT_TRUE (drawn.getParameters().isEmpty());

    // A type read back from a custom element restores its segments.
    DistortionCurve restored;
    restored.fromXml (*drawn.toXml ("Curve0"));
    EXPECT_EQ (restored.getType(), DistortionCurve::custom);
    EXPECT_EQ (restored.getCustomCurve().getSegment (0).curvature, 1.5f);
}

TEST (DistortionCurves, UnknownTypeRendersTheFullLineAndIsKept)
{
    DistortionCurve curve;
    curve.fromXml (*juce::parseXML (R"(<Curve1 type="9"><param value="0.3"/></Curve1>)"));
    FunctionTable table;
    // The table starts as a ramp so that a render which left it alone would fail: the ramp ends at
    // 0.996 and has 51 / 256 = 0.199 at entry 51, where the full line has 1 and 51 / 255 = 0.2.
    fillRamp (table, 256);
    curve.renderToTable (table);
    EXPECT_EQ (table.get (255), 1.0f);
    EXPECT_FLOAT_EQ (table.get (51), 0.2f);
    EXPECT_EQ (curve.toXml ("Curve1")->getIntAttribute ("type"), 9);
}
