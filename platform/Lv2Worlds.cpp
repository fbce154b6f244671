#include "platform/Lv2Worlds.h"

// The world's own store and its list of files read: how a file is given to
// it in place of the one it would read. The header is compiled with the
// configuration the libraries themselves are (lilv_config.h, which asks
// for the framework's platform), so the structures read here are the ones
// they were built with.
#include <juce_core/system/juce_TargetPlatform.h>

#include "lilv_internal.h"

#ifndef LILV_DYN_MANIFEST
#error "the LV2 libraries' configuration is not the one they were built with"
#endif

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
thread_local LilvWorld* lastWorldMade = nullptr;

// What the program keeps of each world: its reader and the files refused
// and why (counted as read, so only this tells them from the files given).
// Each world is used by one thread at a time, but a host's threads may each
// make, use and free worlds of their own at once: the table they share is
// read and changed under its lock only, and a reader runs outside it.
struct WorldFiles
{
    Lv2Worlds::FileReader reader;
    std::map<std::string, std::string> refused;
};

std::mutex worldsLock;

std::map<LilvWorld*, WorldFiles>& worlds()
{
    static std::map<LilvWorld*, WorldFiles> map;
    return map;
}

Lv2Worlds::FileReader readerOf (LilvWorld* world)
{
    const std::lock_guard<std::mutex> guard (worldsLock);
    const auto found = worlds().find (world);
    return found != worlds().end() ? found->second.reader : nullptr;
}

// Why the world's file was refused; nothing for a file given (or not read).
std::optional<std::string> refusalOf (LilvWorld* world, const std::string& uri)
{
    const std::lock_guard<std::mutex> guard (worldsLock);
    const auto found = worlds().find (world);

    if (found == worlds().end())
        return std::nullopt;

    const auto refused = found->second.refused.find (uri);

    if (refused == found->second.refused.end())
        return std::nullopt;

    return refused->second;
}

bool hasRead (LilvWorld* world, const SordNode* file)
{
    LilvNode key{};
    key.world = world;
    key.node = const_cast<SordNode*> (file);
    ZixTreeIter* found = nullptr;
    return zix_tree_find ((ZixTree*) world->loaded_files, &key, &found) == ZIX_STATUS_SUCCESS;
}

// Gives the world the file the URI names, read into the graph (none when
// null) as the world reads it there, and counts it as read: the text the
// reader returns, or nothing when it is refused or there is no reader.
bool give (LilvWorld* world, const SordNode* file, const SordNode* graph, std::string& error)
{
    const std::string uri ((const char*) sord_node_get_string (file));

    if (hasRead (world, file))
    {
        const auto refused = refusalOf (world, uri);

        if (! refused.has_value())
            return true;

        if (error.empty())
            error = uri + " " + *refused;

        return false;
    }

    std::optional<std::string> text;
    std::string refusal;

    if (const auto reader = readerOf (world); reader != nullptr)
        text = reader (uri, refusal);
    else
        refusal = "is read by no reader of the program's";

    if (text.has_value())
    {
        auto* env = serd_env_new (sord_node_to_serd_node (file));
        auto* serdReader = sord_new_reader (world->model, env, SERD_TURTLE, const_cast<SordNode*> (graph));
        serd_reader_add_blank_prefix (serdReader, lilv_world_blank_node_prefix (world));
        const auto status = serd_reader_read_string (serdReader, (const uint8_t*) text->c_str());
        serd_reader_free (serdReader);
        serd_env_free (env);

        if (status != SERD_SUCCESS)
        {
            text.reset();
            refusal = "is given as text that cannot be read";
        }
    }

    zix_tree_insert ((ZixTree*) world->loaded_files, lilv_node_new_from_node (world, file), nullptr);

    if (! text.has_value())
    {
        {
            const std::lock_guard<std::mutex> guard (worldsLock);
            worlds()[world].refused[uri] = refusal;
        }

        if (error.empty())
            error = uri + " " + refusal;
    }

    return text.has_value();
}

// Gives the world the files the subject names (rdfs:seeAlso) that it would
// read itself, each read into the graph of its own name.
bool giveFilesNamedBy (LilvWorld* world, const SordNode* subject, std::string& error)
{
    std::vector<const SordNode*> files;
    auto* found = sord_search (world->model, subject, world->uris.rdfs_seeAlso, nullptr, nullptr);

    for (; ! sord_iter_end (found); sord_iter_next (found))
    {
        const auto* file = sord_iter_get_node (found, SORD_OBJECT);

        if (sord_node_get_type (file) == SORD_URI && Lv2Worlds::isFileTheWorldReads ((const char*) sord_node_get_string (file)))
            files.push_back (sord_node_copy (file));
    }

    sord_iter_free (found);
    auto given = true;

    for (const auto* file : files)
    {
        given = give (world, file, file, error) && given;
        sord_node_free (world->world, const_cast<SordNode*> (file));
    }

    return given;
}
} // namespace

extern "C"
{
    LilvWorld* __real_lilv_world_new (void);
    void __real_lilv_world_load_all (LilvWorld* world);
    int __real_lilv_world_load_resource (LilvWorld* world, const LilvNode* resource);
    void __real_lilv_world_free (LilvWorld* world);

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

    // The framework's host asks for the files of a preset or an editor: they
    // are given first, so the world finds each read already.
    int __wrap_lilv_world_load_resource (LilvWorld* world, const LilvNode* resource)
    {
        if (world != nullptr && resource != nullptr && (lilv_node_is_uri (resource) || lilv_node_is_blank (resource)))
        {
            std::string refused;
            giveFilesNamedBy (world, resource->node, refused);
        }

        return __real_lilv_world_load_resource (world, resource);
    }

    void __wrap_lilv_world_free (LilvWorld* world)
    {
        {
            const std::lock_guard<std::mutex> guard (worldsLock);
            worlds().erase (world);
        }

        __real_lilv_world_free (world);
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

void setFileReader (LilvWorldImpl* world, FileReader reader)
{
    const std::lock_guard<std::mutex> guard (worldsLock);
    worlds()[world].reader = std::move (reader);
}

bool isFileTheWorldReads (const std::string& uri)
{
    const std::string ending = ".ttl";
    return uri.rfind ("file:", 0) == 0 && uri.size() >= ending.size() && uri.compare (uri.size() - ending.size(), ending.size(), ending) == 0;
}

bool hasReadFile (LilvWorldImpl* world, const std::string& fileUri)
{
    auto* node = lilv_new_uri (world, fileUri.c_str());

    if (node == nullptr)
        return false;

    const auto read = hasRead (world, node->node);
    lilv_node_free (node);
    return read;
}

bool loadBundle (LilvWorldImpl* world, const std::string& bundleUri, std::string& error)
{
    error.clear();
    auto* bundle = lilv_new_uri (world, bundleUri.c_str());

    if (bundle == nullptr)
    {
        error = bundleUri + " is no URI";
        return false;
    }

    auto* manifest = lilv_world_get_manifest_uri (world, bundle);
    auto given = give (world, manifest->node, bundle->node, error);

    // A plug-in the world already has from another bundle would make it
    // read both bundles' files itself to compare their versions: the world
    // keeps the first, as it does among the folders it reads.
    if (given)
    {
        std::vector<std::string> elsewhere;
        auto* declared = sord_search (world->model, nullptr, world->uris.rdf_a, world->uris.lv2_Plugin, bundle->node);

        for (; ! sord_iter_end (declared); sord_iter_next (declared))
        {
            auto* uri = lilv_node_new_from_node (world, sord_iter_get_node (declared, SORD_SUBJECT));
            const auto* known = lilv_plugins_get_by_uri (world->plugins, uri);

            if (known != nullptr && ! lilv_node_equals (lilv_plugin_get_bundle_uri (known), bundle))
                elsewhere.push_back (lilv_node_as_string (uri));

            lilv_node_free (uri);
        }

        sord_iter_free (declared);

        if (! elsewhere.empty())
        {
            error = bundleUri + " declares " + elsewhere.front() + ", which another bundle already gives";
            given = false;
        }
    }

    if (given)
    {
        lilv_world_load_bundle (world, bundle);

        // What the world reads of the LV2 extensions the bundle describes
        // whenever it reads its folders again.
        for (auto* spec = world->specs; spec != nullptr; spec = spec->next)
        {
            if (! sord_node_equals (spec->bundle, bundle->node))
                continue;

            LILV_FOREACH (nodes, i, spec->data_uris)
            {
                const auto* file = lilv_nodes_get (spec->data_uris, i);

                if (lilv_node_is_uri (file) && isFileTheWorldReads (lilv_node_as_uri (file)))
                    given = give (world, file->node, nullptr, error) && given;
            }
        }
    }
    else
    {
        // Nothing of a bundle refused stays in the world's store.
        auto* statements = sord_search (world->model, nullptr, nullptr, nullptr, bundle->node);

        while (! sord_iter_end (statements))
            sord_erase (world->model, statements);

        sord_iter_free (statements);
    }

    lilv_node_free (manifest);
    lilv_node_free (bundle);
    return given;
}

bool loadPluginFiles (LilvWorldImpl* world, const std::string& pluginUri, std::string& error)
{
    error.clear();
    auto* uri = lilv_new_uri (world, pluginUri.c_str());

    if (uri == nullptr)
        return true;

    auto* plugin = const_cast<LilvPlugin*> (lilv_plugins_get_by_uri (world->plugins, uri));
    auto given = true;

    if (plugin != nullptr)
    {
        // Its prototypes first, as the world reads them; then its data.
        std::vector<SordNode*> prototypes;
        auto* found = sord_search (world->model, plugin->plugin_uri->node, world->uris.lv2_prototype, nullptr, nullptr);

        for (; ! sord_iter_end (found); sord_iter_next (found))
            prototypes.push_back (sord_node_copy (sord_iter_get_node (found, SORD_OBJECT)));

        sord_iter_free (found);

        for (auto* prototype : prototypes)
        {
            given = giveFilesNamedBy (world, prototype, error) && given;
            sord_node_free (world->world, prototype);
        }

        LILV_FOREACH (nodes, i, plugin->data_uris)
        {
            const auto* file = lilv_nodes_get (plugin->data_uris, i);

            if (lilv_node_is_uri (file) && isFileTheWorldReads (lilv_node_as_uri (file)))
                given = give (world, file->node, plugin->bundle_uri->node, error) && given;
        }
    }

    lilv_node_free (uri);
    return given;
}
} // namespace Lv2Worlds
