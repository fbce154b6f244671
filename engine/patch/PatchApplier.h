#pragma once

#include "engine/patch/PatchDocument.h"

class KeyZoneSet;
class LayerStack;
class MacroKnobs;
class MidiInputStage;
class Transport;
class UserSettings;
struct OrbState;

// Puts a patch document into the engine's services (and takes the
// patch-level settings back out for a document being written): the patch-level
// settings, the macro definitions and the XY units of a replacing load into
// the transport, the input stage, the layer stack and the macro knobs it is
// handed; and the walk over the document's layers in a load mode (which
// elements load, in which order, within the layer limit), through a layer
// loader (PatchState's layer readers, or a test's).
//
// Message thread.
class PatchApplier
{
public:
    enum class Mode
    {
        replace,
        addAllLayers,
        addFirstInstrument
    };

    // The processor's load modes: 0 replaces, 2 adds the first instrument
    // layer, every other adds all layers.
    static Mode modeOf (int loadMode) noexcept;

    struct Services
    {
        Transport& transport;
        MidiInputStage& input;
        LayerStack& layers;
        MacroKnobs& macros;
        const UserSettings& settings;
        bool isEmbedded;
    };

    explicit PatchApplier (Services services) noexcept
        : s (services)
    {
    }

    // The other way: the services' settings into a document being written,
    // the master-effects switch only for a whole patch.
    void captureSettings (PatchDocument& document, bool showMidiLanes, bool wholePatch) const;

    // A replacing load's settings: the transport (or its defaults),
    // following the host when the settings force it; the global transpose;
    // the master-effects switch. Returns whether the editor shows the MIDI
    // layers (the document's flag, or always when the settings say so).
    bool applySettings (const PatchDocument& document);

    // A replacing load's macro knobs before its layers: the controllers
    // (from the settings unless embedded), the definitions and links, the
    // values to be applied once the layers are in. A knob the document does
    // not define is reset.
    void applyMacroDefinitions (const PatchDocument& document);

    // A replacing load's XY units (both off unless the document has them)
    // and key zones (none unless the document has them).
    static void applyXyUnits (const PatchDocument& document, OrbState& mix, OrbState& pan);
    static void applyKeyZones (const PatchDocument& document, KeyZoneSet& zones);

    // What the layer walk needs of the patch: its counts and limit, and the
    // loaders (each false when no layer was made).
    struct LayerLoader
    {
        virtual ~LayerLoader() = default;
        virtual int getNumInstrumentLayers() = 0;
        virtual int getNumMidiLayers() = 0;
        virtual int getNumAudioLayers() = 0;
        virtual int getNumLayersHoldingThreads() = 0;
        virtual int getLayerLimit() = 0;
        virtual bool loadInstrumentLayer (const juce::XmlElement& layer, int index, int midiSourceOffset, int auxOffset) = 0;
        virtual bool loadMidiLayer (const juce::XmlElement& lane, int index) = 0;
        virtual bool loadAudioLayer (const juce::XmlElement& lane, int index) = 0;
    };

    // The document's layers in document order: in addFirstInstrument mode
    // only the first instrument layer that loads; when adding, the source's
    // master-effects layer (its first "AudioFxLane") stays out; at most the
    // stack's audio-effect layers; an added instrument's MIDI source and AUX
    // sends shift past the layers the patch has. False when the layer limit
    // stopped the walk.
    static bool loadLayers (const PatchDocument& document, Mode mode, LayerLoader& loader);

private:
    Services s;
};
