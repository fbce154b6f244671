// The steady sound of every built-in effect kept: a fixed input rendered at
// 48 kHz at the defaults, at the settings where the effect rings most, with
// its extra state (curves) and at two fixed random settings, against the
// digests in EffectReferenceRenders.txt. A render that moves more than
// 100 dB below its own level fails, so a mend shows it took nothing away; a
// change meant to alter a sound writes the file anew
// (PLEXA_WRITE_REFERENCE_RENDERS=1) in the same commit and says why.
#include "BuiltinTestSupport.h"
#include "HarnessTable.h"
#include "common/ReferenceRenders.h"

#include "builtins/effects/common/BuiltinEffect.h"

#include <gtest/gtest.h>

using HarnessTable::HarnessCase;
using HarnessTable::Settings;

namespace
{
ReferenceRenders::File& referenceFile()
{
    static ReferenceRenders::File file (juce::File (PLEXA_EFFECT_REFERENCE_RENDERS));
    return file;
}

juce::AudioBuffer<float> renderOf (const HarnessCase& row, const Settings& settings, bool configured)
{
    auto plugin = BuiltinTestSupport::create (row.name);

    if (configured)
        row.configure (*plugin);

    HarnessTable::apply (*plugin, settings);
    BuiltinTestSupport::prepare (*plugin, ReferenceRenders::fixedRate, 512);
    auto buffer = ReferenceRenders::fixedInput();
    BuiltinTestSupport::renderInBlocks (*plugin, buffer, {}, 512);
    return buffer;
}

class EffectReferenceRenders : public testing::TestWithParam<HarnessCase>
{
};
} // namespace

TEST_P (EffectReferenceRenders, TheFixedInputRendersAsItsReference)
{
    const auto& row = GetParam();
    auto probe = BuiltinTestSupport::create (row.name);

    if (probe == nullptr || dynamic_cast<BuiltinEffectProcessor*> (probe.get()) == nullptr)
        return;

    std::vector<Settings> rows{Settings{}};
    rows.insert (rows.end(), row.ringing.begin(), row.ringing.end());

    // Fixed for good: the seed and the parameter list make the settings.
    juce::Random random (103);

    for (int k = 0; k < 2; ++k)
        rows.push_back (HarnessTable::randomSettings (*probe, random));

    for (const auto& settings : rows)
        referenceFile().check (juce::String (row.name) + " | " + HarnessTable::describe (settings), renderOf (row, settings, false));

    if (row.configure)
        referenceFile().check (juce::String (row.name) + " | configured", renderOf (row, {}, true));

    referenceFile().write();
}

INSTANTIATE_TEST_SUITE_P (Builtins, EffectReferenceRenders, testing::ValuesIn (HarnessTable::harnessCases()), BuiltinTestSupport::caseName<HarnessCase>);
