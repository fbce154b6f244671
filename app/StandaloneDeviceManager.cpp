#include "StandaloneDeviceManager.h"

#include "HostEditorHolder.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

//==============================================================================
// The calls one device type makes that wait on a server, run one after the
// other, in the order asked, on a thread of their own (one at a time, made
// when there is work and gone when there is none). libjack serialises its
// clients' opening and closing, and a sound server that does not answer one
// ALSA device answers no other through it: a call waits behind the one
// before it, never beside it.
//
// The message thread waits a moment for a call (answerGraceMs) and then goes
// back to its loop; what the call brings is taken up there when it ends
// ("then", told whether it came late), once, in the order asked. A call still
// running answerTimeoutMs after it was asked is the server not answering:
// that is told once (through report, and the log), the calls still waiting
// are given up ("givenUp" instead of "then"; one asked so is taken up all the
// same when it ends), and nothing more is asked of the server until every
// call asked has ended. A call whose caller went away
// (a device deleted) still runs, and what it holds goes on that thread.
class ServerCalls final : private juce::Timer
{
public:
    using Report = std::function<void (const juce::String&)>;

    enum class Outcome
    {
        answered, // then has run
        later,    // then or givenUp runs from the message loop
        refused   // the server owes an answer; nothing was asked
    };

    ServerCalls (const juce::String& typeName, Report reportToUse)
        : name (typeName)
        , report (std::move (reportToUse))
    {
    }

    ~ServerCalls() override { stopTimer(); }

    // takenUpOverdue: a call given up is still taken up when it ends (after
    // its givenUp).
    Outcome call (std::function<void()> work,
                  std::function<void (bool late)> then,
                  std::function<void()> givenUp,
                  const juce::String& message,
                  bool takenUpOverdue = false)
    {
        if (! isAnswering())
            return Outcome::refused;

        // Behind an answer still to be taken up this one is taken up after
        // it, from the loop, however soon it ends.
        const auto behindLateOnes = ! waiting.empty();
        auto task = enqueue (std::move (work));
        waiting.push_back ({task, std::move (then), std::move (givenUp), message, Clock::now(), takenUpOverdue});

        if (! behindLateOnes && wait (*task, StandaloneDeviceManager::answerGraceMs))
        {
            auto entry = std::move (waiting.back());
            waiting.pop_back();

            if (entry.then != nullptr)
                entry.then (false);

            return Outcome::answered;
        }

        if (! behindLateOnes)
            juce::Logger::writeToLog ("The server behind " + name + " has not answered within " + juce::String (StandaloneDeviceManager::answerGraceMs)
                                      + " ms; Plexa carries on and takes up its answer when it comes.");

        if (getTimerInterval() != watchIntervalMs)
            startTimer (watchIntervalMs);

        return Outcome::later;
    }

    // Work that is never refused (deleting a device, which closes its
    // client): after every call asked before it, waited for a moment when
    // nothing else is waiting.
    void post (std::function<void()> work, const juce::String& message)
    {
        if (isAnswering())
        {
            juce::ignoreUnused (call (std::move (work), nullptr, nullptr, message));
            return;
        }

        juce::ignoreUnused (enqueue (std::move (work)));
    }

    bool isAnswering()
    {
        if (owing)
        {
            const std::lock_guard<std::mutex> lock (queue->mutex);
            owing = queue->unfinished > 0;
        }

        return ! owing;
    }

private:
    static constexpr int watchIntervalMs = 20, overdueIntervalMs = 250;

    struct Task
    {
        std::function<void()> work;
        bool done = false;
    };

    struct Queue
    {
        std::mutex mutex;
        std::condition_variable ended;
        std::deque<std::shared_ptr<Task>> tasks;
        bool running = false;
        int unfinished = 0;
    };

    struct Waiting
    {
        std::shared_ptr<Task> task;
        std::function<void (bool)> then;
        std::function<void()> givenUp;
        juce::String message;
        Clock::time_point asked;
        bool takenUpOverdue = false;
    };

    std::shared_ptr<Task> enqueue (std::function<void()> work)
    {
        auto task = std::make_shared<Task>();
        task->work = std::move (work);

        const std::lock_guard<std::mutex> lock (queue->mutex);
        queue->tasks.push_back (task);
        ++queue->unfinished;

        if (! queue->running)
        {
            queue->running = true;
            std::thread ([q = queue]
                         { drain (*q); })
                .detach();
        }

        return task;
    }

    static void drain (Queue& q)
    {
        for (;;)
        {
            std::shared_ptr<Task> task;
            {
                const std::lock_guard<std::mutex> lock (q.mutex);

                if (q.tasks.empty())
                {
                    q.running = false;
                    return;
                }

                task = std::move (q.tasks.front());
                q.tasks.pop_front();
            }

            // What the work holds goes here too: deleting a device asks the
            // server as well.
            auto work = std::move (task->work);
            work();
            work = nullptr;

            const std::lock_guard<std::mutex> lock (q.mutex);
            task->done = true;
            --q.unfinished;
            q.ended.notify_all();
        }
    }

    bool wait (Task& task, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (queue->mutex);
        return queue->ended.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&task]
                                      { return task.done; });
    }

    bool isDone (Task& task) { return wait (task, 0); }

    void timerCallback() override
    {
        while (! overdue.empty() && isDone (*overdue.front().task))
        {
            auto entry = std::move (overdue.front());
            overdue.pop_front();
            entry.then (true);
        }

        while (! waiting.empty())
        {
            if (isDone (*waiting.front().task))
            {
                // Taken off first: what it does may ask the server again.
                auto entry = std::move (waiting.front());
                waiting.pop_front();

                if (entry.then != nullptr)
                    entry.then (true);

                continue;
            }

            if (Clock::now() - waiting.front().asked >= std::chrono::milliseconds (StandaloneDeviceManager::answerTimeoutMs))
                giveUp (waiting.front().message);

            break;
        }

        if (waiting.empty() && overdue.empty())
            stopTimer();
        else if (waiting.empty())
            startTimer (overdueIntervalMs);
    }

    void giveUp (const juce::String& message)
    {
        owing = true;
        auto given = std::move (waiting);
        waiting.clear();

        juce::Logger::writeToLog (message);

        if (report != nullptr)
            report (message);

        for (auto& entry : given)
        {
            if (entry.givenUp != nullptr)
                entry.givenUp();

            if (entry.takenUpOverdue && entry.then != nullptr)
                overdue.push_back (std::move (entry));
        }
    }

    const juce::String name;
    Report report;
    const std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    // Calls asked whose answer is still to be taken up, in the order asked.
    std::deque<Waiting> waiting;
    // Calls given up that are taken up all the same once they end.
    std::deque<Waiting> overdue;
    bool owing = false;
};

//==============================================================================
// The sound server an ALSA device goes through, as ALSA's configuration tells
// (the device's plug-in and the server it names), read without asking the
// server; nothing for a device of a card.
struct AlsaSoundServer
{
    juce::String name, address;

    static AlsaSoundServer find (const juce::String& deviceName)
    {
        // The framework's name of ALSA's "default" device, which the scan
        // opens too.
        const auto pcm = deviceName.isEmpty() || deviceName.startsWith ("Default ALSA") ? juce::String ("default") : deviceName;

        snd_config_t* top = nullptr;

        if (snd_config_update_ref (&top) < 0)
            return {};

        auto found = fromPcm (top, pcm, 0);
        snd_config_unref (top);

        // The framework names a device by its description where ALSA's
        // hints give one.
        if (found.name.isEmpty() && pcm != "default")
            if (const auto id = idOfDescription (deviceName); id.isNotEmpty() && snd_config_update_ref (&top) >= 0)
            {
                found = fromPcm (top, id, 0);
                snd_config_unref (top);
            }

        return found;
    }

private:
    static AlsaSoundServer fromPcm (snd_config_t* top, const juce::String& pcm, int depth)
    {
        snd_config_t* definition = nullptr;

        if (depth > 4 || snd_config_search_definition (top, "pcm", pcm.toRawUTF8(), &definition) < 0)
            return {};

        AlsaSoundServer found;
        const auto type = stringAt (definition, "type");

        if (type == "pulse")
        {
            found = {"PulseAudio", stringAt (definition, "server")};

            if (found.address.isEmpty())
                found.address = juce::SystemStats::getEnvironmentVariable ("PULSE_SERVER", {});
        }
        else if (type == "pipewire")
        {
            found = {"PipeWire", stringAt (definition, "server")};

            if (found.address.isEmpty())
                found.address = juce::SystemStats::getEnvironmentVariable ("PIPEWIRE_REMOTE", {});
        }
        else if (type == "jack")
        {
            found = {"JACK", {}};
        }
        else
        {
            // A plug-in in front of another device goes through that one's.
            for (const auto* key : {"slave.pcm", "playback.pcm"})
                if (const auto next = stringAt (definition, key); next.isNotEmpty() && found.name.isEmpty())
                    found = fromPcm (top, next, depth + 1);
        }

        snd_config_delete (definition);
        return found;
    }

    static juce::String idOfDescription (const juce::String& description)
    {
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) < 0 || hints == nullptr)
            return {};

        juce::String id;

        for (auto** hint = hints; *hint != nullptr && id.isEmpty(); ++hint)
        {
            auto* name = snd_device_name_get_hint (*hint, "NAME");
            auto* text = snd_device_name_get_hint (*hint, "DESC");

            if (name != nullptr && text != nullptr
                && juce::String::fromUTF8 (text).upToFirstOccurrenceOf ("\n", false, false).trim() == description)
                id = juce::String::fromUTF8 (name);

            ::free (name);
            ::free (text);
        }

        snd_device_name_free_hint (hints);
        return id;
    }

    static juce::String stringAt (snd_config_t* node, const char* key)
    {
        snd_config_t* child = nullptr;
        const char* text = nullptr;

        if (snd_config_search (node, key, &child) < 0 || snd_config_get_string (child, &text) < 0 || text == nullptr)
            return {};

        return juce::String::fromUTF8 (text);
    }
};

//==============================================================================
// What a device type wrapped here needs besides the framework's type: what
// the user is told when the server behind a device (named, or empty for the
// type's scan) did not answer, and who takes up what came late: a scan, and
// a device opened (error empty) or lost (error) after the manager was told
// it opened.
struct ServerSide
{
    std::function<juce::String (const juce::String& deviceName)> describe;
    std::function<void (const juce::String& typeName)> scannedLate;
    std::function<void (juce::AudioIODevice& device, const juce::String& error, bool notAnswered)> settledLate;
};

//==============================================================================
// A device of a framework's device type, made, opened, closed and deleted
// through ServerCalls. While a call of its own is still out it answers for
// the framework's device, as the device asked for: open, at the rate, size
// and channels asked, and the framework's device is not touched (the call's
// thread has it). When the calls end it is that device: a callback started
// meanwhile is started on it, and the manager hears of it. One the server
// did not answer in time for, or refused, has no device and says why.
class BoundedDevice final : public juce::AudioIODevice
{
public:
    BoundedDevice (std::shared_ptr<ServerCalls> serverCalls,
                   std::shared_ptr<const ServerSide> serverSide,
                   std::shared_ptr<juce::AudioIODeviceType> maker,
                   std::function<void()> announceToUse,
                   const juce::String& outName,
                   const juce::String& inName)
        : juce::AudioIODevice (outName.isEmpty() ? inName : outName, maker->getTypeName())
        , inputName (inName)
        , outputName (outName)
        , calls (std::move (serverCalls))
        , side (std::move (serverSide))
        , type (std::move (maker))
        , announce (std::move (announceToUse))
    {
    }

    ~BoundedDevice() override
    {
        *alive = false;
        calls->post ([gone = std::move (made), maker = std::move (type)]() mutable
                     {
                         gone->reset();
                         maker.reset(); },
                     describe());
    }

    // Asks the framework's type for the device; answered with none: the
    // type made none.
    ServerCalls::Outcome make()
    {
        ++unsettled;
        const auto outcome = calls->call ([maker = type, device = made, out = outputName, in = inputName]
                                          { device->reset (maker->createDevice (out, in)); },
                                          [this, living = alive] (bool late)
                                          {
                                              if (! *living)
                                                  return;

                                              --unsettled;

                                              if (*made == nullptr)
                                                  lose ("Can't open the audio device \"" + getName() + "\".", late);
                                              else
                                                  settle (late);
                                          },
                                          givenUp(),
                                          describe());

        if (outcome == ServerCalls::Outcome::refused)
        {
            --unsettled;
            lose (describe(), false);
        }

        return outcome;
    }

    bool madeNone() const { return unsettled == 0 && *made == nullptr; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        if (error.isNotEmpty())
            return error;

        asked = {inputs, outputs, rate, size};
        askedOpen = true;
        ++unsettled;

        auto result = std::make_shared<juce::String>();
        const auto outcome = calls->call ([device = made, result, inputs, outputs, rate, size]
                                          {
                                              // A device made after the manager chose for it
                                              // opens at what it has nearest to what was asked.
                                              if (*device == nullptr)
                                                  return;

                                              auto& framework = **device;
                                              *result = framework.open (inputs, outputs, nearestRate (framework, rate), nearestSize (framework, size)); },
                                          [this, living = alive, result] (bool late)
                                          {
                                              if (! *living)
                                                  return;

                                              --unsettled;

                                              if (result->isNotEmpty())
                                                  lose (*result, late);
                                              else
                                                  settle (late);
                                          },
                                          givenUp(),
                                          describe());

        if (outcome == ServerCalls::Outcome::refused)
        {
            --unsettled;
            lose (describe(), false);
        }

        return error;
    }

    void close() override
    {
        pendingCallback = nullptr;
        askedOpen = false;

        if (error.isNotEmpty())
            return;

        ++unsettled;
        const auto outcome = calls->call ([device = made]
                                          {
                                              if (*device != nullptr)
                                                  (*device)->close(); },
                                          [this, living = alive] (bool)
                                          {
                                              if (*living)
                                                  --unsettled;
                                          },
                                          givenUp(),
                                          describe());

        if (outcome == ServerCalls::Outcome::refused)
        {
            --unsettled;
            lose (describe(), false);
        }
    }

    juce::StringArray getOutputChannelNames() override { return settled() ? framework().getOutputChannelNames() : juce::StringArray(); }
    juce::StringArray getInputChannelNames() override { return settled() ? framework().getInputChannelNames() : juce::StringArray(); }

    juce::Array<double> getAvailableSampleRates() override
    {
        if (settled())
            return framework().getAvailableSampleRates();

        return error.isEmpty() ? juce::Array<double>{44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0} : juce::Array<double>();
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        if (settled())
            return framework().getAvailableBufferSizes();

        return error.isEmpty() ? juce::Array<int>{64, 128, 256, 512, 1024, 2048} : juce::Array<int>();
    }

    int getDefaultBufferSize() override { return settled() ? framework().getDefaultBufferSize() : (error.isEmpty() ? 512 : 0); }

    bool isOpen() override { return settled() ? framework().isOpen() : error.isEmpty() && askedOpen; }

    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (settled())
            framework().start (callback);
        else if (error.isEmpty() && askedOpen)
            pendingCallback = callback;
    }

    void stop() override
    {
        pendingCallback = nullptr;

        if (settled())
            framework().stop();
    }

    bool isPlaying() override { return settled() && framework().isPlaying(); }
    juce::String getLastError() override { return error.isNotEmpty() || ! settled() ? error : framework().getLastError(); }
    int getCurrentBufferSizeSamples() override { return settled() ? framework().getCurrentBufferSizeSamples() : (askedOpen ? asked.size : 0); }
    double getCurrentSampleRate() override { return settled() ? framework().getCurrentSampleRate() : (askedOpen ? asked.rate : 0.0); }
    int getCurrentBitDepth() override { return settled() ? framework().getCurrentBitDepth() : 0; }
    juce::BigInteger getActiveOutputChannels() const override { return settled() ? framework().getActiveOutputChannels() : (askedOpen ? asked.outputs : juce::BigInteger()); }
    juce::BigInteger getActiveInputChannels() const override { return settled() ? framework().getActiveInputChannels() : (askedOpen ? asked.inputs : juce::BigInteger()); }
    int getOutputLatencyInSamples() override { return settled() ? framework().getOutputLatencyInSamples() : 0; }
    int getInputLatencyInSamples() override { return settled() ? framework().getInputLatencyInSamples() : 0; }
    int getXRunCount() const noexcept override { return settled() ? framework().getXRunCount() : 0; }

    const juce::String inputName, outputName;

private:
    struct Asked
    {
        juce::BigInteger inputs, outputs;
        double rate = 0.0;
        int size = 0;
    };

    juce::String describe() const { return side->describe (getName()); }

    // Every call of its own ended and taken up, with a device.
    bool settled() const { return unsettled == 0 && error.isEmpty() && *made != nullptr; }
    juce::AudioIODevice& framework() const { return **made; }

    std::function<void()> givenUp()
    {
        return [this, living = alive]
        {
            if (! *living)
                return;

            --unsettled;
            lose (describe(), true, true);
        };
    }

    void settle (bool late)
    {
        if (! late || unsettled > 0 || ! askedOpen || error.isNotEmpty() || *made == nullptr)
            return;

        // Opened after the manager was told it had: as if it had answered then.
        if (pendingCallback != nullptr)
            framework().start (std::exchange (pendingCallback, nullptr));

        if (side->settledLate != nullptr)
            side->settledLate (*this, {}, false);

        if (announce != nullptr)
            announce();
    }

    void lose (const juce::String& why, bool late, bool notAnswered = false)
    {
        const auto first = error.isEmpty();
        error = why;
        pendingCallback = nullptr;

        if (first && late && askedOpen && side->settledLate != nullptr)
            side->settledLate (*this, error, notAnswered);
    }

    static double nearestRate (juce::AudioIODevice& device, double rate)
    {
        const auto rates = device.getAvailableSampleRates();

        if (rates.isEmpty() || rates.contains (rate))
            return rate;

        if (const auto current = device.getCurrentSampleRate(); current > 0 && rates.contains (current))
            return current;

        auto lowestAbove44 = 0.0;

        for (const auto r : rates)
            if (r >= 44100.0 && (lowestAbove44 < 1.0 || r < lowestAbove44))
                lowestAbove44 = r;

        return lowestAbove44 > 0.0 ? lowestAbove44 : rates[0];
    }

    static int nearestSize (juce::AudioIODevice& device, int size)
    {
        const auto sizes = device.getAvailableBufferSizes();
        return sizes.isEmpty() || sizes.contains (size) ? size : device.getDefaultBufferSize();
    }

    std::shared_ptr<ServerCalls> calls;
    std::shared_ptr<const ServerSide> side;
    // The framework's type that makes the device, which tells its channel
    // changes through it: it lives as long as the device.
    std::shared_ptr<juce::AudioIODeviceType> type;
    std::function<void()> announce;
    // Filled and used on the calls' thread; read here once a call ended.
    std::shared_ptr<std::unique_ptr<juce::AudioIODevice>> made = std::make_shared<std::unique_ptr<juce::AudioIODevice>>();
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int unsettled = 0;
    bool askedOpen = false;
    Asked asked;
    juce::AudioIODeviceCallback* pendingCallback = nullptr;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (BoundedDevice)
};

//==============================================================================
// A framework's device type under its own name, asked through ServerCalls.
// A scan that ends late is taken up when it ends: its devices are listed and
// the manager hears of them (until then the type lists what it listed
// before). The framework's type tells of a change of its devices from
// whatever thread found it; that reaches this type's listeners on the
// message thread.
class BoundedDeviceType final : public juce::AudioIODeviceType,
                                private juce::AudioIODeviceType::Listener,
                                private juce::AsyncUpdater
{
public:
    BoundedDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkType, std::shared_ptr<ServerCalls> serverCalls, std::shared_ptr<const ServerSide> serverSide)
        : juce::AudioIODeviceType (frameworkType->getTypeName())
        , calls (std::move (serverCalls))
        , side (std::move (serverSide))
        , separateInputsAndOutputs (frameworkType->hasSeparateInputsAndOutputs())
        , framework (std::move (frameworkType))
    {
        framework->addListener (this);
    }

    ~BoundedDeviceType() override
    {
        *alive = false;
        cancelPendingUpdate();
        framework->removeListener (this);
    }

    void scanForDevices() override
    {
        // The one still out brings the list.
        if (scanning)
            return;

        auto names = std::make_shared<Found>();
        scanning = true;
        const auto outcome = calls->call ([type = framework, names]
                                          {
                                              type->scanForDevices();
                                              *names = {type->getDeviceNames (true), type->getDeviceNames (false),
                                                        type->getDefaultDeviceIndex (true), type->getDefaultDeviceIndex (false)}; },
                                          [this, living = alive, names] (bool late)
                                          {
                                              if (! *living)
                                                  return;

                                              scanning = false;
                                              found = *names;

                                              if (! late)
                                                  return;

                                              callDeviceChangeListeners();

                                              if (side->scannedLate != nullptr)
                                                  side->scannedLate (getTypeName());
                                          },
                                          [this, living = alive]
                                          {
                                              // Nothing listed until it ends, which
                                              // lists the devices it found then.
                                              if (! *living)
                                                  return;

                                              found = {};
                                              callDeviceChangeListeners();
                                          },
                                          side->describe ({}),
                                          true);

        // While the server owes an answer the type lists nothing.
        if (outcome == ServerCalls::Outcome::refused)
        {
            scanning = false;
            found = {};
        }
    }

    juce::StringArray getDeviceNames (bool wantInputNames) const override { return wantInputNames ? found.inputs : found.outputs; }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? found.defaultInput : found.defaultOutput; }
    bool hasSeparateInputsAndOutputs() const override { return separateInputsAndOutputs; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (auto* bounded = dynamic_cast<BoundedDevice*> (device))
            return asInput ? found.inputs.indexOf (bounded->inputName) : found.outputs.indexOf (bounded->outputName);

        return -1;
    }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        if (! found.inputs.contains (inputName) && ! found.outputs.contains (outputName))
            return nullptr;

        auto device = std::make_unique<BoundedDevice> (
            calls, side, framework, [this, living = alive]
            {
                                                           if (*living)
                                                               callDeviceChangeListeners(); },
            outputName,
            inputName);

        if (device->make() == ServerCalls::Outcome::answered && device->madeNone())
            return nullptr;

        return device.release();
    }

private:
    struct Found
    {
        juce::StringArray inputs, outputs;
        int defaultInput = 0, defaultOutput = 0;
    };

    void audioDeviceListChanged() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { callDeviceChangeListeners(); }

    std::shared_ptr<ServerCalls> calls;
    std::shared_ptr<const ServerSide> side;
    const bool separateInputsAndOutputs;
    std::shared_ptr<juce::AudioIODeviceType> framework;
    Found found;
    bool scanning = false;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (BoundedDeviceType)
};
} // namespace

//==============================================================================
StandaloneDeviceManager::~StandaloneDeviceManager()
{
    // The device goes while this manager's part of the object is still
    // whole; nothing is told or taken up any more.
    onServerNotAnswering = nullptr;
    closing = true;
    closeAudioDevice();
}

juce::String StandaloneDeviceManager::getJackServerName()
{
    return juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", "default");
}

juce::String StandaloneDeviceManager::describeNotAnswering()
{
    return "The JACK server \"" + getJackServerName() + "\" did not answer within "
           + juce::String (answerTimeoutMs / 1000) + " seconds. Plexa carries on without it.";
}

juce::String StandaloneDeviceManager::describeAlsaNotAnswering (const juce::String& deviceName)
{
    const auto server = AlsaSoundServer::find (deviceName);
    const auto serverText = server.name.isEmpty() ? juce::String()
                                                  : " (" + server.name + (server.address.isEmpty() ? juce::String() : " at \"" + server.address + "\"") + ")";

    return "The sound server that ALSA's " + (deviceName.isEmpty() ? juce::String ("devices go") : "device \"" + deviceName + "\" goes")
           + " through" + serverText + " did not answer within " + juce::String (answerTimeoutMs / 1000)
           + " seconds. Plexa carries on without ALSA until it answers.";
}

void StandaloneDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
    {
        auto side = std::make_shared<ServerSide>();

        if (types[i]->getTypeName() == "JACK")
        {
            side->describe = [] (const juce::String&)
            { return describeNotAnswering(); };
        }
        else if (types[i]->getTypeName() == "ALSA")
        {
            side->describe = [] (const juce::String& deviceName)
            { return describeAlsaNotAnswering (deviceName); };
        }
        else
        {
            continue;
        }

        side->scannedLate = [this] (const juce::String& typeName)
        { takeUpLateScan (typeName); };
        side->settledLate = [this] (juce::AudioIODevice& device, const juce::String& error, bool notAnswered)
        { takeUpLateDevice (device, error, notAnswered); };

        auto calls = std::make_shared<ServerCalls> (types[i]->getTypeName(), [this] (const juce::String& message)
                                                    {
                                                        if (onServerNotAnswering != nullptr)
                                                            onServerNotAnswering (message); });
        std::unique_ptr<juce::AudioIODeviceType> framework (types.removeAndReturn (i));
        types.insert (i, new BoundedDeviceType (std::move (framework), std::move (calls), std::move (side)));
    }
}

void StandaloneDeviceManager::takeUpLateScan (const juce::String& typeName)
{
    juce::Logger::writeToLog ("The server behind " + typeName + " listed its devices late; taken up.");

    // Only the device last chosen is opened, and only while nothing newer
    // was chosen (that would be the device last chosen) and no device of
    // that type is open: with nothing open, or with a device of another type
    // that nobody chose open (the framework's own, for a chosen device it
    // could not list).
    const auto chosen = createStateXml();

    if (closing || chosen == nullptr || chosen->getStringAttribute ("deviceType") != typeName)
        return;

    if (auto* current = getCurrentAudioDevice(); current != nullptr && current->getTypeName() == typeName)
        return;

    if (getCurrentAudioDeviceType() != typeName)
    {
        // The framework's one way to another type that opens no device of
        // its own choosing first.
        closeAudioDevice();
        juce::ignoreUnused (initialise (0, HostEditorHolder::numOutputChannels, chosen.get(), false));
        return;
    }

    auto setup = getAudioDeviceSetup();
    setup.inputDeviceName = chosen->getStringAttribute ("audioInputDeviceName");
    setup.outputDeviceName = chosen->getStringAttribute ("audioOutputDeviceName");

    if (chosen->getStringAttribute ("audioDeviceName").isNotEmpty())
        setup.inputDeviceName = setup.outputDeviceName = chosen->getStringAttribute ("audioDeviceName");

    // A type chosen while it listed nothing: its default output, as the
    // framework gives a type that is chosen.
    if (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty())
        if (auto* type = getCurrentDeviceTypeObject())
            setup.outputDeviceName = type->getDeviceNames (false)[juce::jmax (0, type->getDefaultDeviceIndex (false))];

    setup.sampleRate = chosen->getDoubleAttribute ("audioDeviceRate", setup.sampleRate);
    setup.bufferSize = chosen->getIntAttribute ("audioDeviceBufferSize", setup.bufferSize);
    setup.useDefaultInputChannels = ! chosen->hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = ! chosen->hasAttribute ("audioDeviceOutChans");

    if (! setup.useDefaultInputChannels)
        setup.inputChannels.parseString (chosen->getStringAttribute ("audioDeviceInChans"), 2);

    if (! setup.useDefaultOutputChannels)
        setup.outputChannels.parseString (chosen->getStringAttribute ("audioDeviceOutChans"), 2);

    juce::ignoreUnused (setAudioDeviceSetup (setup, true));
}

void StandaloneDeviceManager::takeUpLateDevice (juce::AudioIODevice& device, const juce::String& error, bool notAnswered)
{
    if (closing || getCurrentAudioDevice() != &device)
        return;

    if (error.isEmpty())
    {
        juce::Logger::writeToLog ("The server behind " + device.getTypeName() + " opened \"" + device.getName() + "\" late; taken up.");
        return;
    }

    // As a device that could not be opened: nothing plays, the set-up chosen
    // is kept. (A server that did not answer has been told already.)
    juce::Logger::writeToLog ("\"" + device.getName() + "\" (" + device.getTypeName() + ") is closed: it could not be opened"
                              + (notAnswered ? juce::String (".") : ": " + error));
    closeAudioDevice();
    sendChangeMessage();
}
