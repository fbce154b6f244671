#include "platform/Lv2Worlds.h"

#include <lilv/lilv.h>

namespace
{
thread_local LilvWorld* lastWorldMade = nullptr;
} // namespace

extern "C"
{
    LilvWorld* __real_lilv_world_new (void);
    void __real_lilv_world_load_all (LilvWorld* world);

    LilvWorld* __wrap_lilv_world_new (void)
    {
        auto* world = __real_lilv_world_new();

        if (world != nullptr)
        {
            auto* off = lilv_new_bool (world, false);
            lilv_world_set_option (world, LILV_OPTION_DYN_MANIFEST, off);
            lilv_node_free (off);
        }

        lastWorldMade = world;
        return world;
    }

    // What the world would read besides its folders (the LV2 vocabularies and
    // plug-in classes of the bundles it holds), with no folder to read.
    void __wrap_lilv_world_load_all (LilvWorld* world)
    {
        auto* noFolders = lilv_new_string (world, "");
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, noFolders);
        lilv_node_free (noFolders);
        __real_lilv_world_load_all (world);
    }
}

namespace Lv2Worlds
{
LilvWorldImpl* takeWorldMadeOnThisThread()
{
    auto* world = lastWorldMade;
    lastWorldMade = nullptr;
    return world;
}
} // namespace Lv2Worlds
