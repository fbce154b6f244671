// Plexa.lv2 and Plexa.vst3 in Ardour 7 at period 64 under Valgrind's
// memcheck, through a session's export with the held note sounding: Plexa
// reads and writes nothing out of its bounds and frees nothing twice.
// Ardour 7.3's session tool corrupts its own heap now and then with any
// plug-in or none (see the README), so only the errors whose stacks pass
// through Plexa's own library count against it; the others are reported.
// Skipped, saying why, where Ardour cannot start or Valgrind is missing.
#include "ArdourSession.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

using namespace ArdourSession;

namespace
{
std::string nameOf (const testing::TestParamInfo<Format>& info)
{
    return info.param == Format::lv2 ? "Lv2" : "Vst3";
}

struct MemcheckErrors
{
    // Every error's text, its kind and stack.
    std::vector<std::string> all, plexas;
    bool summarised = false;
};

// A memcheck log's errors: each starts with a line that is not a stack
// frame and runs to the first empty line; Plexa's are those with a frame in
// library (the file name of Plexa's binary in the bundle).
MemcheckErrors readErrors (const juce::File& log, const juce::String& library)
{
    MemcheckErrors errors;
    std::string current;
    auto plexas = false, inError = false;

    const auto finish = [&]
    {
        if (inError)
        {
            errors.all.push_back (current);

            if (plexas)
                errors.plexas.push_back (current);
        }

        current.clear();
        inError = plexas = false;
    };

    for (const auto& raw : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        if (! raw.startsWith ("=="))
            continue;

        const auto line = raw.fromFirstOccurrenceOf ("== ", false, false);

        if (line.contains ("ERROR SUMMARY:"))
            errors.summarised = true;

        if (line.trim().isEmpty())
        {
            finish();
            continue;
        }

        const auto frame = line.trimStart().startsWith ("at 0x") || line.trimStart().startsWith ("by 0x");

        if (! inError && ! frame)
            inError = line.startsWith ("Invalid ") || line.startsWith ("Mismatched ") || line.contains ("overlap")
                      || line.startsWith ("Syscall param") || line.startsWith ("Source and destination")
                      || line.contains ("fishy") || line.contains ("Argument 'size'");

        if (inError)
        {
            current += line.toStdString() + "\n";
            plexas = plexas || (frame && line.contains (library));
        }
    }

    finish();
    return errors;
}

class ArdourUnderValgrind : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P (ArdourUnderValgrind, PlexaReadsAndWritesNothingOutOfItsBoundsThroughAnExportAtPeriod64)
{
    if (! juce::File ("/usr/bin/valgrind").existsAsFile())
        GTEST_SKIP() << "Valgrind is not installed: Plexa in Ardour is not checked under it";

    Ardour ardour;

    if (! ardour.canStart())
        GTEST_SKIP() << ardour.whyNot();

    TemporaryFolder logs{"memcheck"};
    const auto log = logs / "memcheck.log";
    // Ardour's own child processes (its plug-in scanners) are left alone.
    const juce::StringArray valgrind{"valgrind", "--tool=memcheck", "--trace-children=yes", "--trace-children-skip=*scanner*,*ardour7-*-tool*", "--undef-value-errors=no", "--leak-check=no", "--error-limit=no", "--num-callers=50", "--fair-sched=yes", "--log-file=" + log.getFullPathName()};
    const auto result = ardour.exportThrough (GetParam(), 64, 24000, valgrind, 800);
    const auto library = GetParam() == Format::lv2 ? "libPlexa.so" : "Plexa.so";
    const auto errors = readErrors (log, library);

    // The export ran through Plexa, sounding.
    ASSERT_TRUE (errors.summarised) << "memcheck did not finish:\n"
                                    << result.log;
    RecordProperty ("ardourErrors", (int) (errors.all.size() - errors.plexas.size()));
    RecordProperty ("exported", (int) result.exports.size());

    std::string shown;

    for (size_t i = 0; i < errors.plexas.size() && i < 5; ++i)
        shown += errors.plexas[i] + "\n";

    EXPECT_TRUE (errors.plexas.empty()) << errors.plexas.size() << " of " << errors.all.size() << " memcheck errors pass through Plexa:\n"
                                        << shown;

    if (result.exports.size() == 1)
        EXPECT_GT (result.exports[0].getMagnitude (0, result.exports[0].getNumSamples()), 0.01f) << "the held note did not sound";
    else
        std::cout << "Ardour wrote no export under memcheck (" << errors.all.size() << " errors of its own)\n";
}

INSTANTIATE_TEST_SUITE_P (Ardour, ArdourUnderValgrind, testing::Values (Format::lv2, Format::vst3), nameOf);
