// Every input that ever made a reader crash, hang or trip a sanitizer, kept
// below fuzz/corpus/<reader>/, is replayed here through the same entry the
// fuzzer drives: in the normal build, on every run.
#include "fuzz/FuzzTargets.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
std::vector<FuzzTargets::Entry> allReaders()
{
    auto readers = FuzzTargets::fileReaders();

    for (const auto& more : {FuzzTargets::hostingReaders(), FuzzTargets::instrumentReaders(), FuzzTargets::engineReaders()})
        readers.insert (readers.end(), more.begin(), more.end());

    return readers;
}

juce::File corpusFolder() { return juce::File (PLEXA_FUZZ_CORPUS_DIR); }
} // namespace

TEST (FuzzCorpus, EveryFolderBelongsToAReader)
{
    const auto readers = allReaders();

    for (const auto& folder : corpusFolder().findChildFiles (juce::File::findDirectories, false))
    {
        const auto found = std::any_of (readers.begin(), readers.end(), [&] (const auto& r)
                                        { return folder.getFileName() == r.name; });
        EXPECT_TRUE (found) << folder.getFileName() << " names no reader";
    }
}

TEST (FuzzCorpus, EveryInputThatEverFailedIsReadAgain)
{
    for (const auto& reader : allReaders())
    {
        SCOPED_TRACE (reader.name);
        auto inputs = corpusFolder().getChildFile (reader.name).findChildFiles (juce::File::findFiles, false);
        inputs.sort();

        EXPECT_FALSE (inputs.isEmpty()) << "no input kept for " << reader.name;

        for (const auto& input : inputs)
        {
            SCOPED_TRACE (input.getFileName());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (input.loadFileAsData (bytes));
            reader.target (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        }
    }
}
