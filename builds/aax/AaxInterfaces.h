#pragma once

#include <cstdint>

// What an AAX host and this module say to each other when the host registers
// the plug-in: the description host with its stem-format list, the
// collection the effect is described into, the effect and component
// descriptors, the property maps, and the module's C exports with their
// result codes.
//
// The platform's own kit is not part of this build, so these are our own
// small declarations of the calls the module makes, not the kit's headers;
// the mock host of the tests implements them. Everything is plain C++
// interfaces with C strings and fixed-width integers, so the host and the
// module may come from separate builds of the same compiler.
namespace Aax
{
using Result = std::int32_t;

// Results of the registration calls.
constexpr Result success = 0;
constexpr Result errorNullObject = -20004;              // the host gave no object to describe into
constexpr Result errorUnimplemented = -20009;           // a call this module does not implement
constexpr Result errorUnexpected = (Result) 0x8000FFFF; // an exception escaped a registration call
constexpr Result stillInUse = 1;                        // ACFCanUnloadNow: the module still has live objects

// The version value ACFGetSDKVersion reports: this description layer's own.
constexpr std::uint64_t descriptionLayerVersion = 0x0000000100000000ull;

// Effect category: a software instrument.
constexpr std::uint32_t categorySoftwareGenerator = 2048;

// A stem format: (its position in the stem-format list << 16) | channels.
// Position 0 is "none" (no stem).
using StemFormat = std::uint32_t;

constexpr StemFormat makeStemFormat (std::uint32_t position, std::uint32_t channels)
{
    return (position << 16) | channels;
}

constexpr std::uint32_t stemFormatPosition (StemFormat format) { return format >> 16; }
constexpr std::uint32_t stemFormatChannels (StemFormat format) { return format & 0xffff; }

enum class Property : std::uint32_t
{
    manufacturerId = 1,
    productId,
    pluginIdNative,
    pluginIdAudioSuite,
    canBypass,
    inputStemFormat,
    outputStemFormat,
    supportsMultiMono
};

enum class MidiNodeType : std::uint32_t
{
    localInput = 1,
    localOutput
};

// Procedures a component or effect hands over besides its processing.
enum class ProcId : std::uint32_t
{
    guiFactory = 1,
    effectParametersFactory
};

// The native processing callback: the instances to render, as the host's
// array of context pointers.
using ProcessProc = void (*) (void* const* instancesBegin, const void* instancesEnd);
using FactoryProc = void* (*) ();

class PropertyMap
{
public:
    virtual Result addProperty (Property id, std::int64_t value) = 0;

protected:
    ~PropertyMap() = default;
};

// One supported pair of stem formats: its fields (positions in the
// processing context), ports, MIDI nodes and properties.
class ComponentDescriptor
{
public:
    virtual Result addAudioIn (std::uint32_t field) = 0;
    virtual Result addAudioOut (std::uint32_t field) = 0;
    virtual Result addAudioBufferLength (std::uint32_t field) = 0;
    virtual Result addDataInPort (std::uint32_t field, std::uint32_t sizeInBytes) = 0;
    virtual Result addMidiNode (std::uint32_t field, MidiNodeType type, const char* name, std::uint32_t channelMask) = 0;
    virtual PropertyMap* newPropertyMap() = 0;
    virtual Result addProcessProc (ProcessProc proc, PropertyMap* properties) = 0;

protected:
    ~ComponentDescriptor() = default;
};

class EffectDescriptor
{
public:
    virtual ComponentDescriptor* newComponentDescriptor() = 0;
    virtual Result addComponent (ComponentDescriptor* component) = 0;
    virtual Result addName (const char* name) = 0;
    virtual Result addCategory (std::uint32_t category) = 0;
    virtual Result addProcPtr (FactoryProc proc, ProcId id) = 0;

protected:
    ~EffectDescriptor() = default;
};

// The stem formats a host supports.
class StemFormatList
{
public:
    virtual std::int32_t size() const = 0;
    virtual StemFormat get (std::int32_t index) const = 0;

protected:
    ~StemFormatList() = default;
};

class DescriptionHost
{
public:
    // Null when the host keeps no list.
    virtual const StemFormatList* acquireStemFormatList() = 0;

protected:
    ~DescriptionHost() = default;
};

// What the module describes its effects into.
class Collection
{
public:
    // Null when the host has no description host.
    virtual DescriptionHost* descriptionHost() = 0;
    // Null when the host cannot give one.
    virtual EffectDescriptor* newDescriptor() = 0;
    virtual Result addEffect (const char* effectId, EffectDescriptor* descriptor) = 0;
    virtual Result setManufacturerName (const char* name) = 0;
    virtual Result addPackageName (const char* name) = 0;
    virtual Result setPackageVersion (std::uint32_t version) = 0;

protected:
    ~Collection() = default;
};

// The host as the exports see it.
class Host
{
public:
    // The collection of this registration; null when the host has none.
    virtual Collection* registrationCollection() = 0;

protected:
    ~Host() = default;
};
} // namespace Aax

// The module's exports.
#define PLEXA_AAX_EXPORT __attribute__ ((visibility ("default")))

extern "C"
{
    PLEXA_AAX_EXPORT Aax::Result ACFRegisterPlugin (Aax::Host* host, void** pluginDefinition);
    PLEXA_AAX_EXPORT Aax::Result ACFRegisterComponent (Aax::Host* host, std::uint32_t index, void** componentDefinition);
    PLEXA_AAX_EXPORT Aax::Result ACFGetClassFactory (Aax::Host* host, const void* classId, const void* interfaceId, void** factory);
    PLEXA_AAX_EXPORT Aax::Result ACFCanUnloadNow (Aax::Host* host);
    PLEXA_AAX_EXPORT Aax::Result ACFStartup (Aax::Host* host);
    PLEXA_AAX_EXPORT Aax::Result ACFShutdown (Aax::Host* host);
    PLEXA_AAX_EXPORT Aax::Result ACFGetSDKVersion (std::uint64_t* version);
}
