/*
 * Implements the Aax description interfaces so that what a module passes in is stored in public
 * containers. Registration runs from Host to Effect to Component to PropertyMap: the object that
 * makes another owns it, and adding it afterwards records a plain pointer. Those pointers stay
 * valid while the Host lives. HostOptions makes chosen calls return null or throw, and Module
 * supplies the entry points that a test calls with a Host.
 */
#pragma once

#include "builds/aax/AaxInterfaces.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A description host that records what the module registers, as tables the
// tests compare, and the module as such a host loads it.
namespace AaxMock
{
struct PropertyMap final : Aax::PropertyMap
{
    Aax::Result addProperty (Aax::Property id, std::int64_t value) override
    {
        // The value map keeps the last value for an id; the count shows whether the id was set
        // more than once.
        ++counts[id];
        values[id] = value;
        return Aax::success;
    }

    std::map<Aax::Property, std::int64_t> values;
    std::map<Aax::Property, int> counts;
};

struct MidiNode
{
    std::uint32_t field;
    Aax::MidiNodeType type;
    std::string name;
    std::uint32_t channelMask;

    bool operator== (const MidiNode& other) const
    {
        return field == other.field && type == other.type && name == other.name && channelMask == other.channelMask;
    }
};

struct Component final : Aax::ComponentDescriptor
{
    Aax::Result addAudioIn (std::uint32_t field) override { return record (audioIn, field); }
    Aax::Result addAudioOut (std::uint32_t field) override { return record (audioOut, field); }
    Aax::Result addAudioBufferLength (std::uint32_t field) override { return record (bufferLength, field); }

    Aax::Result addDataInPort (std::uint32_t field, std::uint32_t size) override
    {
        dataInPorts.push_back ({field, size});
        return Aax::success;
    }

    Aax::Result addMidiNode (std::uint32_t field, Aax::MidiNodeType type, const char* name, std::uint32_t mask) override
    {
        // A null name is stored as an empty string, because a std::string must not be built from
        // null.
        midiNodes.push_back ({field, type, name != nullptr ? name : "", mask});
        return Aax::success;
    }

    Aax::PropertyMap* newPropertyMap() override
    {
        // Held through unique_ptr, so the address handed out stays the same when the vector grows.
        propertyMaps.push_back (std::make_unique<PropertyMap>());
        return propertyMaps.back().get();
    }

    Aax::Result addProcessProc (Aax::ProcessProc proc, Aax::PropertyMap* properties) override
    {
        processProc = proc;
        // The cast is valid for maps that came from newPropertyMap; another implementation of the
        // interface must not be passed. Null stays null.
        processProperties = static_cast<PropertyMap*> (properties);
        return Aax::success;
    }

    static Aax::Result record (std::optional<std::uint32_t>& slot, std::uint32_t field)
    {
        slot = field;
        return Aax::success;
    }

    // Optional, so that field 0 can be told from a field that was not declared. A second
    // declaration replaces the first.
    std::optional<std::uint32_t> audioIn, audioOut, bufferLength;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dataInPorts; // field, size
    std::vector<MidiNode> midiNodes;
    std::vector<std::unique_ptr<PropertyMap>> propertyMaps;
    Aax::ProcessProc processProc = nullptr;
    PropertyMap* processProperties = nullptr;
};

struct Effect final : Aax::EffectDescriptor
{
    Aax::ComponentDescriptor* newComponentDescriptor() override
    {
        created.push_back (std::make_unique<Component>());
        return created.back().get();
    }

    Aax::Result addComponent (Aax::ComponentDescriptor* component) override
    {
        // Adding does not transfer ownership. A component that was made but not added appears in
        // created and not here.
        components.push_back (static_cast<Component*> (component));
        return Aax::success;
    }

    Aax::Result addName (const char* name) override
    {
        names.push_back (name);
        return Aax::success;
    }

    Aax::Result addCategory (std::uint32_t category) override
    {
        categories.push_back (category);
        return Aax::success;
    }

    Aax::Result addProcPtr (Aax::FactoryProc proc, Aax::ProcId id) override
    {
        // A second procedure under the same id replaces the first, so the map shows the final
        // choice.
        procs[id] = proc;
        return Aax::success;
    }

    std::vector<std::unique_ptr<Component>> created;
    std::vector<Component*> components;
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::map<Aax::ProcId, Aax::FactoryProc> procs;
};

// What the host offers, and how it misbehaves.
struct HostOptions
{
    bool hasCollection = true;
    bool hasDescriptionHost = true;
    // An empty vector is a different case from none: the host then offers a list whose size is 0.
    std::optional<std::vector<Aax::StemFormat>> stemFormats; // none: the host keeps no list
    bool givesDescriptor = true;
    bool throwsOnAddEffect = false;
};

// One object plays all four host roles, so the options and the records sit together. Each accessor
// returns this, converted to the interface asked for, or null when the options withhold that role.
class Host final : public Aax::Host,
                   public Aax::Collection,
                   public Aax::DescriptionHost,
                   public Aax::StemFormatList
{
public:
    explicit Host (HostOptions optionsToUse)
        : options (std::move (optionsToUse))
    {
    }

    // Aax::Host
    Aax::Collection* registrationCollection() override { return options.hasCollection ? this : nullptr; }

    // Aax::Collection
    Aax::DescriptionHost* descriptionHost() override { return options.hasDescriptionHost ? this : nullptr; }

    Aax::EffectDescriptor* newDescriptor() override
    {
        if (! options.givesDescriptor)
            return nullptr;

        // The host keeps the effect even if it is not registered later, so the module has nothing
        // to delete.
        effects.push_back (std::make_unique<Effect>());
        return effects.back().get();
    }

    Aax::Result addEffect (const char* id, Aax::EffectDescriptor* descriptor) override
    {
        // Thrown before anything is recorded, so registered stays empty when the host fails.
        if (options.throwsOnAddEffect)
            throw std::runtime_error ("host failure");

        // The id is copied into a string, while the descriptor must be one that newDescriptor
        // returned.
        registered.push_back ({id, static_cast<Effect*> (descriptor)});
        return Aax::success;
    }

    Aax::Result setManufacturerName (const char* name) override
    {
        manufacturerName = name;
        return Aax::success;
    }

    Aax::Result addPackageName (const char* name) override
    {
        packageNames.push_back (name);
        return Aax::success;
    }

    Aax::Result setPackageVersion (std::uint32_t version) override
    {
        packageVersion = version;
        return Aax::success;
    }

    // Aax::DescriptionHost
    const Aax::StemFormatList* acquireStemFormatList() override { return options.stemFormats ? this : nullptr; }

    // Aax::StemFormatList
    std::int32_t size() const override { return (std::int32_t) options.stemFormats->size(); }
    // size and get read the optional directly, so they may be called only when
    // acquireStemFormatList gave a list. An index outside the list throws from at().
    Aax::StemFormat get (std::int32_t index) const override { return options.stemFormats->at ((size_t) index); }

    HostOptions options;
    std::vector<std::unique_ptr<Effect>> effects;
    std::vector<std::pair<std::string, Effect*>> registered;
    std::string manufacturerName;
    std::vector<std::string> packageNames;
    // Empty until the module sets a version, so a version of 0 is distinguishable from none.
    std::optional<std::uint32_t> packageVersion;
};

// The built module, loaded and with its exports resolved.
class Module
{
public:
    Module();
    ~Module();

    void* handle = nullptr;
    // The pointer types are taken from the declared exports, so a changed signature in the
    // interface header carries over to the calls in the tests.
    decltype (&ACFRegisterPlugin) registerPlugin = nullptr;
    decltype (&ACFRegisterComponent) registerComponent = nullptr;
    decltype (&ACFGetClassFactory) getClassFactory = nullptr;
    decltype (&ACFCanUnloadNow) canUnloadNow = nullptr;
    decltype (&ACFStartup) startup = nullptr;
    decltype (&ACFShutdown) shutdown = nullptr;
    decltype (&ACFGetSDKVersion) getSdkVersion = nullptr;
};
} // namespace AaxMock
