/*
 * Loads the built AAX module and looks up its seven exports by name. A failed load or lookup
 * throws, so a constructed Module has all its function pointers set.
 */
#include "AaxMockHost.h"

#include <dlfcn.h>

namespace
{
template <typename Function>
Function resolve (void* handle, const char* name)
{
    auto* symbol = dlsym (handle, name);

    if (symbol == nullptr)
        throw std::runtime_error (std::string ("missing export ") + name);

    return reinterpret_cast<Function> (symbol);
}
} // namespace

AaxMock::Module::Module()
{
    // RTLD_NOW binds the symbols here, so an unresolved one fails the load instead of a later
    // call.
    handle = dlopen (PLEXA_AAX_MODULE, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
        throw std::runtime_error (dlerror());

    // The pointer type comes from the member itself, so both stay in step.
    registerPlugin = resolve<decltype (registerPlugin)> (handle, "ACFRegisterPlugin");
    registerComponent = resolve<decltype (registerComponent)> (handle, "ACFRegisterComponent");
    getClassFactory = resolve<decltype (getClassFactory)> (handle, "ACFGetClassFactory");
    canUnloadNow = resolve<decltype (canUnloadNow)> (handle, "ACFCanUnloadNow");
    startup = resolve<decltype (startup)> (handle, "ACFStartup");
    shutdown = resolve<decltype (shutdown)> (handle, "ACFShutdown");
    getSdkVersion = resolve<decltype (getSdkVersion)> (handle, "ACFGetSDKVersion");
}

AaxMock::Module::~Module()
{
    dlclose (handle);
}
