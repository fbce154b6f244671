#pragma once

#include "Lv2MessageThread.h"
#include "PiecewiseRun.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <memory>
#include <vector>

class Lv2View;
class PlexaProcessor;

// One instance of Plexa.lv2 as its host sees it: the engine the module
// makes (through createPluginFilter, as the framework's plug-in clients
// make theirs) prepared for the host's rate and maximum block length, its
// runs (PiecewiseRun), its state in the properties the framework's LV2
// client keeps it in (the engine's state as base-64 text, or a program
// number), and the views that show it (Lv2Views).
//
// The engine is made, prepared, released and freed as the plug-in's
// message-thread work (Lv2MessageThread::runAsWork), while the host's thread
// waits; the host's own functions (its URID map, its state's store and
// retrieve) are called on the host's thread, and the engine's state calls
// do their work on the message thread themselves.
class Lv2Instance
{
    // What the engine needs up while it lives: the framework, and its
    // message thread; then the engine.
    const juce::ScopedJuceInitialiser_GUI framework;
    const Lv2MessageThread::InstanceHold messageThread;
    std::unique_ptr<juce::AudioProcessor> owned;

public:
    Lv2Instance (double sampleRate, uint32_t maxBlockLength, const LV2_URID_Map& map);
    ~Lv2Instance();

    // False when no processor could be made.
    bool isValid() const noexcept { return processor != nullptr; }

    void connect (uint32_t port, void* data) noexcept { run->connect (port, data); }
    // LV2 asks activate() to reset the plug-in: after a deactivate() the
    // engine is prepared afresh, as a VST 3 host's activation prepares it, so
    // nothing held before sounds on.
    void activate();
    void deactivate();
    void render (uint32_t numSamples) noexcept { run->run (numSamples); }

    LV2_State_Status store (LV2_State_Store_Function store, LV2_State_Handle state);
    LV2_State_Status retrieve (LV2_State_Retrieve_Function retrieve, LV2_State_Handle state);

    // Null when not valid.
    PlexaProcessor* processor = nullptr;

    // Guarded by the message-thread work's lock (Lv2MessageThread).
    std::vector<Lv2View*> views;

private:
    void prepare();

    const double sampleRate;
    const uint32_t maxBlockLength;
    const LV2_URID_Map map;
    std::unique_ptr<PiecewiseRun> run;
    LV2_URID stateKey = 0, programKey = 0, stringType = 0, intType = 0;
    bool released = false;
};
