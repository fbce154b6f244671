// Plexa.vst3 as a raw VST 3 module: its exports, its factory and class
// records, and its component's buses, read through the plug-in interfaces
// themselves rather than through a host's summary of them.
#include "FourCharCode.h"
#include "ProcessResources.h"
#include "RawVst3Host.h"
#include "Vst3TestSupport.h"

#include "common/TestMessageLoop.h"
#include "common/TestPrograms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

using namespace Steinberg;

namespace
{
// A class id held as four 32-bit words. TUID is a char array, which decays to a pointer and would
// be compared by address in EXPECT_EQ; wrapped in a struct, ids compare by value and print
// readably.
struct ClassIdWords
{
    uint32 words[4];
};

// The two ids share their first, third and fourth words and differ in the second alone, so a
// component taken for a controller shows up only there.
const ClassIdWords componentClassId{{0xABCDEF01, 0x9182FAEB, fourCharCode ("Qorn"), fourCharCode ("Plxa")}};
const ClassIdWords controllerClassId{{0xABCDEF01, 0x1234ABCD, fourCharCode ("Qorn"), fourCharCode ("Plxa")}};

ClassIdWords wordsOf (const TUID cid)
{
    ClassIdWords w{};
    // FUID does the unpacking, so the words come back in the order componentClassIdAsTuid packs
    // them in, whatever byte layout the platform gives a TUID.
    FUID::fromTUID (cid).to4Int (w.words[0], w.words[1], w.words[2], w.words[3]);
    return w;
}

bool operator== (const ClassIdWords& a, const ClassIdWords& b)
{
    return std::equal (std::begin (a.words), std::end (a.words), std::begin (b.words));
}

// EXPECT_EQ prints both ids through this when they differ. It has to stay in the namespace of
// ClassIdWords, where googletest's templates find it by argument-dependent lookup.
std::ostream& operator<< (std::ostream& os, const ClassIdWords& w)
{
    for (auto word : w.words)
        os << std::hex << "0x" << word << ' ';
    return os;
}

using RawModule = RawVst3::Module;
using RawVst3::queryInterface;

// A component instance made through the factory and initialised without a
// host context, as a host does for a quick look.
struct Component
{
    // Nothing is thrown or asserted here: a failed step leaves component or processor null or
    // initialised false, and the test asserts what it needs before going on.
    explicit Component (IPluginFactory& factory)
    {
        TUID cid;
        componentClassIdAsTuid (cid);
        void* object = nullptr;

        // The cast from void* holds because the interface asked for is IComponent itself. The
        // reference the factory hands over belongs to this object until the destructor releases
        // it.
        if (factory.createInstance (cid, Vst::IComponent::iid, &object) == kResultOk)
            component = static_cast<Vst::IComponent*> (object);

        if (component != nullptr)
        {
            initialised = component->initialize (nullptr) == kResultOk;
            processor = queryInterface<Vst::IAudioProcessor> (component);
        }
    }

    // Undoes the constructor in reverse: the extra interface goes first, then the component is
    // terminated while a reference still keeps it alive, and only then released. Code of the
    // module runs here, so a Component must be declared after its module, to be destroyed before
    // it.
    ~Component()
    {
        if (processor != nullptr)
            processor->release();

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Fills the caller's array: a TUID parameter is a pointer to its first byte, so no return
    // value is needed.
    static void componentClassIdAsTuid (TUID cid)
    {
        const auto& w = componentClassId.words;
        FUID (w[0], w[1], w[2], w[3]).toTUID (cid);
    }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    // Kept apart from the null checks, since a component may be created and still refuse to
    // initialise.
    bool initialised = false;
};
} // namespace

TEST (Vst3Module, ExportsTheLinuxEntryPointsOnly)
{
    RawModule module;
    EXPECT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    // Windows hosts call InitDll and ExitDll; a Linux module has
    // ModuleEntry and ModuleExit instead.
    EXPECT_EQ (dlsym (module.handle, "InitDll"), nullptr);
    EXPECT_EQ (dlsym (module.handle, "ExitDll"), nullptr);
    // A lookup through the module's handle also searches the libraries it depends on, so null
    // means that none of them offers the name either.
    EXPECT_EQ (dlsym (module.handle, "createPluginFilter"), nullptr) << "the engine stays inside the module";
}

TEST (Vst3Module, FactoryDeclaresTheMakerAndTwoClassesInOrder)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo factoryInfo{};
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Corvantis");
    EXPECT_STREQ (factoryInfo.url, "https://www.corvantis.com");
    EXPECT_STREQ (factoryInfo.email, "support@corvantis.com");
    EXPECT_EQ (factoryInfo.flags, 16);

    // Fatal on a mismatch, because the loop below asks for records 0 and 1.
    ASSERT_EQ (module.factory->countClasses(), 2);
    // A second reference to the factory, seen through its newer interface and given back at the
    // end of the test.
    auto* factory2 = queryInterface<IPluginFactory2> (module.factory);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        ClassIdWords classId;
        const char* category;
    };

    // The position in this table is the index asked of the factory: the component must be record 0
    // and the controller record 1, so a swapped registration fails on both rows.
    const Expected expected[] = {{componentClassId, "Audio Module Class"},
                                 {controllerClassId, "Component Controller Class"}};

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        // Zeroed first, so that a field the factory leaves unset compares as empty or 0 instead of
        // as whatever was on the stack.
        PClassInfo2 info{};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);

        EXPECT_EQ (wordsOf (info.cid), expected[index].classId);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected[index].category);
        EXPECT_STREQ (info.name, "Plexa");
        EXPECT_EQ (info.classFlags, 2u);
        EXPECT_STREQ (info.subCategories, "Instrument|Synth");
        EXPECT_STREQ (info.vendor, "Corvantis");
        EXPECT_STREQ (info.version, "1.10.2");
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");

        // The plain record carries the same id and names.
        PClassInfo plain{};
        // Asked through the base factory interface, the path of a host that does not know
        // IPluginFactory2.
        ASSERT_EQ (module.factory->getClassInfo (index, &plain), kResultOk);
        EXPECT_EQ (wordsOf (plain.cid), expected[index].classId);
        EXPECT_STREQ (plain.name, "Plexa");
    }

    factory2->release();
}

TEST (Vst3Module, ASecondFactoryCallReturnsTheSameFactory)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr);

    // The call adds a reference even though the object is the same one; the release below balances
    // it and leaves the module's own reference untouched. Were the classes registered again, the
    // count would be 4 instead of 2.
    auto* again = module.getPluginFactory();
    EXPECT_EQ (again, module.factory);
    EXPECT_EQ (again->countClasses(), 2) << "classes are not registered twice";
    again->release();
}

TEST (Vst3Module, ComponentHasOneStereoOutputAndSixteenChannelMidiBuses)
{
    RawModule module;
    ASSERT_NE (module.factory, nullptr);
    Component plexa (*module.factory);
    ASSERT_NE (plexa.component, nullptr);
    ASSERT_TRUE (plexa.initialised);

    struct Expected
    {
        Vst::MediaType type;
        Vst::BusDirection direction;
        const char* name; // null: no bus
        int channels;
    };

    // Every pairing of audio or event with input or output has a row, the absent audio input
    // included. Channels are speakers for an audio bus (2 for stereo) and MIDI channels for an
    // event bus (16).
    const Expected buses[] = {{Vst::kAudio, Vst::kInput, nullptr, 0},
                              {Vst::kAudio, Vst::kOutput, "Main Output", 2},
                              {Vst::kEvent, Vst::kInput, "MIDI Input", 16},
                              {Vst::kEvent, Vst::kOutput, "MIDI Output", 16}};

    for (const auto& expected : buses)
    {
        SCOPED_TRACE (juce::String (expected.type == Vst::kAudio ? "audio " : "event ") + (expected.direction == Vst::kInput ? "input" : "output"));
        auto count = plexa.component->getBusCount (expected.type, expected.direction);

        // Without a bus there is no index 0 to ask about, so the row ends after the count.
        if (expected.name == nullptr)
        {
            EXPECT_EQ (count, 0);
            continue;
        }

        ASSERT_EQ (count, 1);
        Vst::BusInfo info{};
        ASSERT_EQ (plexa.component->getBusInfo (expected.type, expected.direction, 0, info), kResultOk);
        // The SDK stores the name as UTF-16, so it is wrapped as such and compared as text, not as
        // a pointer.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.name)), expected.name);
        EXPECT_EQ (info.channelCount, expected.channels);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Tests the one bit, as other flags may be set beside it.
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
    }

    // Arrangements a host may propose: only a stereo output without inputs.
    ASSERT_NE (plexa.processor, nullptr);
    // Named variables because the call takes pointers to arrangements that are not const.
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo, mono = Vst::SpeakerArr::kMono;
    EXPECT_EQ (plexa.processor->setBusArrangements (nullptr, 0, &stereo, 1), kResultTrue);
    // Any code but kResultTrue counts as a refusal, whichever one the plug-in picks.
    EXPECT_NE (plexa.processor->setBusArrangements (nullptr, 0, &mono, 1), kResultTrue);
}

// A host that loads the module, makes instances and lets everything go, many
// times in one process: nothing of the module's is left behind. Components
// alone, as a host makes them for a quick look, and whole instances whose
// component or controller the host ends first (the engine goes with the
// last of them).
TEST (Vst3Module, LoadsAndUnloadsRepeatedlyLeavingNothingBehind)
{
    // Taken before this test loads the module, since each round unloads it again and should come
    // back to this level.
    const auto baselineThreads = ProcessResources::countThreads();
    const auto baselineFiles = ProcessResources::countOpenFiles();

    enum class Made
    {
        components,
        componentEndedFirst,
        controllerEndedFirst
    };

    // Three ways of four rounds each make twelve loads and unloads, all measured against the same
    // baseline, so even a single thread left by an early round fails the later ones too.
    for (const auto made : {Made::components, Made::componentEndedFirst, Made::controllerEndedFirst})
    {
        for (int round = 0; round < 4; ++round)
        {
            SCOPED_TRACE (made == Made::components ? "components alone" : made == Made::componentEndedFirst ? "instances, component ended first"
                                                                                                            : "instances, controller ended first");
            SCOPED_TRACE (round);
            {
                // The enclosing braces end the module's life before the counts below are taken.
                // Whatever is made from it is declared later and so destroyed first, while its
                // code is still loaded.
                RawModule module;
                ASSERT_NE (module.factory, nullptr);

                if (made == Made::components)
                {
                    Component first (*module.factory), second (*module.factory);
                    ASSERT_TRUE (first.initialised && second.initialised);
                    // Shows that the count does see the module's threads; otherwise the check
                    // after unloading could pass without proving anything.
                    EXPECT_GT (ProcessResources::countThreads(), baselineThreads);
                }
                else
                {
                    // Declared before the instances, which are given it by reference, so that it
                    // outlives them.
                    RawVst3::RunLoop loop;
                    RawVst3::Instance first (*module.factory, loop), second (*module.factory, loop);
                    ASSERT_TRUE (first.isValid() && second.isValid());
                    EXPECT_GT (ProcessResources::countThreads(), baselineThreads);

                    // The flag is true when the controller is to end first, so componentEndedFirst
                    // passes false. No editor was opened on either instance, and null is expected
                    // back.
                    for (auto* instance : {&first, &second})
                        EXPECT_EQ (instance->endKeepingView (made == Made::controllerEndedFirst), nullptr);
                }
            }

            // The module's message thread and the engines' pools stop with its
            // last instance.
            EXPECT_TRUE (runMessageLoopUntil ([&]
                                              { return ProcessResources::countThreads() <= baselineThreads; },
                                              5000))
                << ProcessResources::countThreads() << " threads, " << baselineThreads << " before:\n"
                << describeThreads (getpid());
            // Counted after the wait for the threads, so a descriptor that a stopping thread
            // closes is not taken for one left open.
            EXPECT_LE (ProcessResources::countOpenFiles(), baselineFiles);
        }
    }
}
