// The module's registration exports: start-up and shut-down, the
// registration that has the effect described, and the calls this module
// answers with nothing. Exceptions never leave the module: the host gets
// Aax::errorUnexpected instead.
#include "builds/aax/AaxInterfaces.h"
#include "builds/aax/PlexaAaxDescription.h"

#include <atomic>

namespace
{
// Start-ups not yet shut down, and registrations in progress: while any is
// live the module must stay loaded.
std::atomic<int> liveObjects{0};

// The function is noexcept, so anything thrown past the catch would terminate the host's process;
// locals of the call are unwound before the catch answers.
template <typename Call>
Aax::Result guarded (Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return Aax::errorUnexpected;
    }
}
} // namespace

extern "C"
{
    Aax::Result ACFStartup (Aax::Host* host)
    {
        return guarded ([host]
                        {
                            // A refused start-up is not counted, so it leaves nothing for a
                            // shut-down to take back.
                            if (host == nullptr)
                                return Aax::errorNullObject;

                            ++liveObjects;
                            return Aax::success; });
    }

    Aax::Result ACFShutdown (Aax::Host*)
    {
        return guarded ([]
                        {
                            auto live = liveObjects.load();

                            // A failed exchange reloads live, so the test for zero is made afresh
                            // each time round. With a count of 1 and two shut-downs at once, one
                            // swaps 1 for 0 and the other reads 0 and stops; a plain decrement
                            // could reach -1, which ACFCanUnloadNow would report as still in use.
                            while (live > 0 && ! liveObjects.compare_exchange_weak (live, live - 1))
                            {
                            }

                            return Aax::success; });
    }

    Aax::Result ACFRegisterPlugin (Aax::Host* host, void** pluginDefinition)
    {
        // Cleared before any work, so a failure or an exception leaves the caller a null
        // definition.
        if (pluginDefinition != nullptr)
            *pluginDefinition = nullptr;

        return guarded ([&]
                        {
                            if (host == nullptr)
                                return Aax::errorNullObject;

                            ++liveObjects;
                            // Takes the registration's count back on each way out, exceptions
                            // included: after one start-up the count goes from 1 to 2 and returns
                            // to 1.
                            const struct Release
                            {
                                ~Release() { --liveObjects; }
                            } release;

                            // May be null; getEffectDescriptions answers that with
                            // errorNullObject, and the definition stays null.
                            auto* collection = host->registrationCollection();
                            auto result = PlexaAaxDescription::getEffectDescriptions (collection);

                            if (result == Aax::success && pluginDefinition != nullptr)
                                *pluginDefinition = collection;

                            return result; });
    }

    Aax::Result ACFRegisterComponent (Aax::Host*, std::uint32_t, void** componentDefinition)
    {
        // A component request succeeds but yields a null definition.
        if (componentDefinition != nullptr)
            *componentDefinition = nullptr;

        return Aax::success;
    }

    Aax::Result ACFGetClassFactory (Aax::Host*, const void*, const void*, void** factory)
    {
        if (factory != nullptr)
            *factory = nullptr;

        return Aax::errorUnimplemented;
    }

    Aax::Result ACFCanUnloadNow (Aax::Host*)
    {
        // Zero needs both the start-ups shut down and no registration under way.
        return liveObjects.load() == 0 ? Aax::success : Aax::stillInUse;
    }

    Aax::Result ACFGetSDKVersion (std::uint64_t* version)
    {
        if (version == nullptr)
            return Aax::errorNullObject;

        *version = Aax::descriptionLayerVersion;
        return Aax::success;
    }
}
