#pragma once

#include "core/AudioThreadEvents.h"
#include "core/EventBus.h"

// The engine's events and the broadcasters that carry them. Services of the
// engine that announce something take the broadcasters and these numbers
// from here, not from the processor.
namespace EngineEvents
{
// On EngineBroadcasters::events, besides the played notes (0..127).
constexpr int programChange = 130;
constexpr int instrumentLayersChanged = 131;
constexpr int midiLayersChanged = 132;
constexpr int audioFxLayersChanged = 133;
constexpr int patchLoaded = 134;
constexpr int variationChanged = 135;
constexpr int macrosChanged = 136;
constexpr int macroLinkAdded = 137;
constexpr int macroLinkRemoved = 138;
// From 139 on, the AAX build's older engine numbers its events one lower:
// it has no event for a macro assigned by learning (-1 there). Fixed when the
// program is linked (core/EngineEdition.h), so these are read, not folded.
extern const int macroAssigned;
// Sent synchronously by the layer strips as they add or change inserts.
extern const int audioInsertAdded;
extern const int midiInsertAdded;
extern const int patchSaved;
extern const int muteSoloChanged;
extern const int layerEnableChanged;
extern const int insertBypassChanged;
extern const int trackPropertiesChanged;
// A plug-in instance kept an alert for its editor. Not one of the engine
// editions' numbered events, so the same in both.
constexpr int alertsKept = 160;
} // namespace EngineEvents

// The processor's broadcasters.
struct EngineBroadcasters
{
    // Played notes (0..127) and the events above.
    EventBroadcaster events;
    // Holders of layer pointers hear here that a layer is about to go.
    BadPointerBroadcaster badPointers;
    // Each controller as (cc << 8) | value, channel pressure as value | 0x8000.
    EventBroadcaster controllers;
    // After every block, and every meter interval: the audio thread
    // raises them and the message thread sends the change messages (at
    // most one per poll of the audio-thread events).
    juce::ChangeBroadcaster loads, meters;
    // What the audio thread announces goes through here (declared after
    // the broadcasters, so it goes first).
    AudioThreadEvents audioThreadEvents;
};
