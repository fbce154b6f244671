#pragma once

class EngineRoot;
class LayerCommands;
class LayerPlugins;
class LayerPresets;
class LayerStack;
class MidiInputStage;
class PatchFiles;
class PatchState;
class RenderMeters;
struct EngineBroadcasters;

// What the layer stack and its strips work with of an engine: its root (UI
// services, settings), its layers and what the user does to them, plug-ins
// into them, layers from presets, the patch and its files, the MIDI input,
// its events and its meters.
struct LayerPanelServices
{
    EngineRoot& root;
    LayerStack& layers;
    LayerCommands& commands;
    LayerPresets& presets;
    LayerPlugins& plugins;
    PatchState& patch;
    PatchFiles& files;
    MidiInputStage& input;
    EngineBroadcasters& broadcasters;
    const RenderMeters& meters;
};
