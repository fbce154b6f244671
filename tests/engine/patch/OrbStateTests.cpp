// The XY unit: its corner weights by law, its position outputs, its element
// and the square path of its oscillators.
#include "engine/patch/OrbState.h"

#include <gtest/gtest.h>

// Checks an XY unit by setting its fields directly and watching what leaves it. Corner weights
// arrive through weightsCallback when updateOutputs runs, positions arrive through
// positionCallback when an element is restored, and the square path is read from the two
// oscillator tables after setSquarePathTables. Each unit is local to its test or loop pass, so
// nothing carries over.
TEST (OrbState, CornerWeightsFollowTheirLaw)
{
    struct Case
    {
        float x, y;
        int law;
        std::array<float, 4> weights; // corners (0,1), (1,1), (0,0), (1,0)
    };

    // The weights grow with distance from the corner. With dx and dy the distances along the axes,
    // the numbers fit 1 - (1 - dx)(1 - dy) for law 0, the root of (dx² + dy²) / 2 for law 1, and
    // (dx² + dy²) / 2 for law 2. At the centre these give 0.75, 0.5 and 0.25. Law 7 gives four
    // zeros.
    const Case cases[] = {
        {0.5f, 0.5f, 0, {0.75f, 0.75f, 0.75f, 0.75f}},
        {0.5f, 0.5f, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
        {0.5f, 0.5f, 2, {0.25f, 0.25f, 0.25f, 0.25f}},
        {0.0f, 0.0f, 2, {0.5f, 1.0f, 0.0f, 0.5f}},
        {0.0f, 0.0f, 0, {1.0f, 1.0f, 0.0f, 1.0f}},
        {1.0f, 1.0f, 1, {1.0f / std::sqrt (2.0f), 0.0f, 1.0f, 1.0f / std::sqrt (2.0f)}},
        {0.25f, 0.5f, 7, {0.0f, 0.0f, 0.0f, 0.0f}},
    };

    for (const auto& c : cases)
    {
        OrbState orb;
        orb.fx = c.x;
        orb.fy = c.y;
        orb.change4Type = c.law;

        std::array<float, 4> received{};
        orb.weightsCallback = [&received] (float a, float b, float d, float e)
        { received = {a, b, d, e}; };
        orb.updateOutputs();

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (received[i], c.weights[i], 1.0e-6f) << "(" << c.x << ", " << c.y << ") law " << c.law << " corner " << i;
    }
}

TEST (OrbState, TheElementKeepsItsSevenValuesAndDefaultsWhenEmpty)
{
    OrbState orb;
    orb.scale = 0.75f;
    orb.enabled = true;
    orb.xFreqHz = 0.3f;
    orb.yFreqHz = 2.5f;
    orb.fx = 0.125f;
    orb.fy = 0.9f;
    orb.change4Type = 0;

    auto xml = orb.createXml ("MixOrbState");
    EXPECT_EQ (xml->getTagName(), "MixOrbState");
    EXPECT_EQ (xml->getAttributeName (0), "scale");
    EXPECT_EQ (xml->getAttributeName (6), "change4Type");

    OrbState restored;
    std::array<float, 4> position{};
    restored.positionCallback = [&position] (float x, float cx, float y, float cy)
    { position = {x, cx, y, cy}; };
    restored.restoreFromXml (*xml);

    EXPECT_EQ (restored.scale, 0.75f);
    EXPECT_TRUE (restored.enabled);
    EXPECT_EQ (restored.xFreqHz, 0.3f);
    EXPECT_EQ (restored.yFreqHz, 2.5f);
    EXPECT_EQ (restored.change4Type, 0);
    // The last term is a mirror about 0.5, spelled in this order because the comparison is exact:
    // a plain 0.1f could differ in the last bit.
    EXPECT_EQ (position, (std::array<float, 4>{0.125f, 0.875f, 0.9f, (0.5f - 0.9f) + 0.5f})) << "restoring sends the outputs";
    EXPECT_EQ (restored.createXml ("MixOrbState")->toString(), xml->toString());

    // The element has no attributes and another tag, yet it is accepted. Each value falls back to
    // its default, which for change4Type is 2, not 0.
    restored.restoreFromXml (juce::XmlElement ("PanOrbState"));
    EXPECT_EQ (restored.scale, 0.0f);
    EXPECT_FALSE (restored.enabled);
    EXPECT_EQ (restored.xFreqHz, 0.0f);
    EXPECT_EQ (restored.fx, 0.0f);
    EXPECT_EQ (restored.fy, 0.0f);
    EXPECT_EQ (restored.change4Type, 2);
}

TEST (OrbState, TheSquarePathRunsRoundTheEdgesOneWayOrTheOther)
{
    for (auto mode : {OrbState::squareMotion, OrbState::reverseSquareMotion})
    {
        OrbState orb;
        orb.motionMode = mode;
        orb.setSquarePathTables();

        auto& rising = mode == OrbState::squareMotion ? orb.xOscillator : orb.yOscillator;
        auto& later = mode == OrbState::squareMotion ? orb.yOscillator : orb.xOscillator;

        // Corners of the walk at the quarter points: (0,0) (1,0) (1,1) (0,1)
        // for mode 4 as (first, second).
        const std::pair<int, std::pair<float, float>> points[] = {{0, {0.0f, 0.0f}}, {64, {1.0f, 0.0f}}, {128, {1.0f, 1.0f}}, {192, {0.0f, 1.0f}}, {32, {0.5f, 0.0f}}, {160, {0.5f, 1.0f}}};

        // One edge takes 64 entries, so entry 32 lies halfway along the first edge at 0.5. The
        // reverse mode expects the same numbers with the two oscillators exchanged.
        for (auto& [i, expected] : points)
        {
            EXPECT_FLOAT_EQ (rising.get (i), expected.first) << "entry " << i;
            EXPECT_FLOAT_EQ (later.get (i), expected.second) << "entry " << i;
        }
    }
}
