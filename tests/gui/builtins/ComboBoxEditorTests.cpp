// The ComboBox editor driven as a person drives it: plug-ins added from the
// panel's menu, connections drawn from pin to pin, boxes moved, node menus
// and node windows, graph files, the bus-layout dialog; the graph and what
// it renders are checked afterwards.
#include "EditorTestSupport.h"
#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/framework/SampleDelay.h"
#include "common/TestMessageLoop.h"
#include "common/TestPlugins.h"
#include "gui/TestEditorResources.h"
#include "gui/builtins/BuiltinEditors.h"
#include "gui/builtins/MyGenericEditor.h"
#include "gui/builtins/combobox/ComboBoxEditor.h"
#include "gui/builtins/combobox/IOConfigurationWindow.h"
#include "gui/toolkit/ToolkitTestSupport.h"
#include "hosting/PluginFormats.h"
#include "hosting/PluginManager.h"
#include "hosting/PluginStateCheck.h"
#include "platform/ScriptedUiServices.h"

#include <gtest/gtest.h>

namespace
{
using Connection = juce::AudioProcessorGraph::Connection;
using NodeID = juce::AudioProcessorGraph::NodeID;
// JUCE's channel index for MIDI connections. The box test passes it to getPinPos to ask for a
// box's MIDI pin, where an audio pin would be named by its channel number.
constexpr int midi = juce::AudioProcessorGraph::midiChannelIndex;
constexpr auto left = juce::ModifierKeys::leftButtonModifier;
constexpr auto right = juce::ModifierKeys::rightButtonModifier;

// A plug-in with the buses and MIDI flags a case asks for. It can add and
// remove buses and takes mono, stereo or no channels on each.
class BusPlugin final : public StubOf<juce::AudioPluginInstance>
{
public:
    using Buses = BusesProperties;

    // The named number of stereo input buses and of output buses.
    static Buses stereoBuses (int inputBuses, int outputBuses, int outputChannels = 2)
    {
        // Starts with no bus in either direction, so a count of 0 leaves that side without pins.
        // The "Outputs" plug-in of the dialog test is built that way, with stereoBuses (0, 1).
        Buses buses;

        // Bus names count from 1, while the pins' busIndex counts from 0: the second input bus is
        // "Input 2" and its pins carry index 1. The tooltips checked later are built on these
        // names.
        for (int i = 0; i < inputBuses; ++i)
            buses.addBus (true, "Input " + juce::String (i + 1), juce::AudioChannelSet::stereo());

        // Only the outputs can be other than stereo. With outputChannels at 8 the one output bus
        // carries eight channels, which gives the "Eight" case its row of output pins.
        for (int i = 0; i < outputBuses; ++i)
            buses.addBus (false, "Output " + juce::String (i + 1), juce::AudioChannelSet::canonicalChannelSet (outputChannels));

        return buses;
    }

    // Unless growable is passed as true, the plug-in refuses to add or remove buses. The two MIDI
    // flags decide whether its box gets a MIDI pin among the inputs and among the outputs.
    BusPlugin (const juce::String& pluginName, const BusesProperties& buses, bool midiIn, bool midiOut, bool growable = false)
        : StubOf (buses)
        , name (pluginName)
        , midiInput (midiIn)
        , midiOutput (midiOut)
        , canGrow (growable)
    {
    }

    const juce::String getName() const override { return name; }
    // The rate doubles as a record of the plug-in's condition: it is set here and put back to 0.0
    // by releaseResources, so a test can read from it whether the plug-in is prepared at the
    // moment and at which rate.
    void prepareToPlay (double sampleRate, int) override { preparedRate = sampleRate; }
    void releaseResources() override { preparedRate = 0.0; }
    bool acceptsMidi() const override { return midiInput; }
    bool producesMidi() const override { return midiOutput; }
    // Five characters without a closing zero, enough for the plug-in to have a state that is not
    // empty.
    void getStateInformation (juce::MemoryBlock& data) override { data.append ("state", 5); }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        // The format name must equal the name in the record made by makeTestFormatRecord. A node
        // whose format has no record opens no window, so the tests that open windows on a
        // BusPlugin depend on the two agreeing.
        d.name = name;
        d.pluginFormatName = "Test";
    }

    bool canAddBus (bool) const override { return canGrow; }
    bool canRemoveBus (bool) const override { return canGrow; }
    // Sets of size 0 pass, which is what lets the dialog disable a bus; a set of three or more
    // channels on one bus makes the whole layout unsupported.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        for (const auto* sets : {&layout.inputBuses, &layout.outputBuses})
            for (const auto& set : *sets)
                if (set.size() > 2)
                    return false;

        return true;
    }

    // A plug-in that cannot grow refuses both directions. When a bus is removed the properties are
    // left as they came, since only a new bus needs a name and a layout.
    bool canApplyBusCountChange (bool isInput, bool isAdding, BusProperties& properties) override
    {
        if (! canGrow)
            return false;

        if (isAdding)
        {
            // getBusCount still gives the count before the change, so a plug-in with one input bus
            // names the new one "In 2". The constructor's buses are called "Input 1" and so on,
            // which lets the dialog test tell an added bus from an original one.
            properties.busName = (isInput ? "In " : "Out ") + juce::String (getBusCount (isInput) + 1);
            // A new bus starts as active stereo, so one press of "+" takes the plug-in from two
            // input channels to four.
            properties.defaultLayout = juce::AudioChannelSet::stereo();
            properties.isActivatedByDefault = true;
        }

        return true;
    }

    const juce::String name;
    const bool midiInput, midiOutput, canGrow;
    double preparedRate = 0.0;
};

// Forwards to the class's own function so that the tables of cases can build buses without naming
// the class.
BusPlugin::Buses stereoBuses (int inputBuses, int outputBuses, int outputChannels = 2)
{
    return BusPlugin::stereoBuses (inputBuses, outputBuses, outputChannels);
}

// The made-up format of BusPlugin, known to the program as a format of its
// own is: its states go through as they are.
PluginFormats::Record makeTestFormatRecord()
{
    PluginFormats::Record record;
    record.name = "Test";
    record.checkState = PluginStateCheck::passOwnState;
    return record;
}

// Gives each test a ComboBox with scripted alerts, menus, file choosers and clipboard, and helpers
// that speak of boxes by display name. The order of the members matters: each is built from those
// above it, and destruction runs backwards, so the editor and the ComboBox go while the services,
// the plug-in manager and the resources are still there.
class ComboBoxEditorTest : public ::testing::Test
{
protected:
    // Declared before testFormat, which registers it for the life of the test.
    const PluginFormats::Record testFormatRecord = makeTestFormatRecord();
    const PluginFormats::ScopedRecord testFormat{testFormatRecord};
    // Tests put answers into menuAnswers and fileAnswers before the action that asks for them, and
    // read afterwards what was shown, which menus appeared and what the clipboard holds.
    ScriptedUiServices ui;
    UiServices::ScopedInstall installUi{ui};
    juce::SharedResourcePointer<UserSettings> managerSettings;
    // The manager is obtained through the settings object, so managerSettings has to be
    // constructed first.
    const std::shared_ptr<PluginManager> pluginManager = PluginManager::shareFor (*managerSettings);
    // The built-ins the graph's menu lists and makes, as a program's root
    // hands them to the manager.
    InternalPluginFormat builtInFormat{catalogueWithEditors()};
    PluginManager::ScopedBuiltIns builtIns{*pluginManager, builtInFormat};
    // Only a name in the temporary folder at this point: JUCE does not create the file, so finding
    // it on disk after a save shows that the save wrote it.
    juce::TemporaryFile graphFile{".filtergraph"};

    juce::SharedResourcePointer<UserSettings> settings;
    // What the editor is shown in, as a plug-in window shows a built-in's
    // editor: a window of its own that carries its root's resources.
    TestEditorResources resources;
    std::unique_ptr<TestResourcesHost> host;
    std::unique_ptr<ComboBoxProcessor> comboBox;
    std::unique_ptr<ComboBoxEditor> editor;

    // A ComboBox whose alerts and menus land in the test's services, as an
    // engine's root hands its own down.
    void makeComboBox()
    {
        // Replaces the ComboBox held so far. An open editor belongs to the old one, so closeEditor
        // has to come first, as in the graph file test.
        comboBox = catalogueWithEditors().create<ComboBoxProcessor>();
        comboBox->setServices (*settings, ui);
    }
    std::unique_ptr<MouseDriver> mouse;

    void SetUp() override
    {
        // Lets messages posted while the ComboBox was made arrive before the test body starts.
        makeComboBox();
        pumpMessages();
    }

    void TearDown() override
    {
        // The editor goes before its processor, the order JUCE demands. The last pump delivers
        // what the teardown itself posted while the fixture's services are still installed.
        closeEditor();
        comboBox.reset();
        graphFile.getFile().deleteFile();
        pumpMessages();
    }

    // Creates the editor, shows it in a host that carries the test's resources and sets up a mouse
    // on that host. The helpers panel, pinPoint and boxCentre read the editor without a null
    // check, so this has to run before they are used.
    ComboBoxEditor& openEditor()
    {
        EXPECT_TRUE (comboBox->hasEditor());
        // createEditorIfNeeded hands the editor to its caller, so the fixture owns it from here
        // and has to see to its end in closeEditor.
        editor.reset (dynamic_cast<ComboBoxEditor*> (comboBox->createEditorIfNeeded()));
        host = std::make_unique<TestResourcesHost> (resources);
        host->show (*editor);
        mouse = std::make_unique<MouseDriver> (*host);
        pumpMessages();
        return *editor;
    }

    void closeEditor()
    {
        // The mouse was made from the host and is dropped first. The editor is then taken out of
        // the host before it is destroyed, and the host itself goes last.
        mouse.reset();

        if (host != nullptr && editor != nullptr)
            host->removeChildComponent (editor.get());

        closeEditorWindow (*comboBox, editor, mouse);
        host.reset();
    }

    PluginGraph& graph() const { return comboBox->getPluginGraph(); }
    GraphEditorPanel& panel() const { return *editor->getGraphPanel(); }

    // Null either when the graph has no node of that name or when the panel has no box for the
    // node yet. addByMenu polls for it, so a result means that both the graph and the panel have
    // caught up.
    GraphEditorPanel::PluginComponent* box (const juce::String& displayName) const
    {
        if (auto node = graph().findNodeByDisplayName (displayName))
            return panel().findNodeComponent (node->nodeID);

        return nullptr;
    }

    // An unknown name is recorded as a failure and gives an invalid NodeID, so the test goes on
    // without following a null pointer.
    NodeID idOf (const juce::String& displayName) const
    {
        auto node = graph().findNodeByDisplayName (displayName);
        EXPECT_NE (node, nullptr) << displayName;
        return node != nullptr ? node->nodeID : NodeID();
    }

    // The centre of a box's pin in the editor's coordinates.
    juce::Point<int> pinPoint (const juce::String& displayName, int channel, bool isInput) const
    {
        // getPinPos answers in panel coordinates, which are converted here because the mouse
        // helpers work with the editor's. A missing box is a recorded failure and yields the point
        // (0, 0).
        auto* b = box (displayName);
        EXPECT_NE (b, nullptr) << displayName;
        return b != nullptr ? editor->getLocalPoint (&panel(), b->getPinPos (channel, isInput).toInt()) : juce::Point<int>();
    }

    juce::Point<int> boxCentre (const juce::String& displayName) const
    {
        auto* b = box (displayName);
        EXPECT_NE (b, nullptr) << displayName;
        return b != nullptr ? editor->getLocalPoint (&panel(), b->getBounds().getCentre()) : juce::Point<int>();
    }

    // A person draws a connection: presses on one pin, drags over the
    // panel and lets go on the other.
    void drawConnection (juce::Point<int> from, juce::Point<int> to)
    {
        // The moves stop at one third and two thirds of the way and then on the target. From (100,
        // 100) to (130, 160) they are (110, 120), (120, 140) and (130, 160). The last drag and the
        // release share a point, so the loose end has already met the pin when the button goes up.
        mouse->press (from);
        mouse->drag (from + (to - from) / 3);
        mouse->drag (from + (to - from) * 2 / 3);
        mouse->drag (to);
        mouse->release (to);
        pumpMessages();
    }

    // A menu ID is the base plus the type's place in allTypes, so it holds only while that list
    // stays the same and is best looked up just before use. The first type of that name wins. An
    // unknown name fails the test and gives 0, the value JUCE uses for a menu that was dismissed.
    int menuIdOf (const juce::String& name) const
    {
        auto& types = pluginManager->allTypes;

        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).name == name)
                return PluginManager::menuIdBase + i;

        ADD_FAILURE() << name << " is not known";
        return 0;
    }

    // A right click on empty panel space, the menu answered with a plug-in;
    // waits for its node.
    void addByMenu (const juce::String& pluginName, juce::Point<int> where, const juce::String& expectedDisplayName)
    {
        // The answer has to be queued before the click, because the click is what brings up the
        // menu that takes it.
        ui.menuAnswers = {menuIdOf (pluginName)};
        mouse->click (where, right);
        // The plug-in may be made after the click has returned, so the message loop runs until the
        // box appears, for ten seconds at most. A timeout is recorded but does not end the calling
        // test.
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return box (expectedDisplayName) != nullptr; },
                                          10000))
            << pluginName;
    }

    // Hands the graph a finished plug-in through the callback used for created plug-ins, bypassing
    // menu and format. The position is a fraction of the panel, so {0.5, 0.5} is its centre. The
    // returned pointer is counted: it keeps the node, and the plug-in inside it, alive even after
    // the graph has dropped the node.
    juce::AudioProcessorGraph::Node::Ptr addNode (std::unique_ptr<juce::AudioPluginInstance> plugin, juce::Point<double> position)
    {
        auto node = graph().addPluginCallback (std::move (plugin), {}, position);
        pumpMessages();
        return node;
    }
};

// The ZamEQ2 VST3 of Debian's zam-plugins, known to the plug-in manager.
juce::PluginDescription knownZam (PluginManager& manager)
{
    // Returns an empty description when the plug-in is not installed or its file yields no type;
    // the caller recognises this by the empty name and skips the test.
    const auto zam = SystemPlugins::fileOf (SystemPlugins::zamEq2Vst3);

    if (! SystemPlugins::isInstalled (SystemPlugins::zamEq2Vst3))
        return {};

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, zam.getFullPathName());

    if (found.isEmpty())
        return {};

    // The list announces its change by a message. The pump lets the manager hear of it, so that
    // menuIdOf then finds the new type in allTypes.
    manager.knownList.addType (*found[0]);
    pumpMessages();
    return *found[0];
}

// Renders a stereo test signal (a click, then noise) through a prepared
// ComboBox; both channels, one after the other.
std::vector<float> render (ComboBoxProcessor& comboBox, int blockSize, int numBlocks)
{
    // The fixed seed gives each call the same signal, which is what makes the output of two
    // ComboBoxes comparable sample by sample.
    juce::Random random (42);
    std::vector<float> out;
    juce::MidiBuffer midiBuffer;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        // The very first sample of both channels is the click at 1.0; the rest is noise between
        // -0.1 and 0.1.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, block == 0 && i == 0 ? 1.0f : (random.nextFloat() - 0.5f) * 0.2f);

        comboBox.processBlock (buffer, midiBuffer);
        // Emptied so that MIDI left in the buffer by one block is not fed into the next.
        midiBuffer.clear();

        // Each block adds its left channel and then its right, so the result alternates block by
        // block. With blocks of 256, sample i of channel c in block b lies at (2 * b + c) * 256 +
        // i, and 16 blocks make 8192 values.
        for (int channel = 0; channel < 2; ++channel)
            out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
    }

    return out;
}
} // namespace

//==============================================================================
TEST_F (ComboBoxEditorTest, AChainDrawnByHandRendersLikeTheSameChainReadFromXml)
{
    const auto zam = knownZam (*pluginManager);

    // Without the plug-in there is no chain to compare, so the test is skipped and names what is
    // missing.
    if (zam.name.isEmpty())
        GTEST_SKIP() << SystemPlugins::missing ({SystemPlugins::zamEq2Vst3});

    openEditor();
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 600);
    // A new ComboBox starts with its audio input, audio output, MIDI input and MIDI output nodes.
    EXPECT_EQ (panel().getNumNodeComponents(), 4);

    // The click positions are 100 pixels apart in height, so each right click lands on empty panel
    // space and not on the box added before it, which would bring up that node's menu instead.
    addByMenu ("Sample Delay", {560, 220}, "Sample Delay 1");
    addByMenu ("PassThru", {560, 320}, "PassThru 1");
    addByMenu (zam.name, {560, 420}, zam.name + " 1");

    const auto zamName = zam.name + " 1";
    auto* zamNode = graph().graph.getNodeForId (idOf (zamName));
    ASSERT_NE (zamNode, nullptr);
    // The channel counts are asked of the plug-in because the links below adapt to them; a mono
    // one gets fewer links.
    const auto zamIns = zamNode->getProcessor()->getTotalNumInputChannels();
    const auto zamOuts = zamNode->getProcessor()->getTotalNumOutputChannels();
    ASSERT_GE (zamIns, 1);
    ASSERT_GE (zamOuts, 1);

    // Each link in the chain, channel by channel.
    struct Link
    {
        juce::String from;
        int fromChannel;
        juce::String to;
        int toChannel;
    };

    std::vector<Link> links;

    for (int channel = 0; channel < 2; ++channel)
    {
        links.push_back ({"Audio Input", channel, "Sample Delay 1", channel});
        links.push_back ({"Sample Delay 1", channel, "PassThru 1", channel});

        if (channel < zamIns)
            links.push_back ({"PassThru 1", channel, zamName, channel});

        // With a single output, jmin sends channel 0 to both sides of the audio output. A stereo
        // plug-in thus gives 8 links, four per channel; one that is mono in and out gives 7, since
        // only the second link into it falls away.
        links.push_back ({zamName, juce::jmin (channel, zamOuts - 1), "Audio Output", channel});
    }

    for (const auto& link : links)
        drawConnection (pinPoint (link.from, link.fromChannel, false), pinPoint (link.to, link.toChannel, true));

    // The expected connections are looked up independently of the mouse. Testing each one and then
    // the total count shows that every link was made and that no drag made another one by
    // accident.
    std::vector<Connection> expected;

    for (const auto& link : links)
        expected.push_back ({{idOf (link.from), link.fromChannel}, {idOf (link.to), link.toChannel}});

    for (const auto& connection : expected)
        EXPECT_TRUE (graph().graph.isConnected (connection)) << connection.source.nodeID.uid << ":" << connection.source.channelIndex << " -> "
                                                             << connection.destination.nodeID.uid << ":" << connection.destination.channelIndex;

    EXPECT_EQ (graph().graph.getConnections().size(), expected.size());
    EXPECT_EQ (panel().getNumConnectorComponents(), (int) expected.size());
    EXPECT_FALSE (graph().hasNoConnections());

    // The delays are set on the node's live processor, not through its editor. They differ between
    // the channels, so a chain with left and right exchanged could not render the same.
    auto* delay = dynamic_cast<SampleDelay*> (graph().graph.getNodeForId (idOf ("Sample Delay 1"))->getProcessor());
    ASSERT_NE (delay, nullptr);
    delay->setLeftDelaySamples (37);
    delay->setRightDelaySamples (53);

    // The same chain as the graph XML: the same plug-ins, the same delay
    // state, the same connections.
    juce::XmlElement xml ("FILTERGRAPH");
    int uid = 100;
    // Maps display names to the numbers given out by addFilter, so that the connections can be
    // written from the same list of links that was drawn by hand. The numbers run from 101 and
    // only have to be distinct within this XML.
    std::map<juce::String, int> uids;

    auto addFilter = [&] (const juce::String& displayName, const juce::PluginDescription& description, const juce::MemoryBlock* state)
    {
        auto* filter = xml.createNewChildElement ("FILTER");
        uids[displayName] = ++uid;
        filter->setAttribute ("uid", uid);
        filter->setAttribute ("x", 0.5);
        filter->setAttribute ("y", 0.5);
        // addChildElement takes ownership of the element, hence the release.
        filter->addChildElement (description.createXml().release());

        if (state != nullptr)
            filter->createNewChildElement ("STATE")->addTextElement (state->toBase64Encoding());
    };

    CBInternalPluginFormat io;
    // The state comes from a separate SampleDelay and not from the one in the drawn graph, so the
    // XML does not depend on the graph it is compared with.
    SampleDelay reference (SampleDelay::getDescription());
    reference.setLeftDelaySamples (37);
    reference.setRightDelaySamples (53);
    juce::MemoryBlock delayState;
    reference.getStateInformation (delayState);

    // The MIDI nodes are left out, as no link touches them. Each filter must be added before the
    // connections are written: looking up a missing name in uids would quietly create it with the
    // number 0.
    addFilter ("Audio Input", io.audioInDesc, nullptr);
    addFilter ("Audio Output", io.audioOutDesc, nullptr);
    addFilter ("Sample Delay 1", SampleDelay::getDescription(), &delayState);
    addFilter ("PassThru 1", *pluginManager->getTypeChosenByMenu (menuIdOf ("PassThru")), nullptr);
    addFilter (zamName, zam, nullptr);

    for (const auto& link : links)
    {
        auto* connection = xml.createNewChildElement ("CONNECTION");
        connection->setAttribute ("srcFilter", uids[link.from]);
        connection->setAttribute ("srcChannel", link.fromChannel);
        connection->setAttribute ("dstFilter", uids[link.to]);
        connection->setAttribute ("dstChannel", link.toChannel);
    }

    ComboBoxProcessor fromXml (ComboBoxProcessor::getDescription());
    fromXml.setServices (*settings, ui);
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    // The services are handed over before the state, so whatever loading has to report goes to the
    // test's services. The XML travels in JUCE's binary wrapping, as a host would deliver it.
    fromXml.setStateInformation (data.getData(), (int) data.getSize());
    pumpMessages();
    ASSERT_EQ (fromXml.getPluginGraph().graph.getConnections().size(), expected.size()) << fromXml.getPluginGraph().getLoadErrors().joinIntoString ("\n");

    // 16 blocks of 256 are 4096 samples per channel, far more than the longest delay of 53, so the
    // delayed signal is well inside what is compared.
    constexpr int blockSize = 256, numBlocks = 16;

    for (auto* c : {comboBox.get(), &fromXml})
    {
        c->setRateAndBufferSizeDetails (48000.0, blockSize);
        c->prepareToPlay (48000.0, blockSize);
    }

    // Work that the preparation left to the message thread is finished here, before the first
    // block is rendered.
    pumpMessages();
    const auto drawn = render (*comboBox, blockSize, numBlocks);
    const auto read = render (fromXml, blockSize, numBlocks);

    ASSERT_EQ (drawn.size(), read.size());
    auto maxDifference = 0.0f, peak = 0.0f;

    for (size_t i = 0; i < drawn.size(); ++i)
    {
        maxDifference = juce::jmax (maxDifference, std::abs (drawn[i] - read[i]));
        peak = juce::jmax (peak, std::abs (drawn[i]));
    }

    // Two silent chains would agree perfectly, so the comparison below counts only once the drawn
    // chain is known to pass sound.
    EXPECT_GT (peak, 0.05f) << "the chain passes sound";
    EXPECT_LT (maxDifference, 1.0e-6f);

    for (auto* c : {comboBox.get(), &fromXml})
        c->releaseResources();
}

//==============================================================================
TEST_F (ComboBoxEditorTest, BoxesAreSizedAndTheirPinsPlacedByTheirChannels)
{
    openEditor();

    struct Case
    {
        // An empty name stands for longName, which is too long to serve as a readable row of the
        // table.
        const char* name;
        BusPlugin::Buses buses;
        bool midiIn, midiOut;
        int width, height;
        std::vector<int> inputCentres, outputCentres; // pin centres along the box, MIDI last
    };

    const juce::String longName ("A plug-in whose name is far too long to fit into one line of a box of the graph editor panel");

    // The pin centres divide the width evenly: two channels and MIDI on 100 pixels lie at 25, 50
    // and 75, and two pins on 324 at 108 and 216. In "Bus" the half spacing between the buses
    // makes it 100 / 5.5, about 18.2, so the centres are 18, 36, 64 and 82. Nine output pins in
    // "Eight" are 20 apart on a box widened to 200.
    const std::vector<Case> cases = {
        {"Pins", stereoBuses (1, 1), true, false, 100, 60, {25, 50, 75}, {33, 67}},
        {"Eight", stereoBuses (0, 1, 8), false, true, 200, 60, {}, {20, 40, 60, 80, 100, 120, 140, 160, 180}},
        // A second bus sets its channels off by half a spacing.
        {"Bus", stereoBuses (2, 1), false, false, 100, 60, {18, 36, 64, 82}, {33, 67}},
        {"", stereoBuses (1, 1), false, false, 324, 100, {108, 216}, {108, 216}},
    };

    for (const auto& c : cases)
    {
        const juce::String name = c.name[0] != 0 ? juce::String (c.name) : longName;
        auto node = addNode (std::make_unique<BusPlugin> (name, c.buses, c.midiIn, c.midiOut), {0.5, 0.5});
        ASSERT_NE (node, nullptr);

        auto* b = panel().findNodeComponent (node->nodeID);
        ASSERT_NE (b, nullptr) << name;
        EXPECT_EQ (b->getWidth(), c.width) << name;
        EXPECT_EQ (b->getHeight(), c.height) << name;
        // The relative position places the centre of the box, not its corner, so boxes of any size
        // at {0.5, 0.5} of the 800 x 600 panel centre on (400, 300).
        EXPECT_EQ (b->getBounds().getCentre(), juce::Point<int> (400, 300)) << name;

        std::vector<int> ins, outs;

        for (auto* pin : b->pins)
        {
            (pin->isInput ? ins : outs).push_back (pin->getBounds().getCentreX());
            // Inputs sit on the top edge and outputs on the bottom edge: a 16-pixel output pin
            // starts at 44 in a box 60 high and at 84 in one 100 high.
            EXPECT_EQ (pin->getY(), pin->isInput ? 0 : c.height - 16) << name;
            EXPECT_EQ (pin->getWidth(), 16);
        }

        EXPECT_EQ (ins, c.inputCentres) << name;
        EXPECT_EQ (outs, c.outputCentres) << name;

        // Removed so that the next case starts again without another box in the middle of the
        // panel.
        graph().removeNode (node->nodeID);
        pumpMessages();
    }

    // Pins say what they carry; a pin of a second bus is drawn with its hue
    // turned by a fifth.
    auto node = addNode (std::make_unique<BusPlugin> ("Bus", stereoBuses (2, 1), true, false), {0.5, 0.5});
    auto* b = panel().findNodeComponent (node->nodeID);
    ASSERT_NE (b, nullptr);
    juce::StringArray tips;
    for (auto* pin : b->pins)
        tips.add (pin->getTooltip() + "/" + juce::String (pin->busIndex));
    // This order is relied on below: input channels bus by bus, then the MIDI input, then the
    // outputs. Index 2 is therefore the first pin of the second bus and index 4 the MIDI pin.
    EXPECT_EQ (tips.joinIntoString (","), "Input 1: L/0,Input 1: R/0,Input 2: L/1,Input 2: R/1,MIDI Input/0,Output 1: L/0,Output 1: R/0");

    auto* secondBusPin = b->pins[2];
    // (8, 8) is the middle of the 16-pixel pin, away from its smoothed edge.
    const auto colour = pixelAt (*secondBusPin, 8, 8);
    EXPECT_TRUE (coloursNear (colour, juce::Colour (GraphEditorPanel::audioColour).withRotatedHue (0.2f), 6)) << colour.toDisplayString (true);

    // getPinPos is in panel coordinates.
    EXPECT_EQ (b->getPinPos (midi, true), (b->getPosition() + b->pins[4]->getBounds().getCentre()).toFloat());
    // A channel without a pin gives the point (0, 0).
    EXPECT_EQ (b->getPinPos (7, true), juce::Point<float>());
}

//==============================================================================
TEST_F (ComboBoxEditorTest, BoxesMoveAreRemovedAndConnectionsComeLooseByHand)
{
    openEditor();
    auto passThru = addNode (std::make_unique<BusPlugin> ("Box", stereoBuses (1, 1), false, false), {0.5, 0.5});
    ASSERT_NE (passThru, nullptr);
    // Made directly on the graph, since this test is about moving boxes and loosening connections;
    // the flag is cleared afterwards so that only the drag can set it again.
    ASSERT_TRUE (graph().addConnection ({{idOf ("Audio Input"), 0}, {passThru->nodeID, 0}}));
    pumpMessages();
    graph().setChangedFlag (false);

    // Dragged beyond the panel's right edge: the centre stays on the panel.
    const auto start = boxCentre ("Box 1");
    mouse->press (start);
    mouse->drag (start + juce::Point<int> (200, 0));
    mouse->drag (start + juce::Point<int> (900, 50));
    mouse->release (start + juce::Point<int> (900, 50));
    pumpMessages();

    // The drag asks for a centre at (1300, 350). Horizontally it is held at the panel's edge, 800
    // of 800, which is 1.0; vertically 350 of 600 is kept as it is.
    EXPECT_EQ (graph().getNodeRelativePosition (passThru->nodeID), juce::Point<double> (1.0, 350.0 / 600.0));
    EXPECT_EQ (box ("Box 1")->getBounds().getCentre(), juce::Point<int> (800, 350));
    EXPECT_TRUE (graph().hasChangedSinceSaved());
    EXPECT_TRUE (GraphNodeWindows::of (graph()).getWindows().isEmpty()) << "a drag opens no window";

    // The connector follows the box.
    auto* connector = panel().getConnectorComponent (0);
    ASSERT_NE (connector, nullptr);
    // Nobody touched the connector, so its end can only match if moving the box also updated the
    // connectors attached to it.
    EXPECT_EQ (connector->destinationEnd, box ("Box 1")->getPinPos (0, true));

    // Dragging a connector near its destination end detaches that end;
    // released over empty space, the connection is gone.
    juce::Point<float> p1, p2;
    // The curve between the connector's two ends is rebuilt here to find a point that lies on it.
    // At 80 percent of its length the point is nearer the destination, which decides the end that
    // comes loose.
    connector->getPoints (p1, p2);
    juce::Path curve;
    curve.startNewSubPath (p1);
    curve.cubicTo (p1.x, p1.y + (p2.y - p1.y) * 0.33f, p2.x, p1.y + (p2.y - p1.y) * 0.66f, p2.x, p2.y);
    const auto nearDestination = editor->getLocalPoint (&panel(), curve.getPointAlongPath (curve.getLength() * 0.8f).toInt());
    mouse->press (nearDestination);
    mouse->drag (nearDestination + juce::Point<int> (-10, 10));
    ASSERT_NE (panel().getDraggingConnector(), nullptr);
    EXPECT_EQ (panel().getDraggingConnector()->connection.source.nodeID, idOf ("Audio Input"));
    // An invalid NodeID marks the loose end, while the source keeps its node for as long as the
    // drag lasts.
    EXPECT_EQ (panel().getDraggingConnector()->connection.destination.nodeID, NodeID());
    mouse->drag ({300, 300});
    mouse->release ({300, 300});
    pumpMessages();
    EXPECT_TRUE (graph().graph.getConnections().empty());
    EXPECT_EQ (panel().getNumConnectorComponents(), 0);
    EXPECT_TRUE (graph().hasNoConnections());

    // Over an input pin the graph would accept, the loose end snaps to the
    // pin's centre and shows its tooltip; elsewhere it follows the mouse.
    {
        const auto from = pinPoint ("Audio Input", 0, false);
        const auto target = pinPoint ("Box 1", 0, true);
        mouse->press (from);
        // The mouse is 3 pixels right of the pin's centre and 2 above it, still on the pin.
        // Equality with the exact centre therefore shows the snapping and not just the mouse
        // position.
        mouse->drag (target + juce::Point<int> (3, -2));
        auto* dragged = panel().getDraggingConnector();
        ASSERT_NE (dragged, nullptr);
        EXPECT_EQ (dragged->destinationEnd, box ("Box 1")->getPinPos (0, true));
        EXPECT_EQ (dragged->getTooltip(), "Input 1: L");
        mouse->drag ({250, 250});
        EXPECT_EQ (dragged->destinationEnd, editor->getLocalPoint (&panel(), juce::Point<int> (250, 250)).toFloat());
        EXPECT_EQ (dragged->getTooltip(), "");
        mouse->release ({250, 250});
        pumpMessages();
        // Letting go over empty space also discards the connector that was being dragged, so
        // nothing is left over for the next drag.
        EXPECT_EQ (panel().getDraggingConnector(), nullptr);
        EXPECT_TRUE (graph().graph.getConnections().empty());
    }

    // A drag from an output released over another output makes nothing.
    drawConnection (pinPoint ("Audio Input", 0, false), pinPoint ("Box 1", 1, false));
    EXPECT_TRUE (graph().graph.getConnections().empty());

    // The node menu: disconnect, bypass, remove (the box back on the panel
    // first).
    graph().setNodeRelativePosition (passThru->nodeID, {0.5, 0.6});
    // The position was changed on the graph, not by the mouse, so the panel is told to lay out its
    // boxes before pinPoint reads where they are. The box is now centred on (400, 360).
    panel().updateComponents();
    drawConnection (pinPoint ("Audio Input", 1, false), pinPoint ("Box 1", 1, true));
    EXPECT_EQ (graph().graph.getConnections().size(), 1u);
    // The colour of the box before bypass, which the bypass step compares with the brightened one
    // at the same pixel.
    const auto fillBefore = pixelAt (*box ("Box 1"), 10, 30);

    struct MenuCase
    {
        int item;
        std::function<void()> check;
    };

    // The order matters: disconnecting needs the connection just drawn, and removal comes last
    // because the other steps need the box to click on.
    const MenuCase steps[] = {
        {GraphEditorPanel::PluginComponent::disconnectItem, [&]
         { EXPECT_TRUE (graph().graph.getConnections().empty()); }},
        {GraphEditorPanel::PluginComponent::bypassItem,
         [&]
         {
             EXPECT_TRUE (graph().graph.getNodeForId (passThru->nodeID)->isBypassed());
             EXPECT_TRUE (coloursNear (pixelAt (*box ("Box 1"), 10, 30), fillBefore.brighter (0.4f), 3));
         }},
        {GraphEditorPanel::PluginComponent::removeItem,
         [&]
         {
             // passThru still holds the node, so its ID can be read after the graph has let go of
             // it.
             EXPECT_EQ (graph().graph.getNodeForId (passThru->nodeID), nullptr);
             EXPECT_EQ (panel().findNodeComponent (passThru->nodeID), nullptr);
         }},
    };

    for (const auto& step : steps)
    {
        ui.menuAnswers = {step.item};
        mouse->click (boxCentre ("Box 1"), right);
        pumpMessages();
        step.check();
    }

    // The menu listed the node's operations in order, latency disabled.
    const auto& menu = *ui.menus.back();
    juce::StringArray items;
    // The menu examined is the one recorded last, from the removal step. Separators are passed
    // over and disabled items marked, so one string covers wording, order and enabled state.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
    EXPECT_EQ (items.joinIntoString ("|"),
               "Show plug-in GUI|Copy plug-in state|Paste plug-in state|Toggle Bypass|Disconnect all pins|Remove plug-in|Latency: 0 (disabled)|Configure Audio I/O");
}

//==============================================================================
TEST_F (ComboBoxEditorTest, TheAddMenuOffersOnlyMissingIONodes)
{
    openEditor();

    // Opens the panel's menu and dismisses it with the answer 0, which makes nothing, then lists
    // the enabled entries of the "Input/Output" submenu in the recorded menu.
    auto ioItems = [&]
    {
        ui.menuAnswers = {0};
        mouse->click ({100, 300}, right);
        juce::StringArray enabled;
        for (juce::PopupMenu::MenuItemIterator it (*ui.menus.back()); it.next();)
            if (it.getItem().text == "Input/Output")
                for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                    if (sub.getItem().isEnabled)
                        enabled.add (sub.getItem().text);
        return enabled.joinIntoString (",");
    };

    // All the I/O nodes are present at first, so no entry is enabled; removing one must enable its
    // entry alone.
    EXPECT_EQ (ioItems(), "");
    graph().removeNode (idOf ("MIDI Output"));
    pumpMessages();
    EXPECT_EQ (ioItems(), "MIDI Output (Internal)");

    // Chosen at (300, 150) of the 800 x 600 panel.
    ui.menuAnswers = {4};
    mouse->click ({300, 150}, right);
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return graph().findNodeByProcessorName ("MIDI Output") != nullptr; },
                                      2000));
    // The node lands where the menu was opened: 300 / 800 is 0.375 and 150 / 600 is 0.25. Unlike
    // the one removed, the node made through the menu has a number in its display name.
    EXPECT_EQ (graph().getNodeRelativePosition (idOf ("MIDI Output 1")), juce::Point<double> (0.375, 0.25));
}

//==============================================================================
// A node's window is a window of its own: what is inside it (a built-in's
// menus, its theme) reaches the resources of the editor the graph is shown
// in, not the process's.
TEST_F (ComboBoxEditorTest, ANodeWindowCarriesTheResourcesOfTheEditorItWasOpenedFrom)
{
    openEditor();

    addByMenu ("Sample Delay", {400, 300}, "Sample Delay 1");
    mouse->doubleClick (boxCentre ("Sample Delay 1"));
    pumpMessages();

    auto& windows = GraphNodeWindows::of (graph()).getWindows();
    ASSERT_EQ (windows.size(), 1);
    ASSERT_NE (windows[0]->getEditor(), nullptr);
    // Addresses are compared, so an equal copy of the resources would not do: the node's window
    // has to lead to the very object the ComboBox's own editor is shown with.
    EXPECT_EQ (EditorResources::find (*windows[0]->getEditor()), &resources.resources);
    EXPECT_EQ (&GuiTheme::of (*windows[0]->getEditor()), &resources.resources.getTheme());
    windows[0]->closeButtonPressed();
}

//==============================================================================
TEST_F (ComboBoxEditorTest, NodeWindowsKeepTheirPlaceAndOpenStateThroughAGraphFile)
{
    openEditor();
    addByMenu ("Sample Delay", {400, 300}, "Sample Delay 1");
    auto node = graph().findNodeByDisplayName ("Sample Delay 1");
    // These windows belong to the graph of the present ComboBox. Once makeComboBox has replaced it
    // further down, the new graph's windows have to be asked for anew.
    auto& windows = GraphNodeWindows::of (graph());

    // A double click opens "Normal" at a random place in 0..499.
    mouse->doubleClick (boxCentre ("Sample Delay 1"));
    pumpMessages();
    ASSERT_EQ (windows.getWindows().size(), 1);
    auto* window = windows.getWindows()[0];
    EXPECT_EQ (window->getType(), GraphNodeWindowType::normal);
    EXPECT_EQ (window->getName(), "Sample Delay");
    // The records are node properties, named by a prefix and the window type, so they stay with
    // the node when the window is gone.
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);
    EXPECT_TRUE (juce::isPositiveAndBelow ((int) node->properties["uiLastX_Normal"], 500));
    EXPECT_TRUE (juce::isPositiveAndBelow ((int) node->properties["uiLastY_Normal"], 500));
    // Asking again for a type that is already open returns the open window and makes no second
    // one.
    EXPECT_EQ (windows.getOrCreateWindowFor (node.get(), GraphNodeWindowType::normal, resources), window);

    window->setTopLeftPosition (123, 77);
    window->closeButtonPressed();
    EXPECT_TRUE (windows.getWindows().isEmpty());
    // Closing sets the flag to false but leaves the property in place. A type that was opened once
    // can thus be told from one never opened, which has no property at all.
    EXPECT_TRUE (node->properties.contains ("uiopen_Normal"));
    EXPECT_FALSE ((bool) node->properties["uiopen_Normal"]);

    // The debug log and the generic editor stay open.
    auto* debug = windows.getOrCreateWindowFor (node.get(), GraphNodeWindowType::debug, resources);
    ASSERT_NE (debug, nullptr);
    EXPECT_NE (dynamic_cast<PluginDebugWindow*> (debug->getEditor()), nullptr);
    // The positions given to the two open windows reappear in the saved file; x = 950 also keeps
    // the windows clear of the spot clicked next.
    debug->setTopLeftPosition (950, 50);
    auto* generic = windows.getOrCreateWindowFor (node.get(), GraphNodeWindowType::generic, resources);
    ASSERT_NE (generic, nullptr);
    generic->setTopLeftPosition (950, 300);

    // Saved through the editor (Ctrl+S), after a click that brings the
    // keyboard focus back from the node windows.
    mouse->click ({40, 300});
    // The file chooser's answer is queued before the key press that brings the chooser up.
    ui.fileAnswers = {graphFile.getFile()};
    pressKey (*editor, juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    ASSERT_TRUE (graphFile.getFile().existsAsFile());
    EXPECT_EQ (ui.shown.back().title, "Save a graph");
    EXPECT_EQ (ui.shown.back().patterns, "*.filtergraph");
    // The document takes its title from the file name without the extension, and saving clears the
    // changed flag.
    EXPECT_EQ (graph().getDocumentTitle(), graphFile.getFile().getFileNameWithoutExtension());
    EXPECT_FALSE (graph().hasChangedSinceSaved());

    // The file is the graph XML as text (CR LF lines); the node's element
    // carries the records of the windows it ever opened.
    EXPECT_TRUE (graphFile.getFile().loadFileAsString().contains ("\r\n"));
    const auto saved = juce::parseXML (graphFile.getFile());
    ASSERT_NE (saved, nullptr);
    const auto* filter = saved->getChildByAttribute ("displayName", "Sample Delay 1");
    ASSERT_NE (filter, nullptr);
    juce::StringArray attributes;
    // The window records start after the node's first five attributes. They are written type by
    // type and not in the order of opening: Debug was opened before Generic but comes after it.
    // Programs is absent, since no such window was opened.
    for (int i = 5; i < filter->getNumAttributes(); ++i)
        attributes.add (filter->getAttributeName (i) + "=" + filter->getAttributeValue (i));
    EXPECT_EQ (attributes.joinIntoString (" "),
               "uiLastX_Normal=123 uiLastY_Normal=77 uiopen_Normal=0 uiLastX_Generic=950 uiLastY_Generic=300 uiopen_Generic=1 uiLastX_Debug=950 uiLastY_Debug=50 uiopen_Debug=1");

    // Closing the editor closes both windows.
    closeEditor();
    // The windows are closed with the editor although the ComboBox and its graph live on; the file
    // was written before, so it still says that Debug and Generic are open.
    EXPECT_TRUE (windows.getWindows().isEmpty());

    // Loaded into another ComboBox's editor (Ctrl+O): the records come
    // back, no window opens.
    makeComboBox();
    // From here on the test runs with a new ComboBox that has never seen the node, so whatever the
    // node knows about windows must come from the file.
    pumpMessages();
    openEditor();
    mouse->click ({40, 300});
    ui.fileAnswers = {graphFile.getFile()};
    pressKey (*editor, juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    pumpMessages();

    EXPECT_EQ (graph().getDocumentTitle(), graphFile.getFile().getFileNameWithoutExtension());
    auto loaded = graph().findNodeByDisplayName ("Sample Delay 1");
    ASSERT_NE (loaded, nullptr);
    EXPECT_NE (box ("Sample Delay 1"), nullptr);
    EXPECT_EQ ((int) loaded->properties["uiLastX_Normal"], 123);
    EXPECT_EQ ((int) loaded->properties["uiLastY_Normal"], 77);
    EXPECT_EQ ((int) loaded->properties["uiopen_Normal"], 0);
    EXPECT_EQ ((int) loaded->properties["uiopen_Debug"], 1);
    EXPECT_EQ ((int) loaded->properties["uiopen_Generic"], 1);
    EXPECT_FALSE (loaded->properties.contains ("uiopen_Programs"));
    // getNodeWindows is null for a graph whose windows nobody has asked for yet. That counts as
    // having none open, and it is tested first so that the check does not depend on windows
    // existing.
    EXPECT_TRUE (graph().getNodeWindows() == nullptr || GraphNodeWindows::of (graph()).getWindows().isEmpty());

    // Reopened, the window sits where it was left.
    ASSERT_NE (box ("Sample Delay 1"), nullptr);
    mouse->doubleClick (boxCentre ("Sample Delay 1"));
    pumpMessages();
    // Taken from the graph of the new ComboBox; the earlier reference belonged to the one that was
    // replaced.
    auto& newWindows = GraphNodeWindows::of (graph());
    ASSERT_EQ (newWindows.getWindows().size(), 1);
    EXPECT_EQ (newWindows.getWindows()[0]->getPosition(), juce::Point<int> (123, 77));

    // The records travel in the ComboBox's state as well.
    juce::MemoryBlock state;
    comboBox->getStateInformation (state);
    ComboBoxProcessor restored (ComboBoxProcessor::getDescription());
    restored.setServices (*settings, ui);
    restored.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages();
    auto restoredNode = restored.getPluginGraph().findNodeByDisplayName ("Sample Delay 1");
    ASSERT_NE (restoredNode, nullptr);
    // The file said 0 here, but the double click above has since reopened the window, and the
    // state reports the present condition.
    EXPECT_EQ ((int) restoredNode->properties["uiopen_Normal"], 1);
    EXPECT_EQ ((int) restoredNode->properties["uiLastX_Normal"], 123);
    EXPECT_EQ ((int) restoredNode->properties["uiLastY_Debug"], 50);
    // Restoring a state brings back the records only; no window is made for a ComboBox that has no
    // editor.
    EXPECT_EQ (restored.getPluginGraph().getNodeWindows(), nullptr);

    // A file that is no graph leaves the graph as it was and says why.
    graphFile.getFile().replaceWithText ("<PATCH/>");
    mouse->click ({40, 300});
    ui.fileAnswers = {graphFile.getFile()};
    pressKey (*editor, juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (ui.shown.back().title, "Load a graph");
    EXPECT_EQ (ui.shown.back().text, "Not a valid graph file");
    // The four I/O nodes and the Sample Delay are still there, so the failed load did not empty
    // the graph first.
    EXPECT_EQ (graph().graph.getNumNodes(), 5);
}

// A node of a format without a record (put in by a test: the graph makes
// none) opens no window, said with a message naming the format.
TEST_F (ComboBoxEditorTest, ANodeOfAFormatWithoutARecordOpensNoWindow)
{
    openEditor();
    const auto type = FifthFormat::describe (juce::File ("/opt/plugins/Five.quint"));
    auto node = addNode (std::make_unique<FifthFormatPlugin> (type), {0.5, 0.5});
    ASSERT_NE (node, nullptr);
    auto& windows = GraphNodeWindows::of (graph());

    // Messages from before are dropped, so the single one counted below is the answer to this
    // double click.
    ui.shown.clear();
    mouse->doubleClick (boxCentre ("Five 1"));
    pumpMessages();
    EXPECT_TRUE (windows.getWindows().isEmpty());
    ASSERT_EQ (ui.shown.size(), 1u);
    EXPECT_EQ (ui.shown.back().kind, "warning");
    EXPECT_TRUE (ui.shown.back().text.contains (juce::String (FifthFormat::formatName).quoted())) << ui.shown.back().text;
    // The refusal is not limited to the window a double click asks for: a direct request for the
    // generic type gets null too, so callers have to be ready for that.
    EXPECT_EQ (windows.getOrCreateWindowFor (node.get(), GraphNodeWindowType::generic, resources), nullptr);
    EXPECT_TRUE (windows.getWindows().isEmpty());
}

//==============================================================================
TEST_F (ComboBoxEditorTest, WindowsOfRemovedNodesCloseAndProgramRowsAreListed)
{
    openEditor();
    auto node = addNode (std::make_unique<BusPlugin> ("Gone", stereoBuses (1, 1), false, false), {0.5, 0.5});
    auto& windows = GraphNodeWindows::of (graph());

    // "Normal" for a plug-in without an editor shows the generic one.
    mouse->doubleClick (boxCentre ("Gone 1"));
    pumpMessages();
    ASSERT_EQ (windows.getWindows().size(), 1);
    EXPECT_NE (dynamic_cast<MyGenericEditor*> (windows.getWindows()[0]->getEditor()), nullptr);
    // The record goes by the type asked for and not by what the window shows: the generic editor
    // stands in it, yet the flag is the one for "Normal".
    EXPECT_TRUE ((bool) node->properties["uiopen_Normal"]);

    // A node may have one window of each type open at once. The second one is here so that the
    // removal has to close more than the first it finds.
    ASSERT_NE (windows.getOrCreateWindowFor (node.get(), GraphNodeWindowType::programs, resources), nullptr);
    EXPECT_EQ (windows.getWindows().size(), 2);

    // The windows moved off the box (a window over it takes the clicks).
    for (auto* window : windows.getWindows())
        window->setTopLeftPosition (950, 50);

    ui.menuAnswers = {GraphEditorPanel::PluginComponent::removeItem};
    mouse->click (boxCentre ("Gone 1"), right);
    pumpMessages();
    // The test's own pointer keeps the node alive, so its ID is still readable, and its windows
    // must close on removal from the graph and not on the node's destruction.
    EXPECT_EQ (graph().graph.getNodeForId (node->nodeID), nullptr);
    EXPECT_TRUE (windows.getWindows().isEmpty());

    // Program rows: trimmed names, "Unnamed" for an empty one, 25 pixels
    // each within 25..400.
    struct Programs : StubProcessor
    {
        juce::StringArray names;
        int getNumPrograms() override { return names.size(); }
        const juce::String getProgramName (int i) override { return names[i]; }
    };

    struct Case
    {
        juce::StringArray names;
        int height;
        juce::String rows;
    };

    juce::StringArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.add ("P" + juce::String (i));

    // Three rows of 25 make 75; twenty would need 500 and are held at 400; none at all still gives
    // the least height of 25.
    const Case cases[] = {
        {{"A", "", "  B  "}, 75, "A,Unnamed,B"},
        {twenty, 400, twenty.joinIntoString (",")},
        {{}, 25, ""},
    };

    for (const auto& c : cases)
    {
        Programs processor;
        processor.names = c.names;
        CBPluginWindow::ProgramAudioProcessorEditor programs (processor);
        EXPECT_EQ (programs.getWidth(), 400);
        EXPECT_EQ (programs.getHeight(), c.height);

        juce::StringArray rows;
        // Gathers the rows at whatever depth the panel nests them and does not look inside a row.
        // It is a std::function because a plain lambda cannot call itself by name.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& component)
        {
            for (auto* child : component.getChildren())
            {
                if (auto* row = dynamic_cast<juce::PropertyComponent*> (child))
                    rows.add (row->getName());
                else
                    collect (*child);
            }
        };
        collect (programs.panel);
        EXPECT_EQ (rows.joinIntoString (","), c.rows);
        // The processor is told before the editor goes out of scope. The editor is declared after
        // the processor, so it is also destroyed first.
        processor.editorBeingDeleted (&programs);
    }
}

//==============================================================================
TEST_F (ComboBoxEditorTest, PluginStateIsCopiedAndPastedThroughTheClipboard)
{
    openEditor();
    addByMenu ("Sample Delay", {560, 250}, "Sample Delay 1");
    addByMenu ("Sample Delay", {200, 250}, "Sample Delay 2");
    addByMenu ("PassThru", {400, 400}, "PassThru 1");

    // Looks the processor up afresh on each call by its display name, so the two delays, alike but
    // for their number, cannot be confused.
    auto delayOf = [&] (const juce::String& name)
    { return dynamic_cast<SampleDelay*> (graph().graph.getNodeForId (idOf (name))->getProcessor()); };

    // A value set only on the first delay; finding 480 in the second one later can come only from
    // the paste.
    delayOf ("Sample Delay 1")->setLeftDelaySamples (480);

    ui.menuAnswers = {GraphEditorPanel::PluginComponent::copyStateItem};
    mouse->click (boxCentre ("Sample Delay 1"), right);
    auto preset = juce::parseXML (ui.clipboard);
    ASSERT_NE (preset, nullptr);
    EXPECT_TRUE (ui.clipboard.startsWith ("<?xml"));
    EXPECT_TRUE (ui.clipboard.contains ("\r\n"));
    EXPECT_EQ (preset->getTagName(), "pluginPreset");
    EXPECT_EQ (preset->getStringAttribute ("pluginName"), "Sample Delay");
    EXPECT_EQ (preset->getStringAttribute ("currentProgram"), "0");
    EXPECT_TRUE (preset->hasAttribute ("stateInformation"));
    EXPECT_TRUE (preset->hasAttribute ("programName"));

    ui.menuAnswers = {GraphEditorPanel::PluginComponent::pasteStateItem};
    mouse->click (boxCentre ("Sample Delay 2"), right);
    EXPECT_EQ (delayOf ("Sample Delay 2")->getLeftDelaySamples(), 480);

    struct Case
    {
        juce::String clipboard, target, message;
    };

    // The first row copies the preset just placed on the clipboard, before the loop starts to
    // overwrite it. In the damaged rows the number before the dot in stateInformation is the
    // claimed size, which is refused before any data are decoded.
    const Case cases[] = {
        {ui.clipboard, "PassThru 1", "Copied state data are for plug-in \"Sample Delay\" not \"PassThru\""},
        {"not XML at all", "Sample Delay 2", "You must Copy plug-in state before you can paste."},
        {"<layerPreset pluginName=\"Sample Delay\"/>", "Sample Delay 2", "You must Copy plug-in state before you can paste."},
        // Sizes the framework's decoder would have taken as they are (the
        // first aborted the program, the second took gigabytes).
        {"<pluginPreset pluginName=\"Sample Delay\" stateInformation=\"-1.A\"/>", "Sample Delay 2", "The stored plug-in state is damaged: the saved state has no valid size (\"-1\")"},
        {"<pluginPreset pluginName=\"Sample Delay\" stateInformation=\"2000000000.AAAA\"/>", "Sample Delay 2", "The stored plug-in state is damaged: the saved state's size of 2000000000 bytes is over the limit of 256 MB"},
    };

    for (const auto& c : cases)
    {
        ui.clipboard = c.clipboard;
        // Cleared for each row, so the warning read below belongs to this paste and not to the row
        // before.
        ui.shown.clear();
        ui.menuAnswers = {GraphEditorPanel::PluginComponent::pasteStateItem};
        mouse->click (boxCentre (c.target), right);
        ASSERT_FALSE (ui.shown.empty());
        EXPECT_EQ (ui.shown.back().kind, "warning");
        EXPECT_EQ (ui.shown.back().title, "Error pasting plug-in state");
        EXPECT_EQ (ui.shown.back().text, c.message);
    }

    // None of the refused pastes may have changed the delay, so the value from the one good paste
    // is still there.
    EXPECT_EQ (delayOf ("Sample Delay 2")->getLeftDelaySamples(), 480);
}

//==============================================================================
TEST (PluginDebugWindowTest, TheLogIsCutBackBeforeNewLinesAreAdded)
{
    struct OneParameter : StubProcessor
    {
        OneParameter()
        {
            // addParameter makes the processor the owner; the member is a plain pointer through
            // which the test moves the parameter.
            addParameter (parameter = new juce::AudioParameterFloat (juce::ParameterID ("gain", 1), "Gain", 0.0f, 1.0f, 0.5f));
        }
        juce::AudioParameterFloat* parameter;
    };

    OneParameter processor;
    PluginDebugWindow window (processor);
    EXPECT_EQ (window.getLog(), juce::StringArray ("Parameter debug log started"));

    processor.parameter->beginChangeGesture();
    processor.parameter->setValueNotifyingHost (0.25f);
    processor.parameter->endChangeGesture();
    // Calls the update directly instead of waiting for the message loop, so the waiting lines are
    // in the log when it returns: the opening line and three new ones make four.
    window.handleAsyncUpdate();
    ASSERT_EQ (window.getLog().size(), 4);
    EXPECT_EQ (window.getLog()[1], "gesture \"Gain\" [0]: start");
    // The cast to the base class is needed because JUCE's AudioParameterFloat keeps its getText
    // private. Comparing with the parameter's own text leaves the formatting to JUCE; only the raw
    // value with four decimals is fixed here.
    EXPECT_EQ (window.getLog()[2], "parameter change \"Gain\" [0]: \"" + static_cast<juce::AudioProcessorParameter&> (*processor.parameter).getText (0.25f, 1024) + "\" (0.2500)");
    EXPECT_EQ (window.getLog()[3], "gesture \"Gain\" [0]: end");

    // Changes from another thread arrive too.
    std::thread other ([&]
                       {
                           for (int i = 0; i < 446; ++i)
                               processor.parameter->setValueNotifyingHost ((float) (i % 100) / 100.0f); });
    // The thread has to finish before the update, or the number of waiting lines would vary from
    // run to run.
    other.join();
    window.handleAsyncUpdate();
    // The length is judged before the new lines go in: the log held 4, under the limit, so all 446
    // are added and it reaches 450.
    EXPECT_EQ (window.getLog().size(), 450) << "no cut below 400 lines before the update";

    processor.parameter->setValueNotifyingHost (0.75f);
    window.handleAsyncUpdate();
    // Now the update finds 450 lines, cuts them back to 300 and then adds the new one, which
    // therefore has index 300 and survives the cut.
    EXPECT_EQ (window.getLog().size(), 301);
    EXPECT_TRUE (window.getLog()[300].endsWith ("(0.7500)"));

    processor.editorBeingDeleted (&window);
}

//==============================================================================
TEST_F (ComboBoxEditorTest, TheBusLayoutDialogChangesBusesAndDisconnectsTheNode)
{
    openEditor();
    // Ownership passes to the graph's node in the next statement. The raw pointer stays good for
    // as long as the test holds that node, which includes the time after the ComboBox is gone at
    // the end.
    auto* plugin = new BusPlugin ("Buses", stereoBuses (1, 1), false, false, true);
    auto node = addNode (std::unique_ptr<juce::AudioPluginInstance> (plugin), {0.5, 0.5});
    ASSERT_NE (node, nullptr);
    // The rate and block size are what closing the dialog has to bring back, so the graph is
    // prepared with known values before the dialog opens.
    comboBox->setRateAndBufferSizeDetails (48000.0, 128);
    comboBox->prepareToPlay (48000.0, 128);

    // Restores the same two connections, one into the node and one out of it, but only when the
    // graph has none. It runs before each step, so each step starts with two connections whether
    // or not the last one cut them.
    auto connect = [&]
    {
        if (graph().graph.getConnections().size() > 0)
            return;

        ASSERT_TRUE (graph().addConnection ({{idOf ("Audio Input"), 0}, {node->nodeID, 0}}));
        ASSERT_TRUE (graph().addConnection ({{node->nodeID, 1}, {idOf ("Audio Output"), 1}}));
        pumpMessages();
    };

    auto nodeConnections = [&]
    {
        // Counts connections at either end of the node, so the pair made by connect counts as 2.
        int count = 0;
        for (const auto& c : graph().graph.getConnections())
            if (c.source.nodeID == node->nodeID || c.destination.nodeID == node->nodeID)
                ++count;
        return count;
    };

    connect();
    ui.menuAnswers = {GraphEditorPanel::PluginComponent::configureIOItem};
    mouse->click (boxCentre ("Buses 1"), right);
    pumpMessages();

    auto& windows = GraphNodeWindows::of (graph());
    ASSERT_EQ (windows.getWindows().size(), 1);
    auto* dialog = dynamic_cast<IOConfigurationWindow*> (windows.getWindows()[0]->getEditor());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getWidth(), 400);
    EXPECT_EQ (dialog->getHeight(), 360);
    // Opening the dialog suspends the plug-in and releases it, so its buses change only while it
    // is not processing.
    EXPECT_TRUE (plugin->isSuspended());
    EXPECT_EQ (plugin->preparedRate, 0.0) << "released while the dialog is open";
    EXPECT_EQ (dialog->title.getText(), "Buses");
    ASSERT_NE (dialog->inConfig, nullptr);
    // Refers into the open dialog and is used by all the steps, so the window has to stay open
    // until they are done.
    auto& inputs = *dialog->inConfig;
    EXPECT_EQ (inputs.ioTitle.getText(), "Input Configuration");
    EXPECT_EQ (inputs.name.getText(), "Input 1");
    EXPECT_EQ (inputs.layouts.getText(), juce::AudioChannelSet::stereo().getDescription());
    EXPECT_EQ (inputs.getBounds(), juce::Rectangle<int> (20, 24, 360, 160));
    EXPECT_EQ (inputs.layouts.getBounds(), juce::Rectangle<int> (120, 124, 220, 24));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        int inputBuses, inputChannels;
    };

    // Each step works on what the one before left, so they cannot be reordered. The input channels
    // go from 2 to 4 with a stereo bus added, to 3 with that bus mono, to 2 with it disabled, stay
    // at 2 while a layout is only remembered, return to 4 when it is enabled as stereo, and end at
    // 2.
    const Step steps[] = {
        {"\"-\" with one bus does nothing", [&]
         { inputs.ioBuses.getButton (IOConfigurationWindow::NumberedBoxes::minusButtonColumnId)->triggerClick(); },
         1,
         2},
        {"\"+\" adds a stereo bus", [&]
         { inputs.ioBuses.getButton (IOConfigurationWindow::NumberedBoxes::plusButtonColumnId)->triggerClick(); },
         2,
         4},
        {"bus 2 made mono", [&]
         {
             // The column IDs of the numbered buttons count from 1 and currentBus from 0, so
             // button 2 selects bus index 1. triggerClick only posts the click, hence the pump
             // before the checks.
             inputs.ioBuses.getButton (2)->triggerClick();
             pumpMessages();
             EXPECT_EQ (inputs.currentBus, 1);
             EXPECT_EQ (inputs.name.getText(), "In 2");
             inputs.layouts.setSelectedId (1, juce::sendNotificationSync);
         },
         2,
         3},
        {"bus 2 disabled", [&]
         { inputs.enabledToggle.setToggleState (false, juce::sendNotificationSync); },
         2,
         2},
        {"a layout chosen for the disabled bus is only remembered", [&]
         { inputs.layouts.setSelectedId (2, juce::sendNotificationSync); },
         2,
         2},
        {"enabled again, with the remembered layout", [&]
         { inputs.enabledToggle.setToggleState (true, juce::sendNotificationSync); },
         2,
         4},
        {"\"-\" removes the second bus", [&]
         { inputs.ioBuses.getButton (IOConfigurationWindow::NumberedBoxes::minusButtonColumnId)->triggerClick(); },
         1,
         2},
    };

    for (const auto& step : steps)
    {
        connect();
        step.act();
        pumpMessages();
        EXPECT_EQ (plugin->getBusCount (true), step.inputBuses) << step.what;
        EXPECT_EQ (plugin->getTotalNumInputChannels(), step.inputChannels) << step.what;

        // Only the first step's label starts with "\"-\" with"; it leaves the two connections
        // alone. The other steps cut them, even the one that merely remembers a layout for a
        // disabled bus.
        const auto changed = juce::String (step.what).startsWith ("\"-\" with") == false;
        EXPECT_EQ (nodeConnections(), changed ? 0 : 2) << step.what;

        // The box shows the new pins.
        EXPECT_EQ (box ("Buses 1")->numIns, step.inputChannels) << step.what;
    }

    // The second bus was selected when it was removed, so the selection has to fall back to the
    // bus that is left.
    EXPECT_EQ (inputs.currentBus, 0);

    // Closing the dialog prepares the plug-in and the graph again.
    windows.getWindows()[0]->closeButtonPressed();
    // Closing undoes in full what opening did: the plug-in runs again at the rate it had before,
    // and the graph is prepared for the same rate and block size.
    EXPECT_FALSE (plugin->isSuspended());
    EXPECT_EQ (plugin->preparedRate, 48000.0);
    EXPECT_TRUE (graph().isPreparedFor (48000.0, 128));
    EXPECT_FALSE ((bool) node->properties["uiopen_IO"]);

    // A plug-in without inputs that cannot add one shows the outputs only.
    {
        auto outputsOnly = addNode (std::make_unique<BusPlugin> ("Outputs", stereoBuses (0, 1), false, false), {0.2, 0.5});
        // Built directly on the stack, without a node window around it, because only its contents
        // are checked. It is declared after the node and so is destroyed before the test lets go
        // of the node.
        IOConfigurationWindow small (*comboBox, *outputsOnly->getProcessor());
        EXPECT_EQ (small.inConfig, nullptr);
        ASSERT_NE (small.outConfig, nullptr);
        // With one section instead of two the window is 160 pixels lower, the height of one
        // section: 360 becomes 200.
        EXPECT_EQ (small.getHeight(), 200);
        EXPECT_FALSE (small.outConfig->ioBuses.getButton (IOConfigurationWindow::NumberedBoxes::plusButtonColumnId)->isEnabled());
        outputsOnly->getProcessor()->editorBeingDeleted (&small);
    }

    comboBox->releaseResources();

    // The ComboBox may go while a dialog is open (its layer removed, its
    // editor closed before).
    closeEditor();
    // Opened straight through the graph's windows, since the editor is closed by now; a dialog
    // does not need one to exist.
    ASSERT_NE (GraphNodeWindows::of (graph()).getOrCreateWindowFor (node.get(), GraphNodeWindowType::io, resources), nullptr);
    EXPECT_TRUE (plugin->isSuspended());
    comboBox.reset();
    // The plug-in is still alive through the test's node pointer. That it is no longer suspended
    // shows the dialog was closed properly while the ComboBox went, and not merely dropped.
    EXPECT_FALSE (plugin->isSuspended());
}

//==============================================================================
TEST_F (ComboBoxEditorTest, PluginsDroppedFromAListBoxAreAddedWhereTheyFall)
{
    openEditor();
    auto& document = editor->getGraphDocument();

    // The panel follows the editor's size; the pictures keep theirs.
    editor->setSize (400, 300);
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    editor->setSize (800, 600);

    juce::ListBox list;
    juce::Label notAList;
    using Details = juce::DragAndDropTarget::SourceDetails;

    // Both the description and the source count: the text has to be a plug-in entry and the drag
    // has to come from a list box. Each of the next two lines breaks one of these conditions.
    EXPECT_TRUE (document.isInterestedInDragSource (Details ("PLUGIN: 2", &list, {10, 10})));
    EXPECT_FALSE (document.isInterestedInDragSource (Details ("PLUGIN: 2", &notAList, {10, 10})));
    EXPECT_FALSE (document.isInterestedInDragSource (Details ("PRESET: 2", &list, {10, 10})));

    const auto types = pluginManager->knownList.getTypes();
    // The drop below names index 2, so at least three types must be known before types[2] may be
    // read.
    ASSERT_GT (types.size(), 2);
    const auto expected = types[2].name + " 1";

    document.itemDropped (Details ("PLUGIN: 2", &list, {200, 150}));
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return graph().findNodeByDisplayName (expected) != nullptr; },
                                      5000))
        << expected;
    // The index in the dragged text picks from the known list, and the drop point becomes the
    // node's position: 200 of 800 and 150 of 600 are both 0.25.
    EXPECT_EQ (graph().getNodeRelativePosition (idOf (expected)), juce::Point<double> (0.25, 0.25));

    // An index beyond the list makes nothing; the user is told.
    const auto nodes = graph().graph.getNumNodes();
    document.itemDropped (Details ("PLUGIN: 100000", &list, {200, 150}));
    pumpMessages();
    // The index is checked against the list, so a stale or wrong one leaves the graph unchanged
    // and ends in a message.
    EXPECT_EQ (graph().graph.getNumNodes(), nodes);
    ASSERT_FALSE (ui.shown.empty());
    EXPECT_EQ (ui.shown.back().title, "Couldn't create plugin");
}
