// The OSC server's protocol: reply targets, OSC-MIDI, "/presetLoaded", the
// port it binds and what it ignores.
#include "AppTestSupport.h"
#include "app/OscServer.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/processor/PlexaProcessor.h"

#include <arpa/nameser.h>
#include <limits>
#include <mutex>
#include <netinet/in.h>
#include <resolv.h>

namespace
{
class OscServerTest : public AppTest
{
protected:
    PlexaProcessor processor{PlexaProcessor::Mode::standalone};
    NetworkParams params;
    OscServer server{processor, &processor.getTransport(), &params};

    template <typename... Args>
    static juce::OSCMessage message (const juce::String& address, Args... args)
    {
        return juce::OSCMessage (juce::OSCAddressPattern (address), args...);
    }

    bool connectOnFreePort (const juce::String& address = "0.0.0.0")
    {
        params.oscIP = address;
        params.oscPort = findFreeUdpPort();
        return server.connect();
    }

    // A raw datagram to the server's port.
    bool sendRaw (const void* data, int size)
    {
        juce::DatagramSocket socket (false);
        return socket.write ("127.0.0.1", server.getConnectedPort(), data, size) == size;
    }
};

// "/midi" ",m" and four data bytes, as an OSC 1.0 peer sends them.
std::vector<char> midiPacket (std::initializer_list<juce::uint8> data, const char* address = "/midi")
{
    std::vector<char> packet (12, 0);
    std::memcpy (packet.data(), address, std::strlen (address));
    packet[8] = ',';
    packet[9] = 'm';

    for (auto byte : data)
        packet.push_back ((char) byte);

    return packet;
}
} // namespace

TEST_F (OscServerTest, HelloAndGoodbyeSetTheReplyTarget)
{
    const auto& target = server.getReplyTarget();
    EXPECT_TRUE (target.disabled);
    EXPECT_EQ (target.host, "127.0.0.1");
    EXPECT_EQ (target.port, -1);

    server.oscMessageReceived (message ("/hello/192.168.1.20", 9000));
    EXPECT_FALSE (target.disabled);
    EXPECT_EQ (target.host, "192.168.1.20");
    EXPECT_EQ (target.port, 9000);

    // A float is no port.
    server.oscMessageReceived (message ("/hello/10.0.0.7", 9000.0f));
    EXPECT_EQ (target.host, "10.0.0.7");
    EXPECT_EQ (target.port, 0);

    server.oscMessageReceived (message ("/hello/", 9000));
    EXPECT_EQ (target.host, "");
    EXPECT_EQ (target.port, 9000);

    // Without arguments nothing happens.
    server.oscMessageReceived (message ("/goodbye"));
    server.oscMessageReceived (message ("/hello/10.9.9.9"));
    EXPECT_EQ (target.host, "");
    EXPECT_EQ (target.port, 9000);

    server.oscMessageReceived (message ("/goodbye", juce::String ("bye")));
    EXPECT_FALSE (target.disabled);
    EXPECT_EQ (target.host, "");
    EXPECT_EQ (target.port, -1);
}

TEST (OscMidiPackets, DecodedFromBytesFifteenFourteenThirteen)
{
    struct Case
    {
        const char* what;
        std::vector<char> packet;
        std::vector<juce::uint8> expected; // empty: dropped
    };

    auto sized = [] (std::vector<char> packet, size_t size)
    {
        packet.resize (size, 0);
        return packet;
    };

    const Case cases[] = {
        {"note-on as the protocol orders it", midiPacket ({0x00, 0x64, 0x3c, 0x90}), {0x90, 0x3c, 0x64}},
        {"OSC 1.0 byte order puts a data byte first", midiPacket ({0x00, 0x90, 0x3c, 0x64}), {}},
        {"program change takes two bytes", midiPacket ({0x00, 0x7f, 0x05, 0xc0}), {0xc0, 0x05}},
        {"controller", midiPacket ({0x00, 0x7f, 0x07, 0xb3}), {0xb3, 0x07, 0x7f}},
        {"clock takes one byte", midiPacket ({0x00, 0x00, 0x00, 0xf8}), {0xf8}},
        {"data byte with its top bit set", midiPacket ({0x00, 0x80, 0x3c, 0x90}), {}},
        {"system exclusive cannot fit", midiPacket ({0x00, 0x01, 0x02, 0xf0}), {}},
        {"end of exclusive alone", midiPacket ({0x00, 0x00, 0x00, 0xf7}), {}},
        {"15 bytes", sized (midiPacket ({0x00, 0x64, 0x3c, 0x90}), 15), {}},
        {"17 bytes", sized (midiPacket ({0x00, 0x64, 0x3c, 0x90}), 17), {}},
        {"an address that begins with /midi", midiPacket ({0x00, 0x64, 0x3c, 0x90}, "/midix"), {0x90, 0x3c, 0x64}},
        {"another address", midiPacket ({0x00, 0x64, 0x3c, 0x90}, "/mid"), {}},
    };

    for (const auto& c : cases)
    {
        juce::MidiMessage decoded;
        const auto ok = OscServer::decodeMidiPacket (c.packet.data(), (int) c.packet.size(), decoded);

        if (c.expected.empty())
        {
            EXPECT_FALSE (ok) << c.what;
            continue;
        }

        ASSERT_TRUE (ok) << c.what;
        EXPECT_EQ (std::vector<juce::uint8> (decoded.getRawData(), decoded.getRawData() + decoded.getRawDataSize()), c.expected) << c.what;
        EXPECT_DOUBLE_EQ (decoded.getTimeStamp(), 0.001) << c.what;
    }
}

TEST_F (OscServerTest, PresetLoadedGoesToTheTargetAfterEveryPatchLoad)
{
    juce::DatagramSocket peer (false);
    ASSERT_TRUE (peer.bindToPort (0, "127.0.0.1"));

    auto receive = [&peer]
    {
        std::vector<char> bytes;
        char buffer[2000];

        while (peer.waitUntilReady (true, 200) == 1)
        {
            const auto size = peer.read (buffer, (int) sizeof (buffer), false);
            if (size <= 0)
                break;
            bytes.insert (bytes.end(), buffer, buffer + size);
            bytes.push_back ('|'); // datagram boundary
        }

        return bytes;
    };

    // No target yet: nothing is sent.
    processor.getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    pumpMessages();
    EXPECT_TRUE (receive().empty());

    server.oscMessageReceived (message ("/hello/127.0.0.1", peer.getBoundPort()));

    processor.getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    processor.getBroadcasters().events.sendEvent (EngineEvents::instrumentLayersChanged);
    processor.getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    pumpMessages();

    const char datagram[] = "/presetLoaded\0\0\0,i\0\0\0\0\0\0|";
    std::vector<char> expected (datagram, datagram + sizeof (datagram) - 1);
    expected.insert (expected.end(), datagram, datagram + sizeof (datagram) - 1);
    EXPECT_EQ (receive(), expected);

    server.oscMessageReceived (message ("/goodbye", 0));
    processor.getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    pumpMessages();
    EXPECT_TRUE (receive().empty());
}

TEST_F (OscServerTest, StaysOffUntilConnected)
{
    EXPECT_FALSE (server.isConnected());
    EXPECT_EQ (server.getConnectedPort(), -1);

    ASSERT_TRUE (connectOnFreePort());
    EXPECT_EQ (server.getConnectedPort(), params.oscPort);

    server.disconnect();
    EXPECT_FALSE (server.isConnected());
}

TEST_F (OscServerTest, OscMidiFromAPeerReachesTheTransport)
{
    ASSERT_TRUE (connectOnFreePort());
    ASSERT_FALSE (processor.getTransport().isPlaying());

    // A "/midi" message with an int is an ordinary message and does nothing.
    ASSERT_TRUE (oscsend (params.oscPort, {"/midi", "i", "9"}));
    // Nor does a packet in OSC 1.0's own byte order (its status byte is 0x64).
    ASSERT_TRUE (oscsend (params.oscPort, {"/midi", "m", "00903C64"}));
    // A "/hello" after them marks that the server has taken both.
    ASSERT_TRUE (oscsend (params.oscPort, {"/hello/127.0.0.1", "i", "9"}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return server.getReplyTarget().port == 9; },
                                      5000));
    pumpMessages();
    EXPECT_FALSE (processor.getTransport().isPlaying());

    // Note 60 on: with no audio device running the trigger logic takes it at
    // once, and the default trigger mode starts the clock.
    ASSERT_TRUE (oscsend (params.oscPort, {"/midi", "m", "00643C90"}));
    EXPECT_TRUE (runMessageLoopUntil ([this]
                                      { return processor.getTransport().isPlaying(); },
                                      5000));
}

TEST_F (OscServerTest, BundlesAreIgnored)
{
    ASSERT_TRUE (connectOnFreePort());

    // "/hello/127.0.0.1" with the port 9001, alone: it sets the target.
    const char hello9001[] = "/hello/127.0.0.1\0\0\0\0,i\0\0\0\0\x23\x29";
    const auto elementSize = (int) sizeof (hello9001) - 1;
    ASSERT_TRUE (sendRaw (hello9001, elementSize));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return ! server.getReplyTarget().disabled; },
                                      5000));
    ASSERT_EQ (server.getReplyTarget().port, 9001);

    // The same message with the port 9000, inside a bundle.
    const char hello9000[] = "/hello/127.0.0.1\0\0\0\0,i\0\0\0\0\x23\x28";
    std::vector<char> bundle ({'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1});
    bundle.insert (bundle.end(), {0, 0, 0, (char) elementSize});
    bundle.insert (bundle.end(), hello9000, hello9000 + elementSize);
    ASSERT_TRUE (sendRaw (bundle.data(), (int) bundle.size()));

    // A message behind the bundle shows when the server has read past it
    // (datagrams sent one after the other over the loopback arrive in
    // order); by then the bundle must not have moved the target to 9000.
    const char variation[] = "/variation\0\0,f\0\0\x3f\x00\x00\x00"; // 0.5
    ASSERT_TRUE (sendRaw (variation, (int) sizeof (variation) - 1));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return processor.getPatchState().getMetadata().variation == 0.5f; },
                                      5000));
    EXPECT_EQ (server.getReplyTarget().port, 9001);
}

TEST_F (OscServerTest, PortsThatCannotBeBoundAreReported)
{
    juce::DatagramSocket taken (false);
    taken.setEnablePortReuse (false);
    ASSERT_TRUE (taken.bindToPort (0, "127.0.0.1"));

    const int ports[] = {taken.getBoundPort(), 80, 1023, 65536};

    for (auto port : ports)
    {
        ui.shown.clear();
        params.oscPort = port;

        EXPECT_FALSE (server.connect()) << port;
        EXPECT_FALSE (server.isConnected()) << port;
        ASSERT_EQ (ui.shown.size(), 1u) << port;
        EXPECT_EQ (ui.shown[0].kind, "warning");
        EXPECT_EQ (ui.shown[0].title, "OSC Connection error");
        EXPECT_EQ (ui.shown[0].text, "Error: could not connect to port " + juce::String (port));
    }
}

TEST_F (OscServerTest, BindsToTheAddressItIsGiven)
{
    // 192.0.2.1 (TEST-NET-1) is no address of this machine.
    EXPECT_FALSE (connectOnFreePort ("192.0.2.1"));
    EXPECT_EQ (ui.titles(), juce::StringArray{"OSC Connection error"});

    ASSERT_TRUE (connectOnFreePort ("127.0.0.1"));
    ASSERT_TRUE (oscsend (params.oscPort, {"/hello/127.0.0.1", "i", "4321"}));
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return server.getReplyTarget().port == 4321; },
                                      5000));

    // Bound to one address, the port is still free on the others.
    juce::DatagramSocket other (false);
    other.setEnablePortReuse (false);
    EXPECT_TRUE (other.bindToPort (params.oscPort, "127.0.0.2"));
}

TEST_F (OscServerTest, FloatsSetTheParameterAtTheirPath)
{
    auto& layer = *processor.getLayers().getInstrumentLayers()[0];
    const auto level = layer.mixLevel.getValue();
    const auto panPosition = layer.panPos.getValue();
    const auto masterLevel = processor.getLayers().getMasterLayer()->mixLevel.getValue();
    const auto variation = processor.getPatchState().getMetadata().variation;

    // A hosted plug-in's parameter, which takes whatever value it is given.
    auto gain = processor.getRoot().getBuiltinFormat().createInstanceByName ("Stereo Gain");
    ASSERT_NE (gain, nullptr);
    const auto& left = *gain->getParameters()[0];
    ASSERT_EQ (left.getName (100), "Left");
    const auto leftValue = left.getValue();
    ASSERT_TRUE (layer.addAudioInsert (std::move (gain), nullptr, true));

    // Only a float first argument counts, and only a finite one: neither a
    // parameter nor a command hears a NaN or an infinity.
    server.oscMessageReceived (message ("/inst/1/mixLevel", 1));
    server.oscMessageReceived (message ("/inst/1/mixLevel", juce::String ("0.5")));
    layer.title = "Kept";

    for (auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE (bad);

        for (auto* path : {"/inst/1/mixLevel", "/inst/1/panPos", "/inst/1/effect/1/Left", "/master/mixLevel", "/variation", "/init"})
            server.oscMessageReceived (message (path, bad));
    }

    ASSERT_EQ (processor.getLayers().getInstrumentLayers()[0], &layer) << "no new patch";
    EXPECT_EQ (layer.title, "Kept");
    EXPECT_EQ (layer.mixLevel.getValue(), level);
    EXPECT_EQ (layer.panPos.getValue(), panPosition);
    EXPECT_EQ (processor.getLayers().getMasterLayer()->mixLevel.getValue(), masterLevel);
    EXPECT_EQ (processor.getPatchState().getMetadata().variation, variation);
    EXPECT_EQ (left.getValue(), leftValue);

    server.oscMessageReceived (message ("/inst/1/mixLevel", 0.25f));
    EXPECT_FLOAT_EQ (layer.mixLevel.getValue(), 0.25f);

    server.oscMessageReceived (message ("/inst/1/mute", 1.0f));
    EXPECT_EQ (layer.muteState.load(), LayerProcessor::muteStateMuted);

    // Paths that resolve to nothing are dropped.
    server.oscMessageReceived (message ("/inst/9/mixLevel", 0.5f));
    server.oscMessageReceived (message ("/nothing", 0.5f));

    // A command that replaces the patch runs at once on the message thread:
    // INIT makes a new default patch.
    server.oscMessageReceived (message ("/init", 1.0f));
    ASSERT_EQ (processor.getLayers().getInstrumentLayers().size(), 1);
    const auto& fresh = *processor.getLayers().getInstrumentLayers()[0];
    EXPECT_EQ (fresh.muteState.load(), LayerProcessor::muteStatePlaying);
    EXPECT_NEAR (fresh.mixLevel.getDenormalisedValue(), fresh.mixLevel.getDefaultValue(), 1.0e-4);
}

namespace
{
// The log lines written while it lives.
class LogLines final : public juce::Logger
{
public:
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }

    bool contains (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines.joinIntoString ("\n").contains (text);
    }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    mutable std::mutex mutex;
    juce::StringArray lines;
};

// A name server on the loopback that takes questions and answers none, and
// a lookup that asks it through the C library's resolver, as a lookup
// through an unreachable or hung name server goes.
class SilentNameServer
{
public:
    SilentNameServer() { bound = socket.bindToPort (0, "127.0.0.1"); }

    bool isBound() const { return bound; }

    OscReplyTarget::HostLookup lookup() const
    {
        return [port = socket.getBoundPort()] (const juce::String& name)
        {
            struct __res_state state
            {
            };

            if (res_ninit (&state) != 0)
                return juce::String();

            state.nscount = 1;
            state.nsaddr_list[0].sin_family = AF_INET;
            state.nsaddr_list[0].sin_port = htons ((uint16_t) port);
            state.nsaddr_list[0].sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            state.retrans = 30;
            state.retry = 5;

            unsigned char answer[512];
            const auto size = res_nquery (&state, name.toRawUTF8(), ns_c_in, ns_t_a, answer, (int) sizeof (answer));
            res_nclose (&state);
            return size > 0 ? juce::String ("127.0.0.1") : juce::String();
        };
    }

    // Whether a question reached the server's socket.
    bool wasAsked() { return socket.waitUntilReady (true, 0) == 1; }

private:
    juce::DatagramSocket socket{false};
    bool bound = false;
};
} // namespace

// A reply host's name is resolved on a thread of its own: through the
// system's resolver a name resolves and replies reach it; a name that does
// not resolve, and one whose name server never answers, are dropped with a
// line in the log, while the message thread runs on; a later "/hello" in
// numbers works at once.
TEST_F (OscServerTest, ReplyHostNamesResolveOffTheMessageThreadAndNamesThatDoNotAreDroppedWithALogLine)
{
    LogLines log;
    juce::DatagramSocket peer (false);
    ASSERT_TRUE (peer.bindToPort (0, "127.0.0.1"));
    ASSERT_TRUE (connectOnFreePort ("127.0.0.1"));

    const auto received = [&peer] (int timeoutMs)
    {
        char bytes[200];
        return peer.waitUntilReady (true, timeoutMs) == 1 && peer.read (bytes, (int) sizeof (bytes), false) > 0;
    };

    const auto hello = [&] (const juce::String& host)
    {
        EXPECT_TRUE (oscsend (params.oscPort, {"/hello/" + host, "i", juce::String (peer.getBoundPort())}));
        EXPECT_TRUE (runMessageLoopUntil ([&]
                                          { return server.getReplyTarget().host == host; },
                                          5000));
        processor.getBroadcasters().events.sendEvent (EngineEvents::patchLoaded);
    };

    // "localhost", from the hosts file: the reply held meanwhile goes.
    hello ("localhost");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return received (0); },
                                      OscReplyTarget::resolveTimeoutMs));
    EXPECT_EQ (server.getReplyTarget().getResolvedAddress(), "127.0.0.1");

    // A name no name server knows (or, offline, one the configured name
    // server never answers for).
    hello ("plexa-reply-host.invalid");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return log.contains ("\"plexa-reply-host.invalid\" does not resolve")
                                               || log.contains ("\"plexa-reply-host.invalid\" did not resolve within"); },
                                      OscReplyTarget::resolveTimeoutMs + 5000));
    EXPECT_FALSE (received (0));

    // A name server that never answers: the message thread's timers keep
    // firing while it is asked, and the name goes after the time-out.
    SilentNameServer silent;
    ASSERT_TRUE (silent.isBound());
    server.setReplyHostLookup (silent.lookup());
    hello ("studio-mac.example");
    ASSERT_TRUE (runMessageLoopUntil ([&]
                                      { return silent.wasAsked(); },
                                      5000));
    EXPECT_TRUE (waitForTimerPeriods (20, 10, 2000));
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return log.contains ("\"studio-mac.example\" did not resolve within 5 seconds; replies to it are dropped."); },
                                      OscReplyTarget::resolveTimeoutMs + 5000));
    EXPECT_FALSE (received (0));

    hello ("127.0.0.1");
    EXPECT_TRUE (runMessageLoopUntil ([&]
                                      { return received (0); },
                                      5000));
}
