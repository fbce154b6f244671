#pragma once

#include "core/EventBus.h"
#include "core/NetworkParams.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_osc/juce_osc.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PlexaProcessor;
class Transport;

// Where the OSC server's replies go: the host and port a peer announced with
// "/hello/<host>". Replies are sent from an unbound UDP socket of its own.
//
// A host name is resolved on a thread of its own, never on the message
// thread, which a resolver that does not answer would hold for as long as it
// likes: replies asked for meanwhile are held and go once it has resolved. A
// name that does not resolve, or not within resolveTimeoutMs, is dropped
// with a line in the log, and its replies with it. Message thread.
struct OscReplyTarget
{
    static constexpr int bufferSize = 1000;

    // A send waits this long at most for the socket to accept a datagram;
    // a reply that cannot go out by then is dropped rather than holding up
    // the message thread.
    static constexpr int maxSendWaitMs = 100;

    static constexpr int resolveTimeoutMs = 5000;
    static constexpr int maxHeldReplies = 16;

    // The IPv4 address a host name resolves to, in numbers; empty for none.
    // May take as long as the resolver likes: called on a thread of its own.
    using HostLookup = std::function<juce::String (const juce::String& host)>;
    static juce::String lookUpHost (const juce::String& host);

    OscReplyTarget();
    ~OscReplyTarget();

    juce::String host{"127.0.0.1"};
    int port = -1;
    bool disabled = true;
    juce::DatagramSocket socket{false};
    char buffer[bufferSize]{};

    // How host names are resolved (tests give a resolver of their own).
    HostLookup lookup{lookUpHost};

    // Stores host and port, enables replies and resolves host.
    void set (const juce::String& newHost, int newPort);

    // Sends address with one "i" argument of value 0. Returns the number of
    // bytes sent, 0 for a reply held until the host name has resolved, or
    // -1 (an unreachable, empty or unresolved host fails silently).
    int sendInt (const char* address);

    // The address host resolved to; empty while it resolves and when it
    // did not.
    juce::String getResolvedAddress() const { return resolvedAddress; }

private:
    struct Resolution;

    int sendNow (const char* address);
    void resolved (const std::shared_ptr<Resolution>& resolution);
    void timedOut (const std::shared_ptr<Resolution>& resolution);

    std::shared_ptr<Resolution> resolving;
    juce::String resolvedAddress;
    std::vector<juce::String> held;
    // What a finished lookup or its time-out finds this target through.
    std::shared_ptr<OscReplyTarget*> self;
};

// The standalone program's OSC remote control (OSC 1.0 over UDP):
//
//   "/hello/<host>" i <port>   replies go to host:port from now on
//   "/goodbye" <any>           no more replies
//   "/<path>" f <value>        sets the parameter at that path (normalised)
//   "/midi" ,m <4 bytes>       one MIDI message, from the bytes 15, 14 and 13
//                              of the 16-byte packet (status first)
//   out: "/presetLoaded" i 0   after every patch load
//
// The server is off until connect() binds it. Datagrams are read on the
// receiver's thread ("JUCE OSC server"); parsed messages are handled on the
// message thread, OSC-MIDI on the receiver's thread.
class OscServer final : private juce::OSCReceiver::Listener<juce::OSCReceiver::MessageLoopCallback>, private EventListener
{
public:
    static constexpr const char* receiverThreadName = "JUCE OSC server";
    static constexpr int minPort = 1024;
    static constexpr int maxPort = 65535;

    // Registers with the processor's event broadcaster; binds nothing yet.
    OscServer (PlexaProcessor& processor, Transport* transport, const NetworkParams* networkParams);
    ~OscServer() override;

    // Binds networkParams->oscPort, on the address networkParams->oscIP
    // names (all interfaces for "0.0.0.0" or nothing), and starts receiving.
    // A port that cannot be bound (in use, not permitted, outside
    // 1024..65535) is reported in an alert; the program goes on without OSC.
    bool connect();

    // Stops the receiver thread and closes the port.
    void disconnect();

    bool isConnected() const noexcept { return connectedPort.load() >= 0; }
    int getConnectedPort() const noexcept { return connectedPort.load(); }
    const OscReplyTarget& getReplyTarget() const noexcept { return replyTarget; }

    // How the reply target's host names are resolved from now on.
    void setReplyHostLookup (OscReplyTarget::HostLookup lookup) { replyTarget.lookup = std::move (lookup); }

    // Message thread: one parsed message (public so the protocol can be
    // driven without a socket).
    void oscMessageReceived (const juce::OSCMessage& message) override;
    void oscBundleReceived (const juce::OSCBundle&) override {}

    // Receiver thread: a datagram the OSC parser rejected. A 16-byte "/midi"
    // packet becomes one MIDI message for the transport; others are dropped.
    void handleUnparsedPacket (const char* data, int size);

    // The MIDI message of an OSC-MIDI packet: status = byte 15, data bytes
    // 14 and 13, as many as the status takes, time stamp 0.001 s. False for
    // any other packet and for bytes that are no complete MIDI message (a
    // data byte where the status belongs, a data byte of 0x80 or more,
    // system exclusive).
    static bool decodeMidiPacket (const char* data, int size, juce::MidiMessage& message);

    // Message thread: event 134 (a patch was loaded) sends "/presetLoaded".
    void eventReceived (EventBroadcaster* source, int eventId) override;

private:
    // The one place where OSC reaches the processor's parameter paths.
    void setParameterFromPath (const juce::String& path, float value);

    PlexaProcessor& processor;
    Transport* transport;
    const NetworkParams* networkParams;
    juce::OSCReceiver receiver{receiverThreadName};
    std::unique_ptr<juce::DatagramSocket> socket;
    std::atomic<int> connectedPort{-1};
    OscReplyTarget replyTarget;

    JUCE_DECLARE_NON_COPYABLE (OscServer)
};
