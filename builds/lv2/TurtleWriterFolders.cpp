// The LV2 build runs a helper (PlexaLv2TurtleHelper) on the built
// library to write the bundle's Turtle files, and the helper makes one
// instance of the plug-in to read its parameters. Plexa's engine reads and
// writes its settings and data folders when it is made; for that run they
// are temporary folders of the helper's own, made before its main and
// removed when it ends, so a build never touches the builder's folders.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace
{
struct TemporaryFolders
{
    TemporaryFolders()
    {
        char pattern[] = "/tmp/plexa-lv2-turtle-XXXXXX";

        if (mkdtemp (pattern) == nullptr)
            return;

        root = pattern;

        for (auto* variable : {"PLEXA_SETTINGS_DIR", "PLEXA_DATA_DIR"})
        {
            const auto folder = root + "/" + variable;
            std::filesystem::create_directories (folder);
            setenv (variable, folder.c_str(), 1);
        }
    }

    ~TemporaryFolders()
    {
        std::error_code ignored;

        if (! root.empty())
            std::filesystem::remove_all (root, ignored);
    }

    std::string root;
};

const TemporaryFolders folders;
} // namespace
