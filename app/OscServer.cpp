/*
 * Receives OSC over UDP, turns it into parameter writes, reply-target changes and MIDI, and tells
 * an announced peer when a patch was loaded. Parsed messages reach oscMessageReceived through the
 * message loop, while datagrams the parser rejects go to handleUnparsedPacket on the receiver's
 * thread. In OscReplyTarget, set starts a lookup for a host name, sendInt holds or sends depending
 * on whether one is pending, and resolved or timedOut ends it. The resolving pointer names the
 * current lookup, so an answer for an earlier host is ignored.
 */
#include "OscServer.h"
#include "engine/EngineEvents.h"

#include "OscMessageWriter.h"
#include "core/MidiBytes.h"
#include "core/ParameterAddressing.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"
#include "platform/UiServices.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

//==============================================================================
struct OscReplyTarget::Resolution
{
    juce::String name;
    // Guards address, which the lookup's thread writes and resolved reads on the message thread.
    std::mutex mutex;
    bool answered = false;
    juce::String address;
};

// Callbacks keep only a weak_ptr to self, so they can tell whether this target still exists
// without prolonging its life.
OscReplyTarget::OscReplyTarget()
    : self (std::make_shared<OscReplyTarget*> (this))
{
}

OscReplyTarget::~OscReplyTarget()
{
    // Expires those weak pointers, so an answer or time-out delivered later finds nothing to call.
    // This relies on destruction on the message thread, where the callbacks run too.
    self.reset();
}

juce::String OscReplyTarget::lookUpHost (const juce::String& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;

    if (name.isEmpty() || ::getaddrinfo (name.toRawUTF8(), nullptr, &hints, &found) != 0 || found == nullptr)
        return {};

    char text[INET_ADDRSTRLEN]{};
    // The AF_INET hint limits the results to IPv4, which makes this cast valid. Only the first
    // result is used.
    const auto* address = reinterpret_cast<const sockaddr_in*> (found->ai_addr);
    const auto converted = ::inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text)) != nullptr;
    ::freeaddrinfo (found);
    return converted ? juce::String (text) : juce::String();
}

void OscReplyTarget::set (const juce::String& newHost, int newPort)
{
    host = newHost;
    port = newPort;
    disabled = false;
    // With resolving cleared, an earlier lookup's answer or time-out no longer matches and returns
    // early. Replies held for the former host are discarded with it.
    resolving.reset();
    resolvedAddress.clear();
    held.clear();

    if (host.isEmpty())
        return;

    // An address in numbers needs no resolver.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* numeric = nullptr;

    // AI_NUMERICHOST makes this call fail for a name instead of asking a name service, so it does
    // not block the message thread: "localhost" fails here and goes on to the lookup below.
    if (::getaddrinfo (host.toRawUTF8(), nullptr, &hints, &numeric) == 0)
    {
        ::freeaddrinfo (numeric);
        resolvedAddress = host;
        return;
    }

    auto resolution = std::make_shared<Resolution>();
    resolution->name = host;
    resolving = resolution;
    std::weak_ptr<OscReplyTarget*> target = self;

    // The thread has its own copy of lookup, so replacing that or deleting the target does not
    // disturb a running call. It is detached because joining would make the message thread wait
    // for the resolver.
    std::thread ([resolution, target, find = lookup]
                 {
                     const auto address = find != nullptr ? find (resolution->name) : juce::String();
                     {
                         const std::lock_guard<std::mutex> lock (resolution->mutex);
                         resolution->answered = true;
                         resolution->address = address;
                     }

                     juce::MessageManager::callAsync ([resolution, target]
                                                      {
                                                          if (auto found = target.lock())
                                                              (*found)->resolved (resolution); }); })
        .detach();

    // This timer is not cancelled when the answer comes first; timedOut then finds that resolving
    // no longer matches and does nothing.
    juce::Timer::callAfterDelay (resolveTimeoutMs, [resolution, target]
                                 {
                                     if (auto found = target.lock())
                                         (*found)->timedOut (resolution); });
}

void OscReplyTarget::resolved (const std::shared_ptr<Resolution>& resolution)
{
    if (resolution != resolving)
        return;

    resolving.reset();
    {
        const std::lock_guard<std::mutex> lock (resolution->mutex);
        resolvedAddress = resolution->address;
    }

    // Moving the replies out leaves held empty on both paths below: they are sent in the order
    // asked, or dropped with this local.
    auto replies = std::move (held);
    held.clear();

    if (resolvedAddress.isEmpty())
    {
        juce::Logger::writeToLog ("OSC: the reply host \"" + resolution->name + "\" does not resolve; replies to it are dropped.");
        return;
    }

    for (const auto& reply : replies)
        sendNow (reply.toRawUTF8());
}

void OscReplyTarget::timedOut (const std::shared_ptr<Resolution>& resolution)
{
    if (resolution != resolving)
        return;

    // A late answer is not waited for; the lookup's thread ends with it.
    resolving.reset();
    // resolvedAddress is still empty from set, so later replies fail in sendNow until another host
    // is set.
    held.clear();
    juce::Logger::writeToLog ("OSC: the reply host \"" + resolution->name + "\" did not resolve within "
                              + juce::String (resolveTimeoutMs / 1000) + " seconds; replies to it are dropped.");
}

int OscReplyTarget::sendInt (const char* address)
{
    // Checked before holding, so a reply without a usable port never takes up a place in the
    // queue.
    if (port < 0 || port > 65535)
        return -1;

    if (resolving != nullptr)
    {
        // With a limit of 16, the seventeenth reply asked for during one lookup returns -1 and the
        // earlier ones stay queued.
        if ((int) held.size() >= maxHeldReplies)
            return -1;

        held.emplace_back (address);
        return 0;
    }

    return sendNow (address);
}

int OscReplyTarget::sendNow (const char* address)
{
    const auto size = writeOscMessage (buffer, bufferSize, address, "i", 0);

    if (size <= 0 || port < 0 || port > 65535 || resolvedAddress.isEmpty())
        return -1;

    // Polls without blocking and sleeps 1 ms between polls. waitedMs counts the sleeps, so a
    // socket that stays busy is polled 101 times, with 100 sleeps, before the reply is dropped. An
    // error from waitUntilReady also ends the loop and leaves the result to write.
    for (int waitedMs = 0; socket.getRawSocketHandle() >= 0; ++waitedMs)
    {
        if (socket.waitUntilReady (false, 0) != 0)
            break;

        if (waitedMs >= maxSendWaitMs)
            return -1;

        juce::Thread::sleep (1);
    }

    return socket.write (resolvedAddress, port, buffer, size);
}

//==============================================================================
OscServer::OscServer (PlexaProcessor& processorToControl, Transport* transportForMidi, const NetworkParams* params)
    : processor (processorToControl)
    , transport (transportForMidi)
    , networkParams (params)
{
    // Registered once here rather than in connect, so both handlers survive a reconnect.
    receiver.addListener (this);
    receiver.registerFormatErrorHandler ([this] (const char* data, int size)
                                         { handleUnparsedPacket (data, size); });
    processor.getBroadcasters().events.addListener (this);
}

OscServer::~OscServer()
{
    // Patch events stop first. disconnect then ends the receiver's thread before the members that
    // its handlers use are destroyed.
    processor.getBroadcasters().events.removeListener (this);
    disconnect();
    receiver.removeListener (this);
}

bool OscServer::connect()
{
    const auto port = networkParams != nullptr ? networkParams->oscPort : -1;
    // Releases the port before binding, so reconnecting to the same one can succeed. It also means
    // a failed connect leaves the server off.
    disconnect();

    auto newSocket = std::make_unique<juce::DatagramSocket> (false);

    // JUCE makes its sockets share their port by default; a second program
    // on the same port would then silently take every datagram of this one.
    newSocket->setEnablePortReuse (false);

    // "0.0.0.0" (or nothing) listens on every interface; any other address
    // binds to that interface only.
    auto address = networkParams != nullptr ? networkParams->oscIP.trim() : juce::String();
    if (address == "0.0.0.0")
        address.clear();

    // The range is tested first, so port 1023, or the -1 used without parameters, fails without a
    // bind being tried.
    const auto bound = port >= minPort && port <= maxPort
                       && newSocket->bindToPort (port, address)
                       && newSocket->getBoundPort() == port;

    if (! bound)
    {
        processor.getRoot().getUi().showAlert (UiServices::AlertKind::warning,
                                               "OSC Connection error",
                                               "Error: could not connect to port " + juce::String (port),
                                               "OK");
        return false;
    }

    // The receiver uses the socket by reference, so the member must own it before receiving starts
    // and keep it until receiver.disconnect has returned.
    socket = std::move (newSocket);
    receiver.connectToSocket (*socket);
    connectedPort.store (port);
    return true;
}

void OscServer::disconnect()
{
    if (socket == nullptr)
        return;

    // The receiver thread polls its socket every 100 ms, so it notices the
    // request to stop without the socket being closed under it.
    receiver.disconnect();
    socket->shutdown();
    socket.reset();
    connectedPort.store (-1);
}

//==============================================================================
void OscServer::oscMessageReceived (const juce::OSCMessage& message)
{
    // message[0] below needs an argument, so even "/goodbye" is ignored without one.
    if (message.isEmpty())
        return;

    const auto address = message.getAddressPattern().toString();
    const auto& first = message[0];

    // The framework drops a trailing "/" from addresses, so "/hello/" alone
    // arrives as "/hello".
    if (address.startsWith ("/hello/") || address == "/hello")
    {
        // "/hello/studio" splits into an empty word, "hello" and "studio", so the host is
        // words[2]; "/hello" gives two words and an empty host.
        const auto words = juce::StringArray::fromTokens (address, "/", "'");
        const auto host = words.size() >= 3 ? words[2] : juce::String();
        replyTarget.set (host, first.isInt32() ? first.getInt32() : 0);
        return;
    }

    if (address == "/goodbye")
    {
        // set clears disabled, so it is the port of -1 that keeps eventReceived quiet from here
        // on.
        replyTarget.set ({}, -1);
        return;
    }

    // A NaN or an infinity is dropped where every path write goes
    // (setParameterValueFromPath), so no command it names runs either.
    if (first.isFloat32())
        setParameterFromPath (address.substring (1), first.getFloat32());
}

void OscServer::setParameterFromPath (const juce::String& path, float value)
{
    // Message thread: commands that replace the patch ("init", "load",
    // "embed") run here at once, never beside the message thread's own
    // changes to the layers.
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    setParameterValueFromPath (processor, path, value);
}

//==============================================================================
bool OscServer::decodeMidiPacket (const char* data, int size, juce::MidiMessage& message)
{
    // The exact size makes the fixed indices below valid, and it is tested before memcmp reads the
    // data.
    if (data == nullptr || size != 16 || std::memcmp (data, "/midi", 5) != 0)
        return false;

    // The MIDI bytes lie in reverse at the packet's end: 0x64, 0x3c, 0x90 at 13 to 15 become 0x90,
    // 0x3c, 0x64, a note-on for note 60 at velocity 100.
    const juce::uint8 packetBytes[] = {(juce::uint8) data[15], (juce::uint8) data[14], (juce::uint8) data[13]};
    const auto status = packetBytes[0];

    // System exclusive cannot fit in three bytes.
    if (status < 0x80 || status == 0xf0 || status == 0xf7)
        return false;

    // The status decides how many bytes count: a program change (0xc0) takes two, so byte 13 is
    // ignored.
    const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (status);

    if (length < 1 || length > 3 || ! MidiBytes::isWellFormed (packetBytes, length))
        return false;

    message = juce::MidiMessage (packetBytes, length, 0.001);
    return true;
}

// This path skips the message loop, so MIDI can overtake a parsed message that arrived before it.
void OscServer::handleUnparsedPacket (const char* data, int size)
{
    juce::MidiMessage message;

    if (transport != nullptr && decodeMidiPacket (data, size, message))
        transport->injectMidiMessage (Transport::oscMidiSourceName, message);
}

//==============================================================================
void OscServer::eventReceived (EventBroadcaster*, int eventId)
{
    // Nothing is sent before the first "/hello", as disabled starts true and port at -1.
    if (eventId == EngineEvents::patchLoaded && ! replyTarget.disabled && replyTarget.port >= 0)
        replyTarget.sendInt ("/presetLoaded");
}
