// The AAX module's stand-in, loaded by a mock description host that drives
// its exports the way an AAX host registers a plug-in and records what the
// module declares.
#include "AaxMockHost.h"
#include "FourCharCode.h"
#include "ProcessResources.h"

#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace AaxMock;

namespace
{
constexpr auto stereo = Aax::makeStemFormat (2, 2);
constexpr auto mono = Aax::makeStemFormat (1, 1);
// The first argument is the position in the list of formats, the second the channel count:
// position 7 has six channels.
constexpr auto fivePointOne = Aax::makeStemFormat (7, 6);

// Every stem format a host can know: positions 1 to 17 with their channels.
std::vector<Aax::StemFormat> everyStemFormat()
{
    // Indexed by position; entry 0 is a filler so that position 1 reads channels[1]. Position 7
    // gives 6, which matches fivePointOne. A longer list needs the loop bound below raised with
    // it.
    const std::uint32_t channels[] = {0, 1, 2, 3, 4, 4, 5, 6, 6, 7, 7, 8, 7, 8, 9, 10, 4, 9};
    std::vector<Aax::StemFormat> formats;

    for (std::uint32_t position = 1; position < 18; ++position)
        formats.push_back (Aax::makeStemFormat (position, channels[position]));

    return formats;
}

// Starts the module, registers through it and shuts it down, as a host does.
Aax::Result registerWith (Module& module, Host& host)
{
    // These checks are EXPECT rather than ASSERT, so shutdown still runs after a failed
    // registration and the next case starts from a stopped module.
    EXPECT_EQ (module.startup (&host), Aax::success);
    void* definition = nullptr;
    const auto result = module.registerPlugin (&host, &definition);
    // The definition pointer and the result must agree: set on success, null on any other result.
    EXPECT_EQ (definition != nullptr, result == Aax::success);
    EXPECT_EQ (module.shutdown (&host), Aax::success);
    return result;
}
} // namespace

TEST (AaxRegistration, AHostWithEveryStemFormatGetsOneStereoInstrumentComponent)
{
    // Declared before the host, so it is destroyed after it: the function pointers recorded in the
    // host refer to code that is still loaded.
    Module module;
    Host host ({true, true, everyStemFormat()});
    ASSERT_EQ (registerWith (module, host), Aax::success);

    // ASSERT stops the test here, because the lines below index into the list.
    ASSERT_EQ (host.registered.size(), 1u);
    EXPECT_EQ (host.registered[0].first, "com.corvantis.Plexa");
    EXPECT_EQ (host.manufacturerName, "Corvantis");
    // The same name is expected twice, as two separate addPackageName calls in this order.
    EXPECT_EQ (host.packageNames, (std::vector<std::string>{"Plexa", "Plexa"}));
    EXPECT_EQ (host.packageVersion, 67841u);

    auto& effect = *host.registered[0].second;
    EXPECT_EQ (effect.names, std::vector<std::string>{"Plexa"}) << "the inserted name and the processor's own are one";
    EXPECT_EQ (effect.categories, std::vector<std::uint32_t>{2048});
    EXPECT_EQ (effect.procs.count (Aax::ProcId::guiFactory), 1u);
    EXPECT_EQ (effect.procs.count (Aax::ProcId::effectParametersFactory), 1u);

    ASSERT_EQ (effect.components.size(), 1u);
    auto& component = *effect.components[0];
    // Tests that the three fields were declared, not their values: a field numbered 0 passes too.
    EXPECT_TRUE (component.audioIn && component.audioOut && component.bufferLength);
    EXPECT_EQ (component.dataInPorts.size(), 1u) << "bypass";
    // The size check above does not stop the test, so at() is used: with no port it throws instead
    // of reading past the end.
    EXPECT_EQ (component.dataInPorts.at (0).second, 4u);
    ASSERT_EQ (component.midiNodes.size(), 2u);
    EXPECT_EQ (component.midiNodes[0].type, Aax::MidiNodeType::localInput);
    EXPECT_EQ (component.midiNodes[0].name, "Plexa");
    EXPECT_EQ (component.midiNodes[0].channelMask, 0xffffu);
    EXPECT_EQ (component.midiNodes[1].type, Aax::MidiNodeType::localOutput);
    EXPECT_EQ (component.midiNodes[1].name, "Plexa Out");
    EXPECT_EQ (component.midiNodes[1].channelMask, 0xffffu);
    // Two nodes sharing a field would collide in the component's context, so their numbers must
    // differ.
    EXPECT_NE (component.midiNodes[0].field, component.midiNodes[1].field);
    ASSERT_NE (component.processProc, nullptr);
    ASSERT_NE (component.processProperties, nullptr);

    // The complete set: comparing whole maps also fails on a property that is not listed here.
    const std::map<Aax::Property, std::int64_t> expected{
        {Aax::Property::manufacturerId, fourCharCode ("Qorn")},
        {Aax::Property::productId, fourCharCode ("Plxa")},
        {Aax::Property::canBypass, 1},
        {Aax::Property::inputStemFormat, stereo},
        {Aax::Property::outputStemFormat, stereo},
        {Aax::Property::pluginIdNative, fourCharCode ("jcac")},
        {Aax::Property::pluginIdAudioSuite, fourCharCode ("jyac")},
        {Aax::Property::supportsMultiMono, 1},
    };

    EXPECT_EQ (component.processProperties->values, expected);

    // The comparison above cannot show a repeated property, since the later value overwrites the
    // earlier one, so the number of calls is checked separately.
    for (const auto& [id, count] : component.processProperties->counts)
        EXPECT_EQ (count, 1) << "property " << (int) id << " set once";
}

// Only stem formats the host supports are registered; a host without a list
// is taken to support mono and stereo.
TEST (AaxRegistration, ComponentsFollowTheHostsStemFormats)
{
    struct Case
    {
        const char* host;
        HostOptions options;
        size_t components;
    };

    // The component count is 1 where stereo is in the list or no list can be had, and 0 where a
    // list exists without stereo. An empty list therefore differs from no list.
    const Case cases[] = {
        {"every format", {true, true, everyStemFormat()}, 1},
        {"stereo only", {true, true, std::vector<Aax::StemFormat>{stereo}}, 1},
        {"no stereo", {true, true, std::vector<Aax::StemFormat>{mono, fivePointOne}}, 0},
        {"empty list", {true, true, std::vector<Aax::StemFormat>{}}, 0},
        {"no list", {true, true, std::nullopt}, 1},
        {"no description host", {true, false, std::nullopt}, 1},
    };

    // One module serves all the cases, so each must leave it ready for the next startup; the host
    // is new each time, so records do not mix.
    Module module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        Host host (c.options);
        ASSERT_EQ (registerWith (module, host), Aax::success);
        // The effect itself is expected even when no stem format fits: registration then succeeds
        // with an effect that has no components.
        ASSERT_EQ (host.registered.size(), 1u);

        auto& components = host.registered[0].second->components;
        ASSERT_EQ (components.size(), c.components);

        // Checks which format was chosen, not just how many; with 0 components there is nothing to
        // look at.
        for (auto* component : components)
            EXPECT_EQ (component->processProperties->values.at (Aax::Property::outputStemFormat), stereo);
    }
}

TEST (AaxRegistration, FailuresReachTheHostAsResultCodes)
{
    struct Case
    {
        const char* what;
        HostOptions options;
        Aax::Result result;
    };

    // The options are given in member order and those left out keep their defaults: {false}
    // withholds the collection alone, and the last case sets throwsOnAddEffect. An exception from
    // the host must come back as errorUnexpected.
    const Case cases[] = {
        {"no descriptor", {true, true, everyStemFormat(), false}, Aax::errorNullObject},
        {"no collection", {false}, Aax::errorNullObject},
        {"host throws", {true, true, everyStemFormat(), true, true}, Aax::errorUnexpected},
    };

    Module module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Host host (c.options);
        EXPECT_EQ (registerWith (module, host), c.result);
        // A failed registration must leave no effect behind in the host.
        EXPECT_TRUE (host.registered.empty());
    }

    // Starts as a non-null address, so the null seen afterwards proves that the module cleared it.
    void* definition = &module;
    EXPECT_EQ (module.registerPlugin (nullptr, &definition), Aax::errorNullObject);
    EXPECT_EQ (definition, nullptr);
    EXPECT_EQ (module.startup (nullptr), Aax::errorNullObject);
}

TEST (AaxRegistration, TheOtherExportsAnswerWithTheirFixedResults)
{
    Module module;
    Host host ({});

    // Preset to something other than null for each call, so a call that leaves the output
    // untouched is caught.
    void* out = &module;
    EXPECT_EQ (module.registerComponent (&host, 0, &out), Aax::success);
    EXPECT_EQ (out, nullptr);

    out = &module;
    EXPECT_EQ (module.getClassFactory (&host, nullptr, nullptr, &out), -20009);
    EXPECT_EQ (out, nullptr);

    std::uint64_t version = 0;
    EXPECT_EQ (module.getSdkVersion (&version), Aax::success);
    EXPECT_EQ (version, Aax::descriptionLayerVersion);
    EXPECT_EQ (module.getSdkVersion (nullptr), Aax::errorNullObject);

    // The module may go once the host has shut it down, not before.
    EXPECT_EQ (module.canUnloadNow (&host), Aax::success);
    // Follows the life cycle: a started module must refuse to unload, and the matching shutdown
    // must lift the refusal.
    EXPECT_EQ (module.startup (&host), Aax::success);
    EXPECT_NE (module.canUnloadNow (&host), Aax::success);
    EXPECT_EQ (module.shutdown (&host), Aax::success);
    EXPECT_EQ (module.canUnloadNow (&host), Aax::success);
}

// Each registration makes and deletes one engine; loading, registering and
// unloading many times in one process leaves no thread behind.
TEST (AaxRegistration, RegistersRepeatedlyLeavingNothingBehind)
{
    // Taken before the first load, so threads from loading the module count as left behind too.
    const auto baselineThreads = ProcessResources::countThreads();

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        {
            // The inner scope destroys the host and unloads the module before the threads are
            // counted. A failed ASSERT leaves the whole test.
            Module module;
            Host host ({true, true, everyStemFormat()});
            ASSERT_EQ (registerWith (module, host), Aax::success);
            EXPECT_EQ (host.registered.at (0).second->components.size(), 1u);
            EXPECT_EQ (module.canUnloadNow (&host), Aax::success);
        }

        // Threads may take a moment to end, so the count is polled instead of read once. Fewer
        // threads than at the start also pass, since unrelated ones may have ended.
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return ProcessResources::countThreads() <= baselineThreads; },
                                          5000))
            << ProcessResources::countThreads() << " threads, " << baselineThreads << " before:\n"
            << describeThreads (getpid());
    }
}
