// A layer's generated name, its user title and display name, and the reset
// of a layer that a patch load takes over. Message thread.
#include "engine/layers/LayerProcessor.h"

#include "engine/layers/LayerStack.h"

namespace
{
const juce::String midiTitlePrefix ("MIDI Effect layer ");
} // namespace

bool LayerProcessor::isMasterLayer() const noexcept
{
    return kind == audioEffectKind && services.layers.getMasterLayer() == this;
}

void LayerProcessor::setLayerNumber (int number)
{
    const auto master = isMasterLayer();
    juce::String base;

    switch (kind)
    {
        case instrumentKind:
            base = "INST ";
            break;
        case audioEffectKind:
            base = master ? "MASTER EFFECTS" : "AUX ";
            break;
        default:
            base = "MIDI ";
            break;
    }

    // A generated title follows the number; one the user chose stays.
    if (kind == midiKind && title.startsWith (midiTitlePrefix))
        title = midiTitlePrefix + juce::String (number);

    name = master ? base : base + juce::String (number);
}

juce::String LayerProcessor::getDisplayName (const juce::String& separator) const
{
    const auto suffix = isMasterLayer() && services.layers.areMasterEffectsDisabled() ? juce::String (" (DISABLED)") : juce::String();

    if (title.isNotEmpty())
        return name + suffix + separator + title;

    if (kind == instrumentKind && programName.isNotEmpty())
        return name + suffix + separator + programName;

    return name;
}

juce::String LayerProcessor::getTitle (bool placeholder) const
{
    if (title.isNotEmpty())
        return title;

    if (kind == instrumentKind && programName.isNotEmpty())
        return programName;

    return placeholder ? "[no title]" : "";
}

void LayerProcessor::setTitle (const juce::String& newTitle)
{
    if (kind == instrumentKind)
        programName.clear();

    title = newTitle;
}

void LayerProcessor::resetToDefaults (float mixGain, float pan)
{
    midiBank = midiProg = 0;
    suspended.store (true);
    muteState.store (muteStatePlaying);
    inputBusIndex = -1;
    outputBusIndex.store (-1);

    // Every MIDI setting but the latch, which the loader sets: a latch
    // source stays (the processor's MIDI, as by default, with its latch).
    changeMidiSettings ([] (MidiSettings& s)
                        {
                            MidiSettings defaults;

                            if (s.latchMode() != 0)
                                defaults.midiSourceIndex = s.midiSourceIndex;

                            defaults.latchEnabled = s.latchEnabled;
                            s = defaults; });
    cpuLoad.store (0.0);
    meterLeft.store (0.0f);
    meterRight.store (0.0f);
    takeMidiActivity();

    while (getNumInserts (true) > 0)
        removeInsert (true, 0);

    while (getNumInserts (false) > 0)
        removeInsert (false, 0);

    // The ramps belong to the audio thread: the targets are set here and it
    // jumps to them at its next block.
    mixLevel.setValue (mixLevel.normalise (-40.0f), true);
    pendingMixGain = mixGain;

    panPos.setValue (panPos.normalise (pan * 200.0f - 100.0f), true);

    for (auto* send : sendParameters)
        send->setValue (send->normalise (-40.0f), true);

    levelTarget.store (0.0f, std::memory_order_relaxed);
    panTarget.store (pan, std::memory_order_relaxed);

    for (auto& target : sendTargets)
        target.store (0.0f, std::memory_order_relaxed);

    rampsSnapPending.store (true, std::memory_order_release);

    velocityCurve.curve.fillTable (velocityCurve.table);
}
