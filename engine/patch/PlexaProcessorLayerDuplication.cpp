// PlexaProcessor: duplicating layers, moving the other layers' levels, and
// what the editor reads: the MIDI lamp, the master meters and the metadata
// remembered from the last patch save. Message thread.
#include "engine/PlexaProcessor.h"

#include <cmath>

// Works on the last instrument layer in the list, so call it right after appending one, before
// another follows.
void PlexaProcessor::restoreNewestInstrumentState()
{
    if (getInstrumentLayers().isEmpty())
        return;

    auto& newest = *getInstrumentLayers().getLast();

    if (isLateStatePlugin (newest))
        restoreLateInstrumentState (newest, false);
}

// Builds copies from the layer's XML. Only an instrument layer with a positive count takes the
// channel-spreading loop; a count of 0 or less, or a layer of another kind, gives one copy with no
// channel changed here.
bool PlexaProcessor::duplicateInstrumentLayer (LayerProcessor* layer, int count)
{
    // Membership is checked before the pointer is first used, so a layer that has left the lists
    // is refused.
    if (layer == nullptr || ! containsLayer (layer) || isLayerLimitReached())
        return false;

    // One element serves every copy, so they all start from the same moment of the source layer.
    const auto xml = layer->createXml();

    if (xml == nullptr)
        return false;

    const auto isInstrument = getInstrumentLayers().contains (dynamic_cast<InstrumentProcessor*> (layer));

    if (count > 0 && isInstrument)
    {
        const auto channel = layer->midiChannel.load();
        const auto convChannel = layer->midiConvChannel.load();

        // Copies go to the channels after the layer's own, and no further
        // than channel 16; a layer on every channel gives copies on every
        // channel.
        for (int i = 0; i < count; ++i)
        {
            // Channel 14 with a count of 4 gives copies on 15 and 16; the third would be 17, which
            // ends the loop.
            const auto next = channel == 0 ? 0 : channel + i + 1;

            if (next > 16)
                break;

            if (! addLayersFromXml (*xml, true, false))
                return false;

            // The new layer was appended, so it is the last one; its channel is moved on, while
            // midiConvChannel stays as the source has it.
            auto& copy = *getInstrumentLayers().getLast();
            copy.midiChannel.store (next);
            copy.midiConvChannel.store (convChannel);
            restoreNewestInstrumentState();
        }

        eventBroadcaster.sendEvent (eventInstrumentLayersChanged);
        return true;
    }

    if (! addLayersFromXml (*xml, true, false))
        return false;

    restoreNewestInstrumentState();

    if (isInstrument)
        eventBroadcaster.sendEvent (eventInstrumentLayersChanged);
    else
        eventBroadcaster.sendEvent (getMidiLayers().contains (dynamic_cast<MidiFxProcessor*> (layer)) ? eventMidiLayersChanged : eventAudioFxLayersChanged);

    return true;
}

// Adds delta, in the level's own units, to the instrument and audio-effect layers other than the
// given one; a null layer exempts none. MIDI layers are not touched.
void PlexaProcessor::offsetOtherLayerLevels (const LayerProcessor* layer, float delta)
{
    if (! std::isfinite (delta))
        return;

    auto offset = [layer, delta] (LayerProcessor& other)
    {
        if (&other == layer)
            return;

        auto& level = other.mixLevel;
        // setValue is given a position within the range, so the shifted level is converted back:
        // in a range of -60 to 12, a level of -12 raised by 6 gives (-12 + 6 + 60) / 72 = 0.75.
        const auto span = level.getMaxValue() - level.getMinValue();
        level.setValue ((level.getDenormalisedValue() + delta - level.getMinValue()) / span, true);
    };

    for (auto* other : getInstrumentLayers())
        offset (*other);

    // Starts at 1: the first audio-effect layer keeps its level whichever layer is passed.
    for (int i = 1; i < getAudioFxLayers().size(); ++i)
        offset (*getAudioFxLayers().getUnchecked (i));
}

void PlexaProcessor::getMasterMeterDb (float& left, float& right) const noexcept
{
    left = getMasterMeterDb (false);
    right = getMasterMeterDb (true);
}

// Stores all four fields whatever the remember settings say; those count only when the values are
// read back.
void PlexaProcessor::storeLastPatchMetadata()
{
    userSettings->setLastPatchLibraryName (metadata.library);
    userSettings->setLastPatchCategory (metadata.category);
    userSettings->setLastPatchTags (metadata.tags);
    userSettings->setLastPatchAuthor (metadata.author);
}

void PlexaProcessor::applyLastPatchMetadata()
{
    auto fill = [] (juce::String& field, bool remember, const juce::String& stored)
    {
        // A field the patch already fills is kept, even when a different value is remembered.
        if (field.isEmpty() && remember)
            field = stored;
    };

    fill (metadata.library, userSettings->getRememberLastLibrary(), userSettings->getLastPatchLibraryName());
    fill (metadata.category, userSettings->getRememberLastCategory(), userSettings->getLastPatchCategory());
    fill (metadata.tags, userSettings->getRememberLastTags(), userSettings->getLastPatchTags());
    fill (metadata.author, userSettings->getRememberLastAuthor(), userSettings->getLastPatchAuthor());
}
