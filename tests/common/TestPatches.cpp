/*
 * Builds patch files for tests as XML, in text or in JUCE's binary form. TestPatch::toXml turns
 * the patch's fields into an element tree, and writeTo saves that tree in the form asText selects.
 * addKnobLink edits such a tree afterwards, so it has to run before the tree is written.
 */
#include "TestPatches.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::XmlElement* addPlugin (juce::XmlElement& slot, const juce::String& name)
{
    auto* plugin = slot.createNewChildElement ("PLUGIN");
    plugin->setAttribute ("name", name);
    plugin->setAttribute ("format", "VST3");
    return plugin;
}

// Each name gets a Slot of its own, in list order. An empty list adds no element at all, not an
// empty one.
void addInserts (juce::XmlElement& layer, const char* tag, const juce::StringArray& names)
{
    if (names.isEmpty())
        return;

    auto* inserts = layer.createNewChildElement (tag);
    for (auto& name : names)
        addPlugin (*inserts->createNewChildElement ("Slot"), name);
}
} // namespace

std::unique_ptr<juce::XmlElement> TestPatch::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("PlexaPreset");
    root->setAttribute ("formatVersion", "0.3");

    auto* metadata = root->createNewChildElement ("PresetMetadata");
    metadata->setAttribute ("formatVersion", "0.1");
    metadata->setAttribute ("name", name);
    metadata->setAttribute ("library", library);
    metadata->setAttribute ("category", category);
    metadata->setAttribute ("tags", tags);
    metadata->setAttribute ("genre", genre);
    metadata->setAttribute ("author", author);
    metadata->setAttribute ("comment", comment);

    if (! midiLaneEffects.isEmpty())
        addInserts (*root->createNewChildElement ("MidiLane"), "MidiInserts", midiLaneEffects);

    // At least one Layer is written, so a patch without instruments still has a place for its
    // effects. With two instruments, layer 0 gets its Instrument and the inserts, and layer 1 only
    // its Instrument.
    for (int i = 0; i < juce::jmax (1, instruments.size()); ++i)
    {
        auto* layer = root->createNewChildElement ("Layer");

        if (i < instruments.size())
            addPlugin (*layer->createNewChildElement ("Instrument"), instruments[i]);

        if (i == 0)
        {
            addInserts (*layer, "MidiInserts", midiEffects);
            addInserts (*layer, "AudioInserts", audioEffects);
        }
    }

    if (! audioLaneEffects.isEmpty())
        addInserts (*root->createNewChildElement ("AudioFxLane"), "AudioInserts", audioLaneEffects);

    return root;
}

juce::File TestPatch::writeTo (const juce::File& file) const
{
    file.getParentDirectory().createDirectory();
    auto xml = toXml();

    if (asText)
        xml->writeTo (file);
    else
        writeBinaryXml (*xml, file);

    return file;
}

bool writeBinaryXml (const juce::XmlElement& xml, const juce::File& file)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return file.replaceWithData (data.getData(), data.getSize());
}

// Takes raw text rather than an element, so a test can wrap text that is not well-formed XML. For
// "<a/>" the count written is 5, the four characters and the closing zero byte, and the block is
// 13 bytes long.
juce::MemoryBlock binaryXmlOfText (const std::string& text)
{
    juce::MemoryOutputStream data;
    data.writeInt (0x21324356);
    data.writeInt ((int) text.size() + 1);
    data.write (text.data(), text.size());
    data.writeByte (0);
    return data.getMemoryBlock();
}

// Links only the first MacroParameter whose index equals knob; when there is none it returns false
// and leaves the patch unchanged. TestPatch::toXml writes no such elements, so the caller must add
// them first.
bool addKnobLink (juce::XmlElement& patch, int knob, const juce::String& path, bool stepped, bool falling)
{
    for (auto* macro : patch.getChildWithTagNameIterator ("MacroParameter"))
    {
        if (macro->getIntAttribute ("index", -1) != knob)
            continue;

        auto* link = macro->createNewChildElement ("link");
        link->setAttribute ("paramPath", path);
        link->setAttribute ("enabled", 1);
        link->setAttribute ("stepped", stepped ? 1 : 0);
        // One straight segment spans the whole range: 0 to 1 maps to 0 to 1, or to 1 down to 0
        // when falling.
        auto* segment = link->createNewChildElement ("curve")->createNewChildElement ("Segment");
        segment->setAttribute ("fxMin", 0.0);
        segment->setAttribute ("fxMax", 1.0);
        segment->setAttribute ("fyMin", falling ? 1.0 : 0.0);
        segment->setAttribute ("fyMax", falling ? 0.0 : 1.0);
        segment->setAttribute ("curvature", 0.0);
        return true;
    }

    return false;
}
