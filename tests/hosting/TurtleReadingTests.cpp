// What reading outside Turtle costs: for text of every shape it grows with
// the text alone. A shape whose cost grew faster (prefixes looked up one by
// one, a prefix copied into every use) took minutes on a few megabytes.
// Compared as ratios of the processor time of the reading thread, never as
// absolute times: sixteen times the text must cost about sixteen times as
// much.
#include "hosting/Lv2StateCheck.h"
#include "hosting/TurtleReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <time.h>

namespace
{
const Turtle::Limits stateLimits{Lv2StateCheck::maxBytes, Lv2StateCheck::maxDepth, Lv2StateCheck::maxTerms, Lv2StateCheck::maxExpandedBytes};

// Text of about the size given, of one shape, that reads within the limits.
struct Shape
{
    const char* what;
    std::function<std::string (std::size_t bytes)> make;
};

std::string repeatedUntil (std::size_t bytes, const std::string& head, const std::function<std::string (std::size_t)>& piece, const std::string& tail)
{
    std::string text = head;

    for (std::size_t i = 0; text.size() + tail.size() < bytes; ++i)
        text += piece (i);

    return text + tail;
}

const Shape shapes[] = {
    {"plain statements", [] (std::size_t bytes)
     { return repeatedUntil (
           bytes, "", [] (std::size_t i)
           { return "<urn:s> <urn:p#" + std::to_string (i) + "> \"a value\" .\n"; },
           ""); }},
    {"a prefix for every statement", [] (std::size_t bytes)
     { return repeatedUntil (
           bytes, "", [] (std::size_t i)
           { const auto n = std::to_string (i); return "@prefix p" + n + ": <urn:p" + n + "#> .\n<urn:s> p" + n + ":x 1 .\n"; },
           ""); }},
    {"one long literal", [] (std::size_t bytes)
     { return "<urn:s> <urn:p> \"" + std::string (bytes - 20, 'x') + "\" ."; }},
    {"blank nodes nested as deep as allowed", [] (std::size_t bytes)
     {
         std::string nested;

         for (int level = 0; level < Lv2StateCheck::maxDepth; ++level)
             nested = "[ <urn:a-longer-property> " + (nested.empty() ? std::string ("1") : nested) + " ]";

         return repeatedUntil (
             bytes, "", [&] (std::size_t)
             { return "<urn:s> <urn:p> " + nested + " .\n"; },
             "");
     }},
    {"a long prefix used again and again", [] (std::size_t bytes)
     {
         // Each use grows by the prefix: as much as the limit on expanded
         // text allows for a text of the largest size.
         const auto prefix = "urn:" + std::string (30, 'x') + "#";
         return repeatedUntil (
             bytes, "@prefix p: <" + prefix + "> .\n<urn:s> <urn:p> p:a", [] (std::size_t)
             { return " , p:a"; },
             " .");
     }},
    {"a long list", [] (std::size_t bytes)
     { return repeatedUntil (
           bytes, "<urn:s> <urn:p> (", [] (std::size_t)
           { return " 123.456789"; },
           " ) ."); }},
    {"relative IRIs against a base", [] (std::size_t bytes)
     { return repeatedUntil (
           bytes, "@base <http://example.org/a/b/c/d/e> .\n", [] (std::size_t i)
           { return "<#s" + std::to_string (i) + "> <../p> <x/y> .\n"; },
           ""); }},
};

double threadSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// The least processor time of this thread over a few readings, in seconds.
double costOf (const std::string& text)
{
    double least = 1e9;

    for (int i = 0; i < 5; ++i)
    {
        std::string error;
        const auto start = threadSeconds();
        const auto document = Turtle::read (text, stateLimits, {}, error);
        least = std::min (least, threadSeconds() - start);
        EXPECT_TRUE (document.has_value()) << error;
    }

    return least;
}
} // namespace

TEST (TurtleReading, EveryShapeOfTextCostsInProportionToItsSize)
{
    const std::size_t small = 62500, large = 1000000;
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE (shape.what);
        const auto smallText = shape.make (small), largeText = shape.make (large);
        const auto smallCost = costOf (smallText), largeCost = costOf (largeText);

        // Sixteen times the text: about sixteen times the cost (a cost that
        // grows with the square would be 256; the slack is for the caches a
        // larger reading outgrows, on a machine other processes load); a
        // floor keeps a reading too quick to measure from counting.
        EXPECT_LT (largeCost, 64 * std::max (smallCost, 0.002)) << smallCost << " s for " << smallText.size() << " bytes, " << largeCost << " s for " << largeText.size();
    }
}

// A prefix that would grow past the limit once expanded in every use is
// refused as the growth passes it, whatever the number of uses after.
TEST (TurtleReading, APrefixCannotGrowPastTheLimitOnExpandedText)
{
    const auto text = "@prefix p: <urn:" + std::string (100000, 'x') + "#> .\n<urn:s> <urn:p> p:a" + []
    {
        std::string uses;

        for (int i = 0; i < 300000; ++i)
            uses += " , p:a";

        return uses;
    }() + " .";

    std::string error;
    EXPECT_FALSE (Turtle::read (text, {4000000, 16, 2000000, 16000000}, {}, error).has_value());
    EXPECT_EQ (error, "its IRIs and literals, prefixes expanded, are longer than 16000000 bytes");
}
