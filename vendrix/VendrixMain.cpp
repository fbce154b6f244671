// The plug-in's only exported entry points. Linux hosts look for
// "VSTPluginMain", older ones for "main"; both name the same function.
#include "vendrix/Vendrix.h"

#include <new>

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback audioMaster)
{
    // A host that does not answer the version request is not a VST2 host.
    if (audioMaster == nullptr || audioMaster (nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // No exception may cross into the host.
    try
    {
        return (new Vendrix (audioMaster))->getAeffect();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" AEffect* vendrixLegacyMain (audioMasterCallback) __asm__("main")
    __attribute__ ((alias ("VSTPluginMain"), visibility ("default")));
