#pragma once

#include <pluginterfaces/base/funknown.h>

#include <atomic>

// Reference counting for the module's own objects that stand between a host
// and the framework's VST 3 wrapper. Each starts with one reference, owned
// by whoever made it.
#define PLEXA_VST3_REFCOUNTED                                             \
public:                                                                   \
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refCount; } \
    Steinberg::uint32 PLUGIN_API release() override                       \
    {                                                                     \
        const auto left = --refCount;                                     \
        if (left == 0)                                                    \
            delete this;                                                  \
        return left;                                                      \
    }                                                                     \
                                                                          \
private:                                                                  \
    std::atomic<Steinberg::uint32> refCount{1};

// For objects that live inside another one and are handed out for the
// length of a call: the owner's lifetime is theirs.
#define PLEXA_VST3_NOT_REFCOUNTED                                \
public:                                                          \
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } \
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

namespace PlexaVst3Module
{
inline bool isInterface (const Steinberg::TUID asked, const Steinberg::FUID& iid)
{
    return Steinberg::FUnknownPrivate::iidEqual (asked, iid.toTUID());
}

// Asks object for an interface; the result holds a reference (or is null).
template <typename Interface>
Interface* queryOwned (Steinberg::FUnknown* object)
{
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid, &result) != Steinberg::kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

template <typename Interface>
void releaseIfSet (Interface*& object)
{
    if (object != nullptr)
        object->release();

    object = nullptr;
}
} // namespace PlexaVst3Module
