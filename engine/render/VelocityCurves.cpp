/*
 * Data flows one way: a curve fills its table, then all the tables are copied into a new set that
 * is handed over for the audio thread.
 */
#include "engine/render/VelocityCurves.h"

#include "core/UserSettings.h"

VelocityCurves::VelocityCurves (UserSettings& settingsToUse)
    : settings (settingsToUse)
{
    // adoptTables dereferences what it adopts, so a set is published even before restore runs.
    publishTables();
}

void VelocityCurves::restore()
{
    for (int i = 0; i < numChannels; ++i)
    {
        auto& curve = curves[(size_t) i];
        tables[(size_t) i].resize (128);

        if (auto stored = settings.getMidiVelocityCurve (i))
            curve.restoreFromXml (*stored);

        // While unhooked, the refresh below cannot reach curveChanged, which would store the curve
        // and publish mid-loop.
        curve.changeCallback = nullptr;
        curve.updateCoefficients();
        curve.fillTable (tables[(size_t) i]);
        curve.changeCallback = [this, i]
        { curveChanged (i); };
    }

    publishTables();
}

void VelocityCurves::curveChanged (int channelIndex)
{
    auto& curve = curves[(size_t) channelIndex];
    // The refill comes first because publishTables copies the tables as they stand.
    curve.fillTable (tables[(size_t) channelIndex]);
    publishTables();
    settings.setMidiVelocityCurve (channelIndex, curve.createXml ("PlaceholderName"));
}

void VelocityCurves::publishTables()
{
    auto copy = std::make_unique<Tables>();

    for (size_t c = 0; c < tables.size(); ++c)
    {
        (*copy)[c].resize (tables[c].getSize());

        for (int i = 0; i < tables[c].getSize(); ++i)
            (*copy)[c].set (i, tables[c].get (i));
    }

    published.publish (std::move (copy));
}
