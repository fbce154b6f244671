#pragma once

#include "builtins/framework/BuiltinInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

class InternalPlugin;
class ParametersManager;

// The catalogue's "Plexa" row, and what an engine asks of another engine
// embedded in one of its layers. The engine's class lives in the library
// above the built-ins and only the composition root names it: it describes
// itself with this row (PlexaProcessor::info), the root hands the catalogue
// the row's maker, and the engine's services reach an embedded engine
// through this interface alone.
//
// Message thread, unless a call says otherwise.
class EmbeddedEngine
{
public:
    static constexpr BuiltinInfo info{"Plexa", BuiltinInfo::Kind::instrument, 0, 2, true, false};

    // The engine a layer's slot holds, or null for any other plug-in.
    static EmbeddedEngine* find (juce::AudioProcessor* plugin) noexcept { return dynamic_cast<EmbeddedEngine*> (plugin); }

    virtual ~EmbeddedEngine() = default;

    // The built-in it is; its host parameters are its macro knobs.
    virtual InternalPlugin& getPlugin() noexcept = 0;
    // The root of its own parameter paths, which a layer's "plexa" word
    // hands the rest of a path to. Any thread the paths may be used on.
    virtual ParametersManager& getPathRoot() noexcept = 0;
    // Whether its macro knob index drives anything.
    virtual bool hasMacroLinks (int index) const = 0;

    // Its master effects layer switched off or on.
    virtual void setMasterEffectsDisabled (bool disabled) = 0;
    // Its instruments keep their pitch (1) or follow again (0).
    virtual void applyNoPitchShift (int on) = 0;

    // A patch (a state's bytes) in place of its own; what it could not load
    // is added to loadErrors. False when the patch did not load.
    virtual bool loadPatch (const juce::MemoryBlock& patch, juce::StringArray& loadErrors) = 0;
    // Its first instrument layer replaced by a layer element, kept with its
    // settings; what it could not load is added to loadErrors. False when
    // it has no instrument layer or the layer did not load.
    virtual bool replaceFirstInstrumentLayer (const juce::XmlElement& layer, juce::StringArray& loadErrors) = 0;
    // The element of its first instrument layer; null when it has none.
    virtual std::unique_ptr<juce::XmlElement> createFirstInstrumentLayerXml() const = 0;
    // The browser's filter its editor starts with, the picture of the patch
    // it holds, and its patch marked unchanged.
    virtual void setBrowserFilter (const juce::String& filter) = 0;
    virtual void setPatchImage (const juce::Image& image) = 0;
    virtual void markPatchUnchanged() = 0;
};
