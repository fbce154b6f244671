// What reading outside files costs (goal: at most 1 s per MB in the Release
// build): the checked XML reader on texts of 4 MB in the shapes that cost
// most per byte, and a content package of many small entries installed.
#include "common/TestFolders.h"
#include "core/OutsideXml.h"
#include "core/PatchLimits.h"
#include "presets/ContentPackage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr size_t textSize = 4 * 1024 * 1024;

std::string repeated (const std::string& head, const std::string& piece, const std::string& tail)
{
    std::string text = head;

    while (text.size() + piece.size() + tail.size() < textSize)
        text += piece;

    return text + tail;
}

// Elements of one attribute whose names cycle through numberOfNames names.
std::string named (int numberOfNames)
{
    std::string text = "<r>";

    for (int i = 0; text.size() < textSize; ++i)
        text += "<e n" + std::to_string (i % numberOfNames) + "=\"\"/>";

    return text + "</r>";
}

std::string textOfShape (int shape)
{
    switch (shape)
    {
        case 0:
            return named (PatchLimits::maxXmlNames - 2);
        case 1:
            return named (1 << 30); // refused at the limit of names
        case 2:
            return repeated ("<r>", "<a/>", "</r>");
        case 3:
            return repeated ("<r>", "<a x=\"1\" y=\"\" z=\"22\"/>", "</r>");
        case 4:
            return repeated ("<r>", "x<a/>", "</r>");
        case 5:
            return repeated ("<r v=\"", "abcdefgh", "\"/>");
        default:
            break;
    }

    std::string deep;
    for (int i = 0; i < PatchLimits::maxXmlDepth - 1; ++i)
        deep += "<a x=\"1\">";
    for (int i = 0; i < PatchLimits::maxXmlDepth - 1; ++i)
        deep += "</a>";
    return repeated ("<r>", deep, "</r>");
}

void bmCheckedXmlReader (benchmark::State& state)
{
    const auto text = textOfShape ((int) state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (OutsideXml::parse (text.data(), text.size(), "the text"));

    state.counters["secondsPerMB"] = benchmark::Counter ((double) state.iterations() * (double) text.size() / (1024.0 * 1024.0),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Shapes: the limit's names again and again, every name different, empty
// elements, elements of three attributes, text between elements, one long
// attribute value, nesting to the depth limit again and again.
BENCHMARK (bmCheckedXmlReader)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);

void bmInstallManySmallEntries (benchmark::State& state)
{
    TemporaryFolder root{"plexa-bench-install"};
    const auto numEntries = (int) state.range (0);
    juce::ZipFile::Builder builder;

    for (int i = 0; i < numEntries; ++i)
        builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("sample", 6), true), 0, "Samples/Set " + juce::String (i / 500) + "/s" + juce::String (i) + ".wav", juce::Time());

    const auto packageFile = root / "many.vesk";
    {
        juce::FileOutputStream out (packageFile);
        builder.writeToStream (out, nullptr);
    }

    ContentPackage package (packageFile);
    int run = 0;

    for (auto _ : state)
    {
        juce::String error;
        package.install (root / ("data" + juce::String (run++)), root.getFile(), {}, error);
    }
}
BENCHMARK (bmInstallManySmallEntries)->Arg (8000)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace
