#include "StandaloneDeviceManager.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
//==============================================================================
// The calls one device type makes that wait on a server, one at a time,
// each on a thread of its own. A call the server does not answer in time is
// left to its thread: what it uses is shared with it and goes when it ends.
// libjack serialises its clients' opening and closing, and a sound server
// that does not answer one ALSA device answers no other through it, so
// while that call hangs every other would too: nothing more is asked of the
// server until it has ended.
class ServerCalls
{
public:
    using Report = std::function<void (const juce::String&)>;

    explicit ServerCalls (Report reportToUse)
        : report (std::move (reportToUse))
    {
    }

    // Runs work and waits for it; false when the server did not answer in
    // time (told once, as message says) or still owes an earlier answer
    // (work is not run).
    bool call (std::function<void()> work, const juce::String& message)
    {
        if (! isAnswering())
            return false;

        auto started = start (std::move (work));

        if (wait (*started, StandaloneDeviceManager::answerTimeoutMs))
            return true;

        unanswered = std::move (started);
        juce::Logger::writeToLog (message);

        if (report != nullptr)
            report (message);

        return false;
    }

    // Deletes device (and the type that made it, when nothing else holds
    // it) from a thread of its own, as closing a client asks the server,
    // waiting for it as call() does; while the server owes an answer it goes
    // whenever that comes, without a wait.
    void dispose (std::shared_ptr<juce::AudioIODevice> device, std::shared_ptr<juce::AudioIODeviceType> maker, const juce::String& message)
    {
        if (device == nullptr)
            return;

        auto work = [gone = std::move (device), maker = std::move (maker)]() mutable
        {
            gone.reset();
            maker.reset();
        };

        if (isAnswering())
            call (std::move (work), message);
        else
            start (std::move (work));
    }

    bool isAnswering()
    {
        if (unanswered != nullptr && wait (*unanswered, 0))
            unanswered.reset();

        return unanswered == nullptr;
    }

private:
    struct Call
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };

    static std::shared_ptr<Call> start (std::function<void()> work)
    {
        auto state = std::make_shared<Call>();

        std::thread ([state, work = std::move (work)]() mutable
                     {
                         // What the work holds goes here too: deleting a
                         // device asks the server as well.
                         work();
                         work = nullptr;

                         const std::lock_guard<std::mutex> lock (state->mutex);
                         state->done = true;
                         state->ended.notify_all(); })
            .detach();

        return state;
    }

    static bool wait (Call& state, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (state.mutex);
        return state.ended.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&state]
                                     { return state.done; });
    }

    Report report;
    std::shared_ptr<Call> unanswered;
};

//==============================================================================
// What a device type wrapped here needs besides the framework's type: how to
// make that type anew, and what the user is told when the server behind a
// device (named, or empty for the type's scan) did not answer.
struct ServerSide
{
    std::function<juce::AudioIODeviceType*()> makeType;
    std::function<juce::String (const juce::String& deviceName)> describe;
};

//==============================================================================
// A device of a framework's device type, opened, closed and deleted through
// ServerCalls. One the server did not make in time has no device of the
// framework's and says why.
class BoundedDevice final : public juce::AudioIODevice
{
public:
    BoundedDevice (std::shared_ptr<ServerCalls> serverCalls,
                   std::shared_ptr<const ServerSide> serverSide,
                   std::shared_ptr<juce::AudioIODeviceType> maker,
                   std::shared_ptr<juce::AudioIODevice> device,
                   const juce::String& outName,
                   const juce::String& inName)
        : juce::AudioIODevice (outName.isEmpty() ? inName : outName, maker->getTypeName())
        , inputName (inName)
        , outputName (outName)
        , calls (std::move (serverCalls))
        , side (std::move (serverSide))
        , type (std::move (maker))
        , inner (std::move (device))
    {
        if (inner == nullptr)
            error = describe();
    }

    ~BoundedDevice() override
    {
        calls->dispose (std::move (inner), std::move (type), describe());
    }

    juce::StringArray getOutputChannelNames() override { return inner != nullptr ? inner->getOutputChannelNames() : juce::StringArray(); }
    juce::StringArray getInputChannelNames() override { return inner != nullptr ? inner->getInputChannelNames() : juce::StringArray(); }
    juce::Array<double> getAvailableSampleRates() override { return inner != nullptr ? inner->getAvailableSampleRates() : juce::Array<double>(); }
    juce::Array<int> getAvailableBufferSizes() override { return inner != nullptr ? inner->getAvailableBufferSizes() : juce::Array<int>(); }
    int getDefaultBufferSize() override { return inner != nullptr ? inner->getDefaultBufferSize() : 0; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int size) override
    {
        if (inner == nullptr)
            return error;

        auto result = std::make_shared<juce::String>();

        // Opening may tell of new channels through the type.
        if (! calls->call ([device = inner, maker = type, result, inputs, outputs, rate, size]
                           { *result = device->open (inputs, outputs, rate, size); },
                           describe()))
            return loseDevice();

        error = *result;
        return error;
    }

    void close() override
    {
        if (inner != nullptr && ! calls->call ([device = inner]
                                               { device->close(); },
                                               describe()))
            loseDevice();
    }

    bool isOpen() override { return inner != nullptr && inner->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override
    {
        if (inner != nullptr)
            inner->start (callback);
    }
    void stop() override
    {
        if (inner != nullptr)
            inner->stop();
    }
    bool isPlaying() override { return inner != nullptr && inner->isPlaying(); }
    juce::String getLastError() override { return inner != nullptr && error.isEmpty() ? inner->getLastError() : error; }
    int getCurrentBufferSizeSamples() override { return inner != nullptr ? inner->getCurrentBufferSizeSamples() : 0; }
    double getCurrentSampleRate() override { return inner != nullptr ? inner->getCurrentSampleRate() : 0.0; }
    int getCurrentBitDepth() override { return inner != nullptr ? inner->getCurrentBitDepth() : 0; }
    juce::BigInteger getActiveOutputChannels() const override { return inner != nullptr ? inner->getActiveOutputChannels() : juce::BigInteger(); }
    juce::BigInteger getActiveInputChannels() const override { return inner != nullptr ? inner->getActiveInputChannels() : juce::BigInteger(); }
    int getOutputLatencyInSamples() override { return inner != nullptr ? inner->getOutputLatencyInSamples() : 0; }
    int getInputLatencyInSamples() override { return inner != nullptr ? inner->getInputLatencyInSamples() : 0; }
    int getXRunCount() const noexcept override { return inner != nullptr ? inner->getXRunCount() : 0; }

    const juce::String inputName, outputName;

private:
    juce::String describe() const { return side->describe (getName()); }

    // The device goes from a thread of its own (never here, where the last
    // hold on it may be); this one has none from now on.
    juce::String loseDevice()
    {
        calls->dispose (std::move (inner), type, describe());
        error = describe();
        return error;
    }

    std::shared_ptr<ServerCalls> calls;
    std::shared_ptr<const ServerSide> side;
    // The framework's type that made inner, which tells its channel changes
    // through it: it lives as long as inner.
    std::shared_ptr<juce::AudioIODeviceType> type;
    std::shared_ptr<juce::AudioIODevice> inner;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (BoundedDevice)
};

//==============================================================================
// A framework's device type under its own name, asked through ServerCalls.
// The framework's type tells of a change of its devices from whatever thread
// found it; that reaches this type's listeners on the message thread.
class BoundedDeviceType final : public juce::AudioIODeviceType,
                                private juce::AudioIODeviceType::Listener,
                                private juce::AsyncUpdater
{
public:
    BoundedDeviceType (std::unique_ptr<juce::AudioIODeviceType> framework, std::shared_ptr<ServerCalls> serverCalls, std::shared_ptr<const ServerSide> serverSide)
        : juce::AudioIODeviceType (framework->getTypeName())
        , calls (std::move (serverCalls))
        , side (std::move (serverSide))
        , separateInputsAndOutputs (framework->hasSeparateInputsAndOutputs())
    {
        adopt (std::shared_ptr<juce::AudioIODeviceType> (std::move (framework)));
    }

    ~BoundedDeviceType() override
    {
        cancelPendingUpdate();
        adopt (nullptr);
    }

    void scanForDevices() override
    {
        found = {};

        // A type whose scan was left unanswered is still the call's.
        if (framework == nullptr && calls->isAnswering())
            adopt (std::shared_ptr<juce::AudioIODeviceType> (side->makeType()));

        if (framework == nullptr)
            return;

        auto names = std::make_shared<Found>();

        if (calls->call ([type = framework, names]
                         {
                             type->scanForDevices();
                             *names = {type->getDeviceNames (true), type->getDeviceNames (false),
                                       type->getDefaultDeviceIndex (true), type->getDefaultDeviceIndex (false)}; },
                         side->describe ({})))
        {
            found = *names;
        }
        else if (! calls->isAnswering())
        {
            adopt (nullptr);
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
        if (framework == nullptr || (! found.inputs.contains (inputName) && ! found.outputs.contains (outputName)))
            return nullptr;

        auto made = std::make_shared<std::unique_ptr<juce::AudioIODevice>>();

        if (! calls->call ([type = framework, made, outputName, inputName]
                           { made->reset (type->createDevice (outputName, inputName)); },
                           side->describe (outputName.isEmpty() ? inputName : outputName)))
            return new BoundedDevice (calls, side, framework, nullptr, outputName, inputName);

        if (*made == nullptr)
            return nullptr;

        return new BoundedDevice (calls, side, framework, std::shared_ptr<juce::AudioIODevice> (std::move (*made)), outputName, inputName);
    }

private:
    struct Found
    {
        juce::StringArray inputs, outputs;
        int defaultInput = 0, defaultOutput = 0;
    };

    void adopt (std::shared_ptr<juce::AudioIODeviceType> type)
    {
        if (framework != nullptr)
            framework->removeListener (this);

        framework = std::move (type);

        if (framework != nullptr)
            framework->addListener (this);
    }

    void audioDeviceListChanged() override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { callDeviceChangeListeners(); }

    std::shared_ptr<ServerCalls> calls;
    std::shared_ptr<const ServerSide> side;
    const bool separateInputsAndOutputs;
    std::shared_ptr<juce::AudioIODeviceType> framework;
    Found found;

    JUCE_DECLARE_NON_COPYABLE (BoundedDeviceType)
};
} // namespace

//==============================================================================
StandaloneDeviceManager::~StandaloneDeviceManager()
{
    // The device goes while this manager's part of the object is still
    // whole; nothing is told any more.
    onServerNotAnswering = nullptr;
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
    return "The sound server that ALSA's " + (deviceName.isEmpty() ? juce::String ("devices go") : "device \"" + deviceName + "\" goes")
           + " through did not answer within " + juce::String (answerTimeoutMs / 1000)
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
            side->makeType = []
            { return juce::AudioIODeviceType::createAudioIODeviceType_JACK(); };
            side->describe = [] (const juce::String&)
            { return describeNotAnswering(); };
        }
        else if (types[i]->getTypeName() == "ALSA")
        {
            side->makeType = []
            { return juce::AudioIODeviceType::createAudioIODeviceType_ALSA(); };
            side->describe = [] (const juce::String& deviceName)
            { return describeAlsaNotAnswering (deviceName); };
        }
        else
        {
            continue;
        }

        auto calls = std::make_shared<ServerCalls> ([this] (const juce::String& message)
                                                    {
                                                        if (onServerNotAnswering != nullptr)
                                                            onServerNotAnswering (message); });
        std::unique_ptr<juce::AudioIODeviceType> framework (types.removeAndReturn (i));
        types.insert (i, new BoundedDeviceType (std::move (framework), std::move (calls), std::move (side)));
    }
}
