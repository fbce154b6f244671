// The module's factory as hosts see it: the framework's, whose component and
// controller instances come wrapped in the module's host-safe forms
// (PiecewiseComponent, HostSafeController). The framework's own entry point
// is compiled under another name (see CMakeLists.txt).
#include "HostRunLoopTakeOver.h"
#include "HostSafeEditor.h"
#include "PiecewiseComponent.h"
#include "ProcessorMadeHere.h"
#include "engine/processor/PlexaProcessor.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <cstring>
#include <mutex>

using namespace Steinberg;
using namespace PlexaVst3Module;

extern "C" IPluginFactory* PLUGIN_API plexaFrameworkPluginFactory();

namespace
{
// Answers class queries from the framework's factory and steps in only at createInstance.
// IPluginFactory3 extends the two older interfaces, so one pointer serves a host asking for any of
// the three.
class ModuleFactory final : public IPluginFactory3
{
public:
    // Takes over the caller's reference to frameworkFactory. factory2 and factory3 stay null when
    // the framework's factory lacks those interfaces, and the calls that need them then return
    // kNotImplemented.
    explicit ModuleFactory (IPluginFactory* frameworkFactory)
        : factory (frameworkFactory)
        , factory2 (queryOwned<IPluginFactory2> (frameworkFactory))
        , factory3 (queryOwned<IPluginFactory3> (frameworkFactory))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The newer interfaces are offered only when the framework's factory has them too, so a
        // host that finds one missing can fall back to an older one.
        if (isInterface (iid, FUnknown::iid) || isInterface (iid, IPluginFactory::iid)
            || (isInterface (iid, IPluginFactory2::iid) && factory2 != nullptr)
            || (isInterface (iid, IPluginFactory3::iid) && factory3 != nullptr))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return factory->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return factory->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return factory->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override { return factory2 != nullptr ? factory2->getClassInfo2 (index, info) : kNotImplemented; }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override { return factory3 != nullptr ? factory3->getClassInfoUnicode (index, info) : kNotImplemented; }
    tresult PLUGIN_API setHostContext (FUnknown* context) override { return factory3 != nullptr ? factory3->setHostContext (context) : kNotImplemented; }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;

        *obj = nullptr;
        void* created = nullptr;
        // Asked for as plain FUnknown, not as the host's iid: the wrapper has to go around the
        // object first, and the host's iid is then put to the wrapper.
        const auto result = factory->createInstance (cid, FUnknown::iid, &created);
        // Taken before the result is checked, so a failed creation does not skip it.
        auto* processorMade = takeProcessorMadeHere();

        // Success with a null object is reported as kResultFalse, so the host never sees kResultOk
        // without an instance.
        if (result != kResultOk || created == nullptr)
            return result != kResultOk ? result : kResultFalse;

        auto* instance = static_cast<FUnknown*> (created);
        FUnknown* wrapped = nullptr;
        const auto kind = kindOf (cid);

        // A component created without a noted processor gets null for its macro knobs.
        if (kind == Kind::component)
            wrapped = static_cast<Vst::IComponent*> (new PiecewiseComponent (instance, processorMade != nullptr ? &processorMade->getMacroKnobs() : nullptr));
        else if (kind == Kind::controller)
            wrapped = static_cast<Vst::IEditController*> (new HostSafeController (instance));
        else
            wrapped = instance;

        // The local reference is dropped after the query has added the host's own. If the
        // interface is refused, that release is the last one and the new instance goes with it.
        const auto asked = wrapped->queryInterface (iid, obj);
        wrapped->release();
        return asked;
    }

    // Holds no reference: the destructor clears it, so a later GetPluginFactory() builds a new
    // factory.
    static ModuleFactory* instance;

    PLEXA_VST3_REFCOUNTED

private:
    ~ModuleFactory()
    {
        instance = nullptr;
        releaseIfSet (factory3);
        releaseIfSet (factory2);
        releaseIfSet (factory);
    }

    enum class Kind
    {
        component,
        controller,
        other
    };

    // Finds the class by its id in the framework's list and decides by its category. The id is
    // sizeof (TUID) raw bytes that may include zeros, hence memcmp; an unlisted id or another
    // category gives other, which createInstance leaves unwrapped.
    Kind kindOf (FIDString cid)
    {
        PClassInfo info{};

        for (int32 i = 0, n = factory->countClasses(); i < n; ++i)
        {
            if (factory->getClassInfo (i, &info) != kResultOk || std::memcmp (info.cid, cid, sizeof (TUID)) != 0)
                continue;

            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                return Kind::component;

            if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                return Kind::controller;
        }

        return Kind::other;
    }

    IPluginFactory* factory = nullptr;
    IPluginFactory2* factory2 = nullptr;
    IPluginFactory3* factory3 = nullptr;
};

ModuleFactory* ModuleFactory::instance = nullptr;
std::mutex factoryLock;
} // namespace

// One factory per process, as long as the host holds it; a later call adds a
// reference to it.
extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    installHostRunLoopTakeOver();
    // Keeps two threads making their first call together from each building a factory.
    const std::lock_guard<std::mutex> lock (factoryLock);

    if (ModuleFactory::instance != nullptr)
    {
        ModuleFactory::instance->addRef();
        return ModuleFactory::instance;
    }

    auto* frameworkFactory = plexaFrameworkPluginFactory();

    // Nothing is stored on failure, so the next call tries again.
    if (frameworkFactory == nullptr)
        return nullptr;

    // The new factory's initial reference goes to the host, which is why only the branch above
    // calls addRef.
    ModuleFactory::instance = new ModuleFactory (frameworkFactory);
    return ModuleFactory::instance;
}
