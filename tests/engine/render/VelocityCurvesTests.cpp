#include "engine/render/VelocityCurves.h"

#include "core/UserSettings.h"

#include <gtest/gtest.h>

namespace
{
std::vector<float> entriesOf (const FunctionTable& table)
{
    std::vector<float> entries;

    for (int i = 0; i < table.getSize(); ++i)
        entries.push_back (table.get (i));

    return entries;
}
} // namespace

// The curves are the user's: an edit refills its channel's table at once and
// is kept in the settings, so the next processor's layers play through it.
TEST (VelocityCurves, AnEditRefillsItsChannelsTableAndIsRestoredNextTime)
{
    juce::SharedResourcePointer<UserSettings> settings;
    std::vector<float> defaultEntries, editedEntries;

    {
        VelocityCurves curves (*settings);
        curves.restore();
        defaultEntries = entriesOf (curves.getTable (2));
        ASSERT_EQ (defaultEntries.size(), 128u);

        // Channel 3's curve halves every velocity.
        curves.getCurve (2).setSegments ({{0.0f, 1.0f, 0.0f, 0.5f, 0.0f}});
        editedEntries = entriesOf (curves.getTable (2));
        EXPECT_NEAR (editedEntries[100], 0.5f * defaultEntries[100], 0.01f);
        EXPECT_EQ (entriesOf (curves.getTable (3)), defaultEntries);
    }

    VelocityCurves next (*settings);
    next.restore();
    EXPECT_EQ (entriesOf (next.getTable (2)), editedEntries);
    EXPECT_EQ (entriesOf (next.getTable (3)), defaultEntries);

    // The settings are the process's, which later tests share.
    next.getCurve (2).setDefaultShape();
    EXPECT_EQ (entriesOf (next.getTable (2)), defaultEntries);
}
