#pragma once

#include "core/Curves.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <stdexcept>
#include <vector>

class PlexaProcessor;
class LayerProcessor;
class InstrumentProcessor;
class AudioFxProcessor;

// Makes the factory patches as a user makes them: layers added to a real
// engine, their plug-ins set, macro knobs linked, and each patch saved by
// the engine's own writer, so every patch is one the program loads. A step
// that cannot be made as described throws PatchBuilder::Failure.
class PatchBuilder
{
public:
    struct Failure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // A parameter by its ID (or, failing that, its name) and the plain value
    // to give it.
    using Settings = std::initializer_list<std::pair<const char*, float>>;

    // A macro's link: a parameter path (plug-in parameters by their IDs) and
    // its curve (empty: the rising line).
    struct Link
    {
        juce::String path;
        std::vector<CurveSegment> curve;
    };

    struct Metadata
    {
        juce::String category, name, tags, genre, comment;
        juce::String keyZones = {};
    };

    // The library the patches belong to, named in their metadata as
    // libraryName, with author as their author.
    PatchBuilder (PlexaProcessor& processor, const juce::File& libraryFolder, juce::String libraryName, juce::String author);

    // An INIT without its Sine Wave Synth: the master layer alone.
    void start();

    // An instrument layer at levelDb and pan (-1..1) around a Vesk Sampler
    // playing the sample set name of the bank folder bank (below the
    // library's "Samples").
    InstrumentProcessor& sampler (const juce::String& bank, const juce::String& name, const juce::String& title, float levelDb, float pan, Settings settings = {});
    // One around the SoundFont Player playing the file at path below the
    // library folder.
    InstrumentProcessor& soundFont (const juce::String& path, const juce::String& title, float levelDb, float pan);
    // One around the Sine Wave Synth.
    InstrumentProcessor& sine (const juce::String& title, float levelDb, float pan);

    // An AUX layer around one effect.
    AudioFxProcessor& aux (const juce::String& effect, const juce::String& title, Settings settings);
    void masterEffect (const juce::String& effect, Settings settings);
    juce::AudioProcessor& audioInsert (LayerProcessor& layer, const juce::String& effect, Settings settings);
    juce::AudioProcessor& midiInsert (LayerProcessor& layer, const juce::String& effect, Settings settings = {});

    // The send into AUX layer aux (1..4).
    void send (LayerProcessor& layer, int aux, float decibels);
    // Plays keys lo..hi, at full level from loFade to hiFade.
    void keys (LayerProcessor& layer, int lo, int loFade, int hiFade, int hi, float curvature = 0.0f);
    void keyOffset (LayerProcessor& layer, int semitones);
    // The layer's velocity curve: what it plays at each touch (0..1 in and
    // out), in segments.
    void velocityCurve (LayerProcessor& layer, const std::vector<CurveSegment>& curve);

    void macro (int index, const juce::String& name, float value, const std::vector<Link>& links);

    juce::File save (const Metadata& meta);
    // A layer as a layer preset of its kind's folder.
    void saveLayerPreset (const LayerProcessor& layer, const juce::String& kindFolder, const juce::String& name);

    static void setParameters (juce::AudioProcessor& plugin, Settings settings);
    // Changes a built-in's state through its own reader: the state's element
    // as the built-in writes it, edited, and read back.
    static void editState (juce::AudioProcessor& plugin, const std::function<void (juce::XmlElement&)>& edit);

    const juce::File libraryFolder;

private:
    PlexaProcessor& processor;
    const juce::String libraryName, author;

    InstrumentProcessor& instrumentLayer (std::unique_ptr<juce::AudioPluginInstance> plugin, const juce::String& title, float levelDb, float pan);
    juce::AudioProcessor* pluginOf (const juce::StringArray& words) const;
    juce::String pathByName (const juce::String& path) const;
    std::unique_ptr<juce::AudioPluginInstance> builtin (const juce::String& name);
    juce::AudioProcessor& insert (LayerProcessor& layer, bool isMidi, const juce::String& name, Settings settings);
};
