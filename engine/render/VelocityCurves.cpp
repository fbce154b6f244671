#include "engine/render/VelocityCurves.h"

#include "core/UserSettings.h"

void VelocityCurves::restore()
{
    for (int i = 0; i < numChannels; ++i)
    {
        auto& curve = curves[(size_t) i];
        tables[(size_t) i].resize (128);

        if (auto stored = settings.getMidiVelocityCurve (i))
            curve.restoreFromXml (*stored);

        curve.changeCallback = nullptr;
        curve.updateCoefficients();
        curve.fillTable (tables[(size_t) i]);
        curve.changeCallback = [this, i] { curveChanged (i); };
    }
}

void VelocityCurves::curveChanged (int channelIndex)
{
    auto& curve = curves[(size_t) channelIndex];
    curve.fillTable (tables[(size_t) channelIndex]);
    settings.setMidiVelocityCurve (channelIndex, curve.createXml ("PlaceholderName"));
}
