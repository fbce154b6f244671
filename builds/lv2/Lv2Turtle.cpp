/*
 * Describes the plug-in to LV2 hosts by building three Turtle texts from a live processor and
 * writing them next to its library. The manifest names the plug-in, its view and its presets and
 * points to the other two texts, which hold the ports and parameters and the view's features.
 * writeBeside runs the three builders and then stores what they return. The texts refer to each
 * other by URI, so the small naming helpers are the one place where each such name is formed. The
 * builders join text fragments whose brackets, semicolons and full stops only balance in the order
 * they are appended.
 */
#include "Lv2Turtle.h"

// The framework's own rules for parameter ids in Turtle, so the names here
// are the ones its client maps at run time.
#include <juce_audio_processors/format_types/juce_LV2Common.h>
#include <juce_audio_processors/format_types/juce_LegacyAudioParameter.cpp>

#include <iostream>

namespace Lv2Turtle
{
namespace
{
// Text in a Turtle string literal.
juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first: done later, the replacement would also double the ones put
    // before quotes and line breaks. The text a"b comes out as "a\"b", with its outer quotes
    // included, so callers add none.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r") + "\"";
}

// The presets in the manifest set this property and dsp declares it, so both must get the name
// from here.
juce::String programUri (const Identity& identity)
{
    return identity.uri + ":Program";
}

// Programs count from 0 and preset URIs from 1: program 0 is ":preset1". The number stored in the
// preset's state stays the one that counts from 0.
juce::String presetUri (const Identity& identity, int program)
{
    return identity.uri + ":preset" + juce::String (program + 1);
}

// The subject of the view's entries in the manifest and in ui, and the object of ui:ui in dsp; the
// host joins the three by this name.
juce::String uiUri (const Identity& identity)
{
    return identity.uri + ":UI";
}

// Serves both as the group's name under the plug: prefix and as its lv2:symbol, so it keeps to
// letters, digits and underscores. Bus 0 gives output_group_1.
juce::String outputGroup (int bus)
{
    return "output_group_" + juce::String (bus + 1);
}

juce::String inputGroup (int bus)
{
    return "input_group_" + juce::String (bus + 1);
}

// Counts from the end, 1 being the last part: for "1.4.2", 2 gives the minor version 4 and 1 the
// micro version 2. A version with too few parts gives 0, since the array returns an empty string
// for an index out of range.
int versionPart (const juce::String& version, int fromBack)
{
    const auto parts = juce::StringArray::fromTokens (version, ".", "");
    return parts[parts.size() - fromBack].getIntValue();
}

// What a port of a channel in a bus's layout stands for.
juce::String designationOf (juce::AudioChannelSet::ChannelType type)
{
    // The map goes from URI to channel type, so the type is looked for among the values and the
    // first match is taken.
    for (const auto& [uri, channel] : juce::lv2_shared::channelDesignationMap)
        if (channel == type)
            return uri;

    // A channel type the map lacks; audioPorts then writes no designation for the port.
    return {};
}

// One complete Turtle statement about a parameter. Its subject is the name the patch:writable and
// patch:readable lists in dsp use, which ties the two together.
juce::String parameterEntry (const juce::AudioProcessorParameter& parameter)
{
    juce::String text;
    text << "plug:" << parameterIri (parameter) << "\n"
         << "\ta lv2:Parameter ;\n"
         << "\trdfs:label " << quoted (parameter.getName (1024)) << " ;\n"
         << "\trdfs:range atom:Float ;\n";

    // A ranged parameter is described in its own units, while getDefaultValue() is normalised and
    // must be converted: in a linear range from 20 to 220 a default of 0.5 is written as 120.
    // Other parameters have no range to ask for and stay at 0 to 1. Both branches leave the last
    // line without a semicolon, because either the scale points or the closing full stop follows.
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        text << "\tlv2:default " << ranged->convertFrom0to1 (ranged->getDefaultValue()) << " ;\n"
             << "\tlv2:minimum " << ranged->getNormalisableRange().start << " ;\n"
             << "\tlv2:maximum " << ranged->getNormalisableRange().end;
    else
        text << "\tlv2:default " << parameter.getDefaultValue() << " ;\n"
             << "\tlv2:minimum 0.0 ;\n"
             << "\tlv2:maximum 1.0";

    // A few steps are named (a long list of steps would say nothing more).
    // Port properties are for ports, not parameters: the named points say
    // the parameter takes steps.
    const auto numSteps = parameter.getNumSteps();

    // At least two steps are needed: with one, the division by numSteps - 1 below would be by
    // zero.
    if (parameter.isDiscrete() && numSteps >= 2 && numSteps < 1000)
    {
        text << " ;\n\tlv2:scalePoint ";

        for (int i = 0; i < numSteps; ++i)
        {
            const auto value = (float) i / (float) (numSteps - 1);
            text << (i != 0 ? " , " : "") << "[ rdfs:label " << quoted (parameter.getText (value, 1024)) << " ; rdf:value " << value << " ]";
        }
    }

    return text + " .\n\n";
}

// Each port's block ends by closing its bracket and opening the next, so the caller must have
// opened the first one and must append another port after the last. With no channels the text is
// empty and the caller's bracket is still open for the next port.
juce::String audioPorts (juce::AudioProcessor& processor, bool isInput, const Ports& ports)
{
    juce::String text;
    // Runs on across the buses of one direction rather than starting again at each: with two
    // stereo inputs, the second bus's first channel is channel 2 and gets the symbol audio_in_3.
    auto channel = 0;

    for (int b = 0; b < processor.getBusCount (isInput); ++b)
    {
        const auto* bus = processor.getBus (isInput, b);

        if (bus == nullptr)
            continue;

        // The channels are those of the bus's layout at this moment, so a bus that is disabled now
        // adds no ports and moves no channel number.
        for (int c = 0; c < bus->getNumberOfChannels(); ++c, ++channel)
        {
            text << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
                 << "\t\tlv2:index " << (isInput ? ports.audioInput (channel) : ports.audioOutput (channel)) << " ;\n"
                 << "\t\tlv2:symbol \"" << (isInput ? "audio_in_" : "audio_out_") << (channel + 1) << "\" ;\n"
                 << "\t\tlv2:name \"" << (isInput ? "Audio In " : "Audio Out ") << (channel + 1) << "\" ;\n"
                 << "\t\tpg:group plug:" << (isInput ? inputGroup (b) : outputGroup (b)) << " ;\n";

            // A host may leave the ports of a bus that is off by default, such as a side chain,
            // without a buffer.
            if (! bus->isEnabledByDefault())
                text << "\t\tlv2:portProperty lv2:connectionOptional ;\n";

            const auto designation = designationOf (bus->getCurrentLayout().getTypeOfChannel (c));

            if (designation.isNotEmpty())
                text << "\t\tlv2:designation <" << designation << "> ;\n";

            text << "\t] , [\n";
        }
    }

    return text;
}
// The port of the events in or out: MIDI (when the processor takes or
// sends it), the parameters' patch messages, and the play position coming in.
juce::String eventPort (bool isInput, int index, int bufferSize, bool midi)
{
    // Without MIDI the supports list starts at patch:Message, so no stray comma is left. The
    // buffer size is in bytes; for 100 parameters dsp asks for 100 * 72 + 8192 = 15392.
    juce::String text;
    text << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , atom:AtomPort ;\n"
         << "\t\trsz:minimumSize " << bufferSize << " ;\n"
         << "\t\tatom:bufferType atom:Sequence ;\n"
         << "\t\tatom:supports " << (midi ? "midi:MidiEvent , " : "") << "patch:Message" << (isInput ? " , time:Position" : "") << " ;\n"
         << "\t\tlv2:designation lv2:control ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:symbol \"" << (isInput ? "in" : "out") << "\" ;\n"
         << "\t\tlv2:name \"" << (isInput ? "In" : "Out") << "\" ;\n"
         << "\t] , [\n";
    return text;
}

// A switch the host sets (free-wheeling, enabled), whose symbol is also the
// designation it stands for.
juce::String switchPort (const char* symbol, const char* name, float byDefault, int index)
{
    // Unlike the audio and event ports, this block leaves its bracket open: dsp writes the
    // separators itself, so that the last port can end the list.
    juce::String text;
    text << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:designation lv2:" << symbol << " ;\n"
         << "\t\tlv2:symbol \"" << symbol << "\" ;\n"
         << "\t\tlv2:name \"" << name << "\" ;\n"
         << "\t\tlv2:default " << (byDefault > 0.5f ? "1.0" : "0.0") << " ;\n"
         << "\t\tlv2:minimum 0.0 ;\n"
         << "\t\tlv2:maximum 1.0 ;\n"
         << "\t\tlv2:index " << index << " ;\n"
         << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";
    return text;
}
} // namespace

// The dsp text must declare a parameter under the same name the client maps, or the host's patch
// messages would not reach it. Passing false keeps a parameter's own id where it has one, instead
// of its index. The id is escaped as a URL parameter first, then made to fit Turtle's rules for
// names.
juce::String parameterIri (const juce::AudioProcessorParameter& parameter)
{
    const auto id = juce::LegacyAudioParameter::getParamID (&parameter, false);
    return juce::lv2_shared::sanitiseStringAsTtlName (juce::URL::addEscapeChars (id, true));
}

juce::String manifest (juce::AudioProcessor& processor, const Identity& identity, const juce::String& binaryName)
{
    // The name stands in the text as a relative URI, where a space is not allowed: "My Synth.so"
    // becomes "My%20Synth.so".
    const auto binary = juce::URL::addEscapeChars (binaryName, false);
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
         << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n"
         << "<" << identity.uri << ">\n"
         << "\ta lv2:Plugin ;\n"
         << "\tlv2:binary <" << binary << "> ;\n"
         << "\trdfs:seeAlso <dsp.ttl> .\n\n";

    // The same condition as in dsp and ui, so the view is announced just when ui returns a text
    // for it.
    if (processor.hasEditor())
        text << "<" << uiUri (identity) << ">\n"
             << "\ta ui:X11UI ;\n"
             << "\tlv2:binary <" << binary << "> ;\n"
             << "\trdfs:seeAlso <ui.ttl> .\n\n";

    // Each program is a preset that names it by number; the framework's
    // client chooses the program when a host loads the preset.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << "<" << presetUri (identity, i) << ">\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo <" << identity.uri << "> ;\n"
             << "\trdfs:label " << quoted (processor.getProgramName (i)) << " ;\n"
             << "\tstate:state [\n"
             << "\t\t<" << programUri (identity) << "> \"" << i << "\"^^xsd:int\n"
             << "\t] .\n\n";

    return text;
}

juce::String dsp (juce::AudioProcessor& processor, const Identity& identity)
{
    // The port indices below are all taken from here. The order of the blocks in the text carries
    // no meaning, so a port moves only when its index does.
    const auto ports = Ports::of (processor);
    // Gives one list of parameters whether the processor registers parameter objects or uses the
    // older calls by index. The false matches the one in parameterIri.
    const juce::LegacyAudioParametersWrapper parameters (processor, false);

    juce::String text;
    text << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
         << "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
         << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
         << "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
         << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
         << "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
         << "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
         << "@prefix plug:  <" << identity.uri << ":> .\n"
         << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
         << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
         << "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
         << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
         << "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
         << "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

    for (auto* parameter : parameters)
        text << parameterEntry (*parameter);

    // The property the presets choose their program by.
    if (processor.getNumPrograms() > 0)
        text << "<" << programUri (identity) << ">\n"
             << "\ta rdf:Property ;\n"
             << "\trdfs:label \"Program\" ;\n"
             << "\trdfs:range xsd:int .\n\n";

    // Declares the groups the audio ports name in pg:group. A bus without channels gets its group
    // too, though no port refers to it.
    for (const auto isInput : {true, false})
        for (int b = 0; b < processor.getBusCount (isInput); ++b)
            if (const auto* bus = processor.getBus (isInput, b))
            {
                const auto group = isInput ? inputGroup (b) : outputGroup (b);
                text << "plug:" << group << "\n"
                     << "\ta pg:" << (isInput ? "InputGroup" : "OutputGroup") << " ;\n"
                     << "\tlv2:name " << quoted (bus->getName()) << " ;\n"
                     << "\tlv2:symbol \"" << group << "\" .\n\n";
            }

    // Opens the plug-in's own statement, which runs to the full stop after the last port. Each
    // part added between must end in a semicolon, the optional ones included.
    text << "<" << identity.uri << ">\n"
         << "\ta " << (identity.isInstrument ? "lv2:InstrumentPlugin" : "lv2:Plugin") << " , doap:Project ;\n";

    if (processor.hasEditor())
        text << "\tui:ui <" << uiUri (identity) << "> ;\n";

    text << "\tdoap:name " << quoted (identity.name) << " ;\n"
         << "\tdoap:description " << quoted (identity.description) << " ;\n"
         << "\tlv2:minorVersion " << versionPart (identity.version, 2) << " ;\n"
         << "\tlv2:microVersion " << versionPart (identity.version, 1) << " ;\n"
         << "\tdoap:maintainer [\n"
         << "\t\ta foaf:Person ;\n"
         << "\t\tfoaf:name " << quoted (identity.maker) << " ;\n"
         << "\t\tfoaf:homepage <" << identity.website << "> ;\n"
         << "\t\tfoaf:mbox <mailto:" << identity.email << ">\n"
         << "\t] ;\n"
         << "\tdoap:release [\n"
         << "\t\ta doap:Version ;\n"
         << "\t\tdoap:revision " << quoted (identity.version) << "\n"
         << "\t] ;\n"
         << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
         // The client makes no instance without it.
         << "\topts:requiredOption bufs:maxBlockLength ;\n";

    // The first bus of a direction is its main one. A direction without buses has no group
    // declared above, so nothing may point to one.
    for (const auto isInput : {true, false})
        if (processor.getBusCount (isInput) > 0)
            text << "\tpg:" << (isInput ? "mainInput" : "mainOutput") << " plug:" << (isInput ? inputGroup (0) : outputGroup (0)) << " ;\n";

    // Without parameters the property would have no object, which is not valid Turtle, so both
    // lines are left out.
    if (parameters.size() > 0)
        for (const auto* header : {"writable", "readable"})
        {
            text << "\tpatch:" << header;

            // The comma goes before each entry but the first, as a list may not end in one.
            auto first = true;

            for (auto* parameter : parameters)
            {
                text << (first ? "" : " ,") << "\n\t\tplug:" << parameterIri (*parameter);
                first = false;
            }

            text << " ;\n";
        }

    // The event ports hold every parameter's message at once besides MIDI.
    const auto eventBufferSize = (int) parameters.size() * 72 + 8192;

    // This bracket belongs to the first port written, whichever that is. The audio and event
    // blocks bring their own separators; from the latency port on they are written here.
    text << "\tlv2:port [\n"
         << audioPorts (processor, true, ports)
         << audioPorts (processor, false, ports)
         << eventPort (true, ports.eventsIn(), eventBufferSize, processor.acceptsMidi())
         << eventPort (false, ports.eventsOut(), eventBufferSize, processor.producesMidi())
         << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:designation lv2:latency ;\n"
         << "\t\tlv2:symbol \"latency\" ;\n"
         << "\t\tlv2:name \"Latency\" ;\n"
         << "\t\tlv2:index " << ports.latency() << " ;\n"
         << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
         << "\t\tunits:unit units:frame ;\n"
         << "\t] , [\n"
         << switchPort ("freeWheeling", "Free Wheeling", 0.0f, ports.freeWheeling())
         << "\t] , [\n"
         << switchPort ("enabled", "Enabled", 1.0f, ports.enabled())
         << "\t] ;\n"
         << "\topts:supportedOption bufs:maxBlockLength .\n";

    return text;
}

juce::String ui (juce::AudioProcessor& processor, const Identity& identity)
{
    if (! processor.hasEditor())
        return {};

    // Made only to ask whether it can be resized, and freed on return. When the processor gives no
    // editor, the view counts as one of fixed size and the host is told not to let the user resize
    // it.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto resizable = editor != nullptr && editor->isResizable();

    // The view asks the host for its size (ui:resize, the feature) and
    // takes the size the host gives it (ui:resize, the interface).
    juce::String text;
    text << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
         << "<" << uiUri (identity) << ">\n"
         << "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
         << "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "\tlv2:optionalFeature ui:resize , opts:options" << (resizable ? "" : " , ui:noUserResize") << " ;\n"
         << "\topts:supportedOption ui:scaleFactor .\n";
    return text;
}

bool writeBeside (juce::AudioProcessor& processor, const Identity& identity, const juce::File& library)
{
    // All three texts are built before the first file is touched.
    const std::pair<const char*, juce::String> files[] = {
        {"manifest.ttl", manifest (processor, identity, library.getFileName())},
        {"dsp.ttl", dsp (processor, identity)},
        {"ui.ttl", ui (processor, identity)},
    };

    for (const auto& [name, text] : files)
    {
        const auto file = library.getSiblingFile (name);

        // Only ui can return an empty text, for a processor without an editor. A ui.ttl left from
        // an earlier run is then removed, so the folder does not describe a view the manifest
        // leaves out.
        if (text.isEmpty())
        {
            file.deleteFile();
            continue;
        }

        // The two false arguments ask for UTF-8 without a byte order mark, and the line ends are
        // fixed to "\n", so the files are the same whatever the system's own line ending is.
        if (! file.replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "cannot write " << file.getFullPathName() << '\n';
            // The first failure ends the run: files already written stay, and later ones keep
            // their old content.
            return false;
        }
    }

    return true;
}
} // namespace Lv2Turtle
