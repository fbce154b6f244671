/*
 * Puts LV2 bundle folders on disk from a table whose rows pair a description and an expected
 * verdict with a function that writes the bundle. A caller walks the table and hands a row's
 * function a folder; the function creates it, puts a manifest.ttl inside and returns false when a
 * step fails. Two helpers serve the rows, one for manifests that are plain text and one that also
 * copies in a prebuilt library. The marking manifest works differently: it extends a bundle that
 * already exists and keeps what its manifest says.
 */
#include "Lv2TestBundles.h"

#include <sys/stat.h>

namespace Lv2TestBundles
{
namespace
{
const char* const prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix dman: <http://lv2plug.in/ns/ext/dynmanifest#> .\n";

// The kind picks the prebuilt library, so "crash" copies dynmanifest-crash.so. It lands under the
// fixed name dynmanifest.so, which the manifest gives relative to the bundle.
bool writeDynamicManifest (const juce::File& bundle, const char* kind)
{
    const auto library = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("misbehaving/lv2-dynmanifest").getChildFile (juce::String ("dynmanifest-") + kind + ".so");
    return bundle.createDirectory() && library.copyFileTo (bundle.getChildFile ("dynmanifest.so"))
           && bundle.getChildFile ("manifest.ttl").replaceWithText (juce::String (prefixes) + "<urn:plexa:test:dynamic> a dman:DynManifest ; lv2:binary <dynmanifest.so> .\n");
}

bool writeManifest (const juce::File& bundle, const juce::String& text)
{
    return bundle.createDirectory() && bundle.getChildFile ("manifest.ttl").replaceWithText (text);
}
} // namespace

const std::vector<Hostile>& hostileBundles()
{
    // Built once, on the first call. The lambdas must capture nothing, since Hostile::write is a
    // plain function pointer.
    static const std::vector<Hostile> bundles{
        {"a dynamic manifest that crashes", false, [] (const juce::File& b)
         { return writeDynamicManifest (b, "crash"); }},
        {"a dynamic manifest that hangs", false, [] (const juce::File& b)
         { return writeDynamicManifest (b, "hang"); }},
        {"a manifest that is a pipe", true, [] (const juce::File& b)
         { return b.createDirectory() && ::mkfifo (b.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8(), 0600) == 0; }},
        {"a manifest that is a link to /dev/zero", true, [] (const juce::File& b)
         { return b.createDirectory() && juce::File ("/dev/zero").createSymbolicLink (b.getChildFile ("manifest.ttl"), false); }},
        {"a manifest of 10 MB", true, [] (const juce::File& b)
         {
             // The filler is a single comment line of 10,485,760 characters, so a parser must get
             // past it to reach the plug-in.
             juce::String text (prefixes);
             text << "# " << juce::String::repeatedString ("x", 10 * 1024 * 1024) << "\n<urn:plexa:test:long> a lv2:Plugin .\n";
             return writeManifest (b, text);
         }},
        {"10,000 plug-ins in one bundle", true, [] (const juce::File& b)
         {
             juce::MemoryOutputStream text;
             text << prefixes;

             for (int i = 0; i < 10000; ++i)
                 text << "<urn:plexa:test:many#" << i << "> a lv2:Plugin ; lv2:binary <none.so> .\n";

             return writeManifest (b, text.toString());
         }},
        {"a manifest nested 50,000 levels deep", true, [] (const juce::File& b)
         {
             juce::MemoryOutputStream text;
             text << prefixes << "<urn:plexa:test:deep> a lv2:Plugin ; <urn:x> ";

             // Both loops need the same count to keep the brackets balanced; two levels would read
             // "[ <urn:x> [ <urn:x> 1 ] ]".
             for (int i = 0; i < 50000; ++i)
                 text << "[ <urn:x> ";

             text << "1";

             for (int i = 0; i < 50000; ++i)
                 text << " ]";

             text << " .\n";
             return writeManifest (b, text.toString());
         }},
        {"a manifest whose prefix grows into 15 GB", true, [] (const juce::File& b)
         {
             juce::MemoryOutputStream text;
             // The file stays near 1 MB, but 150,001 uses of p:a at about 100,000 characters each
             // expand to 15 GB.
             text << prefixes << "@prefix p: <urn:" << juce::String::repeatedString ("x", 100000) << "#> .\n<urn:plexa:test:growing> a lv2:Plugin ; <urn:x> p:a";

             for (int i = 0; i < 150000; ++i)
                 text << " , p:a";

             text << " .\n";
             return writeManifest (b, text.toString());
         }},
        {"a manifest of 60,000 prefixes", false, [] (const juce::File& b)
         {
             juce::MemoryOutputStream text;
             text << prefixes;

             for (int i = 0; i < 60000; ++i)
                 text << "@prefix p" << i << ": <urn:plexa:test:prefix" << i << "#> .\n";

             text << "<urn:plexa:test:prefixes> <urn:x> p0:a";

             // Starts at 1 because p0 is used in the line before, so each prefix is used once.
             for (int i = 1; i < 60000; ++i)
                 text << " , p" << i << ":a";

             text << " .\n";
             return writeManifest (b, text.toString());
         }},
    };

    return bundles;
}

bool addMarkingDynamicManifest (const juce::File& bundle)
{
    const auto library = juce::File (PLEXA_TEST_PLUGIN_DIR).getChildFile ("misbehaving/lv2-dynmanifest/dynmanifest-mark.so");
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    // The old manifest is read before replaceWithText overwrites it, and the newline keeps the new
    // statement off its last line.
    return library.copyFileTo (bundle.getChildFile ("dynmanifest.so"))
           && manifest.replaceWithText (juce::String (prefixes) + manifest.loadFileAsString() + "\n<urn:plexa:test:dynamic> a dman:DynManifest ; lv2:binary <dynmanifest.so> .\n");
}

juce::File dynamicManifestMark (const juce::File& folder)
{
    return folder.getChildFile ("dynamic manifest ran");
}
} // namespace Lv2TestBundles
