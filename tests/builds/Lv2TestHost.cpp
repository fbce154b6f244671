/*
 * Plays the host's side of LV2 inside the test process: lilv reads the bundle's Turtle and makes
 * the plug-in, an atom forge writes its input events, and the bundle's UI is opened directly
 * through dlopen. An Instance keeps a reference to its World, whose URID map it shares, and gives
 * the plug-in pointers to its own members and buffers. Events gather in an open input sequence
 * until run() closes it, renders and opens the next one. Everything about patches and programs
 * goes through saveState and restoreState, as maps from URID to typed bytes.
 */
#include "Lv2TestHost.h"

#include "platform/Lv2Worlds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <cstring>

#include <dlfcn.h>

namespace Lv2Host
{
juce::File plexaBundle()
{
    return juce::File (PLEXA_LV2_BUNDLE);
}

//==============================================================================
Urids::Urids()
{
    // The C callbacks carry no object of their own, so the handle brings them back to this one.
    // Its address therefore has to stay the same for as long as a plug-in may map URIs.
    mapFeature.handle = this;
    mapFeature.map = [] (LV2_URID_Map_Handle h, const char* uri)
    { return static_cast<Urids*> (h)->map (uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
    { return static_cast<Urids*> (h)->unmap (urid); };
}

LV2_URID Urids::map (const char* uri)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = ids.find (uri);

    if (found != ids.end())
        return found->second;

    // The number is the count after adding, so the first URI gets 1 and 0 stays free, which LV2
    // reserves for "no URID". Each string has its own allocation, so pointers given out by unmap
    // stay valid when the vector grows.
    uris.push_back (std::make_unique<std::string> (uri));
    return ids[uri] = (LV2_URID) uris.size();
}

const char* Urids::unmap (LV2_URID urid)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Undoes the offset of map: URID 3 reads uris[2]. 0 and numbers not yet given out yield null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
World::World (const juce::File& bundle)
    : world (lilv_world_new())
{
    // The program's worlds read no Turtle file themselves (platform/
    // Lv2Worlds.h); this one is given the files of the bundle the build
    // made as they are.
    Lv2Worlds::setFileReader (world,
                              [] (const std::string& fileUri, std::string& error) -> std::optional<std::string>
                              {
                                  const auto file = juce::URL (juce::String::fromUTF8 (fileUri.c_str())).getLocalFile();

                                  if (! file.existsAsFile())
                                  {
                                      // An empty optional marks the failure, which keeps a missing
                                      // file distinct from one without text.
                                      error = "is no file";
                                      return std::nullopt;
                                  }

                                  return file.loadFileAsString().toStdString();
                              });

    // A bundle's URI has to end with a slash, because lilv resolves manifest.ttl relative to it;
    // getFullPathName gives none.
    auto* uri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (world, uri);
    lilv_node_free (uri);

    // What the manifests point to, for the queries about the plug-ins.
    const auto* plugins = lilv_world_get_all_plugins (world);

    // objectsOf asks the world's statements directly, and loading a bundle brings in just its
    // manifest, so without this step it would miss what the plug-ins' own data files say.
    LILV_FOREACH (plugins, i, plugins)
    lilv_world_load_resource (world, lilv_plugin_get_uri (lilv_plugins_get (plugins, i)));
}

World::~World()
{
    lilv_world_free (world);
}

const LilvPlugin* World::find (const char* uri) const
{
    auto* node = lilv_new_uri (world, uri);
    // The plug-in found belongs to the world and must not be freed by the caller; the node served
    // only for the lookup.
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
    lilv_node_free (node);
    return plugin;
}

juce::StringArray World::objectsOf (const char* subject, const char* predicate) const
{
    auto* s = lilv_new_uri (world, subject);
    auto* p = lilv_new_uri (world, predicate);
    // The null in the object's place is a wildcard, so each statement with this subject and
    // predicate matches.
    auto* found = lilv_world_find_nodes (world, s, p, nullptr);
    juce::StringArray objects;

    LILV_FOREACH (nodes, i, found)
    objects.add (lilv_node_as_string (lilv_nodes_get (found, i)));

    lilv_nodes_free (found);
    lilv_node_free (p);
    lilv_node_free (s);
    return objects;
}

//==============================================================================
Instance::Instance (World& w, const Options& o)
    : world (w)
    , options (o)
    , plugin (w.find())
    , maxBlockLength (o.maxBlockLength)
    , minBlockLength (1)
    , sequenceSize (256 * 1024)
{
    // The URIDs are mapped ahead of time because map() locks and may allocate, which the event
    // methods on the audio thread must not do.
    auto& urids = world.urids;
    midiEvent = urids.map (LV2_MIDI__MidiEvent);
    patchSet = urids.map (LV2_PATCH__Set);
    patchProperty = urids.map (LV2_PATCH__property);
    patchValue = urids.map (LV2_PATCH__value);
    timePosition = urids.map (LV2_TIME__Position);
    timeFrame = urids.map (LV2_TIME__frame);
    timeSpeed = urids.map (LV2_TIME__speed);
    timeBpm = urids.map (LV2_TIME__beatsPerMinute);
    timeBeat = urids.map (LV2_TIME__beat);
    stateString = urids.map ((juce::String (plexaUri) + ":StateString").toRawUTF8());
    program = urids.map ((juce::String (plexaUri) + ":Program").toRawUTF8());
    atomString = urids.map (LV2_ATOM__String);
    atomInt = urids.map (LV2_ATOM__Int);

    // Knob indices are 0-based and the URIs 1-based: knobProperties[0] is ":macro1" and
    // knobProperties[63] is ":macro64".
    for (int k = 1; k <= 64; ++k)
        knobProperties.push_back (urids.map ((juce::String (plexaUri) + ":macro" + juce::String (k)).toRawUTF8()));

    if (plugin == nullptr)
        return;

    const auto intType = urids.map (LV2_ATOM__Int);

    // The options hold pointers to the members, not copies of their values, so these have to live
    // as long as the instance. Leaving this entry out plays the host that states no maximum.
    if (o.withMaxBlockLength)
        optionList.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength});

    optionList.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength});
    optionList.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize});
    // A zeroed entry ends the list, which has no count.
    optionList.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // Taken only once optionList is complete, since a later push_back could move its data and
    // leave this pointer dangling.
    featureList = {{LV2_URID__map, &urids.mapFeature},
                   {LV2_URID__unmap, &urids.unmapFeature},
                   {LV2_OPTIONS__options, optionList.data()},
                   {LV2_BUF_SIZE__boundedBlockLength, nullptr}};

    // These point into featureList, which must not change from here on: saveState and restoreState
    // pass the same array again.
    for (auto& feature : featureList)
        features.push_back (&feature);

    features.push_back (nullptr);
    instance = lilv_plugin_instantiate (plugin, options.sampleRate, features.data());

    if (instance == nullptr)
        return;

    // The ports are connected to these buffers once, so they are never resized later. A run may be
    // at most bufferLength samples long.
    outputs.assign (2, std::vector<float> ((size_t) options.bufferLength, 0.0f));
    // Elements of 64 bits give the alignment atoms need: 262144 bytes make 32768 elements.
    input.assign ((size_t) sequenceSize / sizeof (uint64_t), 0);
    events.assign ((size_t) sequenceSize / sizeof (uint64_t), 0);
    lv2_atom_forge_init (&forge, &urids.mapFeature);

    // Ports by symbol, as hosts connect them.
    const auto connect = [this] (const char* symbol, void* data)
    {
        auto* node = lilv_new_string (world.world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);

        // A symbol the plug-in does not have is passed over and leaves its port unconnected.
        if (port != nullptr)
            lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), data);
    };

    connect ("audio_out_1", outputs[0].data());
    connect ("audio_out_2", outputs[1].data());
    connect ("in", input.data());
    connect ("out", events.data());
    connect ("latency", &latency);
    // The port reads the member itself, so setFreeWheeling needs only to write it before a run.
    connect ("freeWheeling", &freeWheeling);
    connect ("enabled", &enabled);
    beginEvents();
}

Instance::~Instance()
{
    // Freed in the destructor's body, while the buffers and options the plug-in points to still
    // exist.
    if (instance != nullptr)
        lilv_instance_free (instance);
}

LV2_Handle Instance::handle() const
{
    return instance != nullptr ? lilv_instance_get_handle (instance) : nullptr;
}

void Instance::activate()
{
    // Needs a valid instance, as do deactivate, the event methods and run.
    lilv_instance_activate (instance);
}

void Instance::deactivate()
{
    lilv_instance_deactivate (instance);
}

void Instance::beginEvents()
{
    // Rewinds to the start of the input, which drops the previous run's events, and leaves the
    // sequence open so that later events append to it. The last argument of the head, 0, makes the
    // time stamps count frames.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (uint64_t));
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
}

void Instance::noteOn (int64_t frame, int key, int velocity)
{
    const uint8_t bytes[]{0x90, (uint8_t) key, (uint8_t) velocity};
    lv2_atom_forge_frame_time (&forge, frame);
    // The header gives the true size of 3 bytes, while the write pads to 8, so each note takes 24
    // bytes: 8 of time, 8 of header and 8 of body.
    lv2_atom_forge_atom (&forge, sizeof (bytes), midiEvent);
    lv2_atom_forge_write (&forge, bytes, sizeof (bytes));
}

void Instance::noteOff (int64_t frame, int key)
{
    const uint8_t bytes[]{0x80, (uint8_t) key, 0};
    lv2_atom_forge_frame_time (&forge, frame);
    lv2_atom_forge_atom (&forge, sizeof (bytes), midiEvent);
    lv2_atom_forge_write (&forge, bytes, sizeof (bytes));
}

void Instance::setKnob (int64_t frame, int knob, float value)
{
    lv2_atom_forge_frame_time (&forge, frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object (&forge, &object, 0, patchSet);
    lv2_atom_forge_key (&forge, patchProperty);
    // The index is not checked; it has to be from 0 to 63.
    lv2_atom_forge_urid (&forge, knobProperties[(size_t) knob]);
    lv2_atom_forge_key (&forge, patchValue);
    lv2_atom_forge_float (&forge, value);
    // Closes the object, as otherwise the next event would be written inside it instead of after
    // it.
    lv2_atom_forge_pop (&forge, &object);
}

void Instance::setPosition (int64_t frame, float speed, float beatsPerMinute, double beat, int64_t timeInSamples)
{
    // Two different times: frame is the offset within the next run, timeInSamples the place in the
    // song. At 48 kHz, frame 64 with timeInSamples 48000 says that the song is one second in at
    // the run's 65th sample.
    lv2_atom_forge_frame_time (&forge, frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object (&forge, &object, 0, timePosition);
    lv2_atom_forge_key (&forge, timeFrame);
    lv2_atom_forge_long (&forge, timeInSamples);
    lv2_atom_forge_key (&forge, timeSpeed);
    lv2_atom_forge_float (&forge, speed);
    lv2_atom_forge_key (&forge, timeBpm);
    lv2_atom_forge_float (&forge, beatsPerMinute);
    lv2_atom_forge_key (&forge, timeBeat);
    lv2_atom_forge_double (&forge, beat);
    lv2_atom_forge_pop (&forge, &object);
}

void Instance::run (int numSamples)
{
    // Takes the sequence off the forge's stack before the plug-in reads it; beginEvents pushes a
    // new one after the run.
    lv2_atom_forge_pop (&forge, &sequence);

    // The room the plug-in may write its output into.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*> (events.data());
    out->atom.type = 0;
    // The capacity leaves out the atom's own header: 262144 - 8 = 262136 bytes. It is set before
    // each run because the plug-in puts the size of what it wrote in its place.
    out->atom.size = (uint32_t) (events.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

    lilv_instance_run (instance, (uint32_t) numSamples);
    beginEvents();
}

std::vector<std::pair<int64_t, std::vector<uint8_t>>> Instance::midiOutput() const
{
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> midi;
    const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (events.data());

    // Before the first run the buffer is all zeros, which reads as an empty sequence. The bytes
    // are copied out, as the next run reuses the buffer.
    LV2_ATOM_SEQUENCE_FOREACH (out, event)
    if (event->body.type == midiEvent)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*> (event + 1);
        midi.emplace_back (event->time.frames, std::vector<uint8_t> (bytes, bytes + event->body.size));
    }

    return midi;
}

namespace
{
const LV2_State_Interface* stateInterfaceOf (LilvInstance* instance)
{
    return instance != nullptr ? static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface)) : nullptr;
}
} // namespace

Instance::State Instance::saveState()
{
    State state;
    const auto* interface = stateInterfaceOf (instance);

    if (interface == nullptr)
        return state;

    // Copies the value, since the plug-in's pointer need only hold during the call. The string is
    // a plain byte container with a length, so zeros within the data survive.
    const auto store = [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
    {
        (*static_cast<State*> (h))[key] = {type, std::string (static_cast<const char*> (value), size)};
        return LV2_STATE_SUCCESS;
    };

    interface->save (handle(), store, &state, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    return state;
}

bool Instance::restoreState (const State& state)
{
    const auto* interface = stateInterfaceOf (instance);

    if (interface == nullptr)
        return false;

    // Gives out pointers into the caller's map, which stays unchanged throughout the restore. Null
    // tells the plug-in that the state lacks a property.
    const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
    {
        const auto& properties = *static_cast<const State*> (h);
        const auto found = properties.find (key);

        if (found == properties.end())
            return nullptr;

        *size = found->second.value.size();
        *type = found->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return found->second.value.data();
    };

    // The cast only fits the handle's type; retrieve turns it back to const and writes nothing.
    return interface->restore (handle(), retrieve, const_cast<State*> (&state), 0, features.data()) == LV2_STATE_SUCCESS;
}

Instance::State Instance::stateWithPatch (const juce::MemoryBlock& patch)
{
    const auto text = patch.toBase64Encoding();
    // The size of an atom string counts its terminating zero, hence the + 1: a text of 4 bytes is
    // stored as 5.
    return {{stateString, {atomString, std::string (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1)}}};
}

Instance::State Instance::stateWithProgram (int programIndex)
{
    // An atom Int is 4 bytes in the machine's own order, so the value is stored as it lies in
    // memory.
    const auto value = (int32_t) programIndex;
    return {{program, {atomInt, std::string (reinterpret_cast<const char*> (&value), sizeof (value))}}};
}

std::unique_ptr<juce::XmlElement> Instance::readPatch()
{
    const auto state = saveState();
    const auto found = state.find (stateString);

    if (found == state.end())
        return nullptr;

    juce::MemoryBlock patch;
    // c_str() ends at the stored terminator, which is not part of the encoding. This is JUCE's own
    // Base64 form, so it has to be read by the counterpart of the toBase64Encoding in
    // stateWithPatch.
    patch.fromBase64Encoding (juce::String (found->second.value.c_str()));
    return juce::AudioProcessor::getXmlFromBinary (patch.getData(), (int) patch.getSize());
}

bool Instance::loadPatch (const juce::XmlElement& patch)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (patch, block);
    // The state holds this one property, so whatever else the plug-in asks for is answered with
    // null.
    return restoreState (stateWithPatch (block));
}

//==============================================================================
View::View (Instance& shown, unsigned long parentWindow)
{
    const auto* plugin = shown.getPlugin();
    auto* uis = plugin != nullptr ? lilv_plugin_get_uis (plugin) : nullptr;

    if (uis == nullptr)
        return;

    juce::String path;

    // Takes the first UI and stops. The path is copied into the juce::String before lilv's own
    // string is freed.
    LILV_FOREACH (uis, i, uis)
    {
        auto* file = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (lilv_uis_get (uis, i))), nullptr);
        path = file;
        lilv_free (file);
        break;
    }

    lilv_uis_free (uis);
    // A reference to the library of the view's own, which keeps the UI's code mapped until the
    // view goes, even when the instance is freed first.
    library = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = library != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")) : nullptr;
    descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        return;

    // A member rather than a local, because the UI may ask for a size long after the constructor
    // has returned.
    resize = {this, resizeRequested};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*> (parentWindow)};
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, shown.handle()};
    const LV2_Feature map{LV2_URID__map, &shown.getUrids().mapFeature};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature* viewFeatures[]{&parent, &instanceAccess, &map, &resizeFeature, nullptr};

    handle = descriptor->instantiate (descriptor, plexaUri, plexaBundle().getFullPathName().toRawUTF8(), nullptr, nullptr, &widget, viewFeatures);

    // The idle interface is optional; without it idle() does nothing.
    if (handle != nullptr && descriptor->extension_data != nullptr)
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
}

View::~View()
{
    // Cleanup comes before dlclose, since its code and the descriptor lie in the library.
    if (handle != nullptr)
        descriptor->cleanup (handle);

    if (library != nullptr)
        dlclose (library);
}

void View::idle()
{
    if (idleInterface != nullptr)
        idleInterface->idle (handle);
}

int View::resizeRequested (LV2UI_Feature_Handle view, int w, int h)
{
    // Only records the size for requestedWidth; the host's window keeps its own. Returning 0
    // reports success.
    static_cast<View*> (view)->width = w;
    static_cast<View*> (view)->height = h;
    return 0;
}

bool pluginMessageThreadRuns()
{
    // Linux lists each thread of the process as a folder whose comm file holds its name and a
    // newline, hence the trim. The kernel keeps at most 15 characters of a name, and this one has
    // 14. A thread that ends during the search simply does not match.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == "Plexa messages")
            return true;

    return false;
}

bool libraryLoaded()
{
    // Compares the full path, so a library of the same name mapped from another folder does not
    // count.
    return juce::File ("/proc/self/maps").loadFileAsString().contains (plexaBundle().getChildFile ("libPlexa.so").getFullPathName());
}
} // namespace Lv2Host
