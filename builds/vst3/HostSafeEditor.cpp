// The framework's window system is declared with the window system's own
// headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "HostSafeEditor.h"

#include "FrameworkXErrors.h"
#include "HostRunLoops.h"
#include "ProcessorMadeHere.h"

#include "core/MessageThreadCall.h"
#include "platform/XEventWake.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

using namespace Steinberg;
using namespace PlexaVst3Module;

HostSafeController::HostSafeController (FUnknown* frameworkController)
    : object (frameworkController)
    , controller (queryOwned<Vst::IEditController> (frameworkController))
{
}

HostSafeController::~HostSafeController()
{
    if (handler != nullptr)
    {
        handler->detach();
        handler->release();
    }

    // Views of this controller may live on (they hold the framework's
    // controller, not this one); none may take another controller at this
    // address for this one.
    HostSafeView::controllerReleased (this);
    releaseIfSet (controller);
    releaseIfSet (object);
}

tresult PLUGIN_API HostSafeController::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, IPluginBase::iid) || isInterface (iid, Vst::IEditController::iid))
    {
        addRef();
        *obj = static_cast<Vst::IEditController*> (this);
        return kResultOk;
    }

    return object->queryInterface (iid, obj);
}

tresult PLUGIN_API HostSafeController::initialize (FUnknown* context) { return controller->initialize (context); }
tresult PLUGIN_API HostSafeController::terminate()
{
    // The framework's controller lets go of the processor here, which its
    // views' editors still use (and its views would make their next editor
    // from).
    HostSafeView::controllerGoing (this);
    return controller->terminate();
}

namespace
{
// The controller's call with the handler knowing it is a state call.
template <typename Call>
tresult asStateCall (StateCallHandler* handler, Call&& call)
{
    if (handler == nullptr)
        return call();

    handler->stateCallBegins();
    const auto result = call();
    handler->stateCallEnded();
    return result;
}
} // namespace

tresult PLUGIN_API HostSafeController::setComponentState (IBStream* state)
{
    return asStateCall (handler, [&]
                        { return controller->setComponentState (state); });
}

tresult PLUGIN_API HostSafeController::setState (IBStream* state)
{
    return asStateCall (handler, [&]
                        { return controller->setState (state); });
}
tresult PLUGIN_API HostSafeController::getState (IBStream* state) { return controller->getState (state); }
int32 PLUGIN_API HostSafeController::getParameterCount() { return controller->getParameterCount(); }
tresult PLUGIN_API HostSafeController::getParameterInfo (int32 paramIndex, Vst::ParameterInfo& info) { return controller->getParameterInfo (paramIndex, info); }

tresult PLUGIN_API HostSafeController::getParamStringByValue (Vst::ParamID id, Vst::ParamValue valueNormalized, Vst::String128 string)
{
    return controller->getParamStringByValue (id, valueNormalized, string);
}

tresult PLUGIN_API HostSafeController::getParamValueByString (Vst::ParamID id, Vst::TChar* string, Vst::ParamValue& valueNormalized)
{
    return controller->getParamValueByString (id, string, valueNormalized);
}

Vst::ParamValue PLUGIN_API HostSafeController::normalizedParamToPlain (Vst::ParamID id, Vst::ParamValue value) { return controller->normalizedParamToPlain (id, value); }
Vst::ParamValue PLUGIN_API HostSafeController::plainParamToNormalized (Vst::ParamID id, Vst::ParamValue value) { return controller->plainParamToNormalized (id, value); }
Vst::ParamValue PLUGIN_API HostSafeController::getParamNormalized (Vst::ParamID id) { return controller->getParamNormalized (id); }
tresult PLUGIN_API HostSafeController::setParamNormalized (Vst::ParamID id, Vst::ParamValue value) { return controller->setParamNormalized (id, value); }
tresult PLUGIN_API HostSafeController::setComponentHandler (Vst::IComponentHandler* hostHandler)
{
    auto* previous = handler;
    handler = hostHandler != nullptr ? new StateCallHandler (hostHandler) : nullptr;
    const auto result = controller->setComponentHandler (handler);

    if (previous != nullptr)
    {
        previous->detach();
        previous->release();
    }

    return result;
}

//==============================================================================
StateCallHandler::StateCallHandler (Vst::IComponentHandler* hostHandler)
    : host (hostHandler)
    , runLoop (queryOwned<Linux::IRunLoop> (hostHandler))
{
    host->addRef();
}

StateCallHandler::~StateCallHandler()
{
    detach();
    releaseIfSet (host);
}

tresult PLUGIN_API StateCallHandler::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, Vst::IComponentHandler::iid))
    {
        addRef();
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }

    // The host's other interfaces (IComponentHandler2, its run loop) are
    // its own.
    if (host == nullptr)
    {
        *obj = nullptr;
        return kNoInterface;
    }

    return host->queryInterface (iid, obj);
}

tresult PLUGIN_API StateCallHandler::beginEdit (Vst::ParamID id)
{
    deliverOwed();
    return host != nullptr ? host->beginEdit (id) : kResultFalse;
}

tresult PLUGIN_API StateCallHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    return host != nullptr ? host->performEdit (id, value) : kResultFalse;
}

tresult PLUGIN_API StateCallHandler::endEdit (Vst::ParamID id)
{
    return host != nullptr ? host->endEdit (id) : kResultFalse;
}

tresult PLUGIN_API StateCallHandler::restartComponent (int32 flags)
{
    if (host == nullptr)
        return kResultFalse;

    if (stateCalls.load() == 0)
    {
        deliverOwed();
        return host->restartComponent (flags);
    }

    owed.fetch_or (flags);
    return kResultOk;
}

void StateCallHandler::stateCallBegins()
{
    ++stateCalls;
}

void StateCallHandler::stateCallEnded()
{
    if (--stateCalls > 0 || owed.load() == 0 || runLoop == nullptr || timerSet.exchange (true))
        return;

    // The host's run loop calls back after the host's own call is over.
    if (runLoop->registerTimer (this, 1) != kResultOk)
        timerSet.store (false);
}

void PLUGIN_API StateCallHandler::onTimer()
{
    if (timerSet.exchange (false) && runLoop != nullptr)
        runLoop->unregisterTimer (this);

    deliverOwed();
}

void StateCallHandler::deliverOwed()
{
    if (stateCalls.load() > 0 || host == nullptr)
        return;

    if (const auto flags = owed.exchange (0))
        host->restartComponent (flags);
}

void StateCallHandler::detach()
{
    if (timerSet.exchange (false) && runLoop != nullptr)
        runLoop->unregisterTimer (this);

    releaseIfSet (runLoop);
}

IPlugView* PLUGIN_API HostSafeController::createView (FIDString name)
{
    takeProcessorOfEditorMadeHere();
    auto* view = controller->createView (name);
    const auto* processor = takeProcessorOfEditorMadeHere();
    return view != nullptr ? new HostSafeView (view, this, processor) : nullptr;
}

//==============================================================================
namespace
{
std::atomic<int> numLivingViews{0};

// Every view of the process, for the processors and controllers that go
// before their views.
std::mutex livingViewsLock;
std::vector<HostSafeView*> livingViews;

// Set as the module is loaded, before the host can make a processor.
[[maybe_unused]] const bool viewsHearOfGoingProcessors = (PlexaVst3Module::setProcessorGoingHandler (&HostSafeView::processorGoing), true);
} // namespace

int HostSafeView::getNumLiving() noexcept
{
    return numLivingViews.load();
}

HostSafeView::HostSafeView (IPlugView* frameworkView, const void* madeBy, const void* shownProcessor)
    : view (frameworkView)
    , scaling (queryOwned<IPlugViewContentScaleSupport> (frameworkView))
    , maker (madeBy)
    , processor (shownProcessor)
{
    frame.owner = this;
    ++numLivingViews;
    const std::lock_guard<std::mutex> lock (livingViewsLock);
    livingViews.push_back (this);
}

HostSafeView::~HostSafeView()
{
    {
        const std::lock_guard<std::mutex> lock (livingViewsLock);
        livingViews.erase (std::remove (livingViews.begin(), livingViews.end(), this), livingViews.end());
    }

    // A host that releases an attached view without removing it: removed
    // as the host should have, while the frame still answers.
    if (isAttached)
        removed();

    view->setFrame (nullptr);
    forgetHost();
    releaseIfSet (scaling);
    releaseIfSet (view);
    --numLivingViews;
}

void HostSafeView::processorGoing (const void* goingProcessor)
{
    if (goingProcessor != nullptr)
        dropEditorsWhere ([goingProcessor] (const HostSafeView& v)
                          { return v.processor == goingProcessor; });
}

void HostSafeView::controllerGoing (const void* goingController)
{
    if (goingController != nullptr)
        dropEditorsWhere ([goingController] (const HostSafeView& v)
                          { return v.maker == goingController; });
}

void HostSafeView::controllerReleased (const void* releasedController)
{
    const std::lock_guard<std::mutex> lock (livingViewsLock);

    for (auto* v : livingViews)
        if (v->maker == releasedController)
            v->maker = nullptr;
}

template <typename Matches>
void HostSafeView::dropEditorsWhere (Matches matches)
{
    // Held while their editors go: a host may release a view meanwhile.
    std::vector<HostSafeView*> going;

    {
        const std::lock_guard<std::mutex> lock (livingViewsLock);

        for (auto* v : livingViews)
        {
            if (! v->editorGone && matches (*v))
            {
                v->addRef();
                going.push_back (v);
            }
        }
    }

    if (going.empty())
        return;

    // Components go on the message thread; a host that ends its instance
    // on another thread waits for it.
    const auto drop = [&going]
    {
        for (auto* v : going)
            v->dropEditor();
    };

    if (! MessageThreadCall::run (drop))
        drop();

    for (auto* v : going)
        v->release();
}

void HostSafeView::dropEditor()
{
    if (editorGone)
        return;

    // The framework's view makes its editor when it is made, and takes it
    // down in removed(), attached or not.
    view->setFrame (&frame);
    view->removed();

    if (isAttached)
    {
        FrameworkXErrors::viewRemoved();
        XEventWake::viewClosed();
        HostRunLoops::withdrawView (this);
    }

    editorGone = true;
}

tresult PLUGIN_API HostSafeView::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, IPlugView::iid))
    {
        addRef();
        *obj = static_cast<IPlugView*> (this);
        return kResultOk;
    }

    if (isInterface (iid, IPlugViewContentScaleSupport::iid) && scaling != nullptr)
    {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostSafeView::isPlatformTypeSupported (FIDString type)
{
    return editorGone ? kResultFalse : view->isPlatformTypeSupported (type);
}

tresult PLUGIN_API HostSafeView::attached (void* parent, FIDString type)
{
    // Without its processor there is nothing left to show. A host's frame
    // without a run loop leaves nothing to deliver the editor's window
    // events and timers (the framework's own message thread stops for
    // attached views): the view says it cannot be attached rather than
    // never paint. A frame may still come after attached(), with its loop.
    if (isAttached || editorGone || (hostFrame != nullptr && hostLoop == nullptr))
        return kResultFalse;

    // The framework learns its run loop from the frame while it attaches,
    // and registers on it at once: the host's loop serves from here on, if
    // the host gave one yet.
    view->setFrame (&frame);
    parentWindow = (unsigned long) reinterpret_cast<uintptr_t> (parent);
    // Attached from here on: the framework tells the host its size while it
    // attaches.
    FrameworkXErrors::viewAttached();
    isAttached = true;
    HostRunLoops::serveView (this, hostLoop);
    // Before the framework's window goes in: the embedding's own round
    // trips read the events that come with it.
    juce::XWindowSystem::getInstance();
    XEventWake::viewOpened();
    const auto result = view->attached (parent, type);
    isAttached = result == kResultOk;
    FrameworkXErrors::noteFrameworkDisplay();

    if (! isAttached)
    {
        HostRunLoops::withdrawView (this);
        FrameworkXErrors::viewRemoved();
        XEventWake::viewClosed();
    }

    return result;
}

tresult PLUGIN_API HostSafeView::removed()
{
    if (! isAttached)
        return kResultFalse;

    isAttached = false;
    parentWindow = 0;

    if (editorGone)
        return kResultOk;

    // The framework unregisters from this view's run loop while it removes
    // its editor, which needs the frame. Its window went with the host's
    // when the host destroyed that first.
    view->setFrame (&frame);
    const auto result = view->removed();
    FrameworkXErrors::viewRemoved();
    XEventWake::viewClosed();

    // From now on nothing reaches the host until the view is attached
    // again; the frame and its run loop are kept for that (a host gives the
    // frame once), and let go when the host takes the frame away or
    // releases the view.
    HostRunLoops::withdrawView (this);
    return result;
}

void HostSafeView::forgetHost()
{
    releaseIfSet (hostLoop);
    releaseIfSet (hostFrame);
}

// Once the editor has gone, the framework's view would reach its processor
// through any of these: the view answers alone.
tresult PLUGIN_API HostSafeView::onWheel (float distance) { return editorGone ? kResultFalse : view->onWheel (distance); }
tresult PLUGIN_API HostSafeView::onKeyDown (char16 key, int16 keyCode, int16 modifiers) { return editorGone ? kResultFalse : view->onKeyDown (key, keyCode, modifiers); }
tresult PLUGIN_API HostSafeView::onKeyUp (char16 key, int16 keyCode, int16 modifiers) { return editorGone ? kResultFalse : view->onKeyUp (key, keyCode, modifiers); }
tresult PLUGIN_API HostSafeView::getSize (ViewRect* size) { return editorGone ? kResultFalse : view->getSize (size); }
tresult PLUGIN_API HostSafeView::onSize (ViewRect* newSize) { return editorGone ? kResultOk : view->onSize (newSize); }
tresult PLUGIN_API HostSafeView::onFocus (TBool state) { return editorGone ? kResultFalse : view->onFocus (state); }
tresult PLUGIN_API HostSafeView::canResize() { return editorGone ? kResultFalse : view->canResize(); }
tresult PLUGIN_API HostSafeView::checkSizeConstraint (ViewRect* rect) { return editorGone ? kResultFalse : view->checkSizeConstraint (rect); }

tresult PLUGIN_API HostSafeView::setContentScaleFactor (ScaleFactor factor)
{
    return scaling != nullptr && ! editorGone ? scaling->setContentScaleFactor (factor) : kResultFalse;
}

tresult PLUGIN_API HostSafeView::setFrame (IPlugFrame* newFrame)
{
    // The host may give the frame before or after attached(), take it away
    // or give another one while attached, whose run loop may be another.
    // What the framework registered follows the loop (HostRunLoops); a loop
    // taken away with its frame is left at once, while the host still holds
    // it.
    if (newFrame != nullptr)
        newFrame->addRef();

    releaseIfSet (hostFrame);
    hostFrame = newFrame;
    auto* newLoop = queryOwned<Linux::IRunLoop> (newFrame);

    if (isAttached && ! editorGone)
        HostRunLoops::serveView (this, newLoop);

    releaseIfSet (hostLoop);
    hostLoop = newLoop;

    if (editorGone)
        return kResultOk;

    // The framework's view keeps this view's frame (it needs the run loop
    // when it is removed).
    return view->setFrame (&frame);
}

bool HostSafeView::isParentWindowGone() const
{
    if (parentWindow == 0 || ! isAttached)
        return true;

    auto* display = FrameworkXErrors::getFrameworkDisplay();

    if (display == nullptr)
        return false;

    // Asked on the framework's own connection, whose errors end in this
    // module while the view is attached.
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    XWindowAttributes attributes{};
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) parentWindow, &attributes) == 0;
}

//==============================================================================
tresult PLUGIN_API HostSafeView::Frame::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, IPlugFrame::iid))
    {
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }

    // The framework asks for the run loop and never gives the reference
    // back: the run loop is the view's, and lives as long as it does.
    if (isInterface (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (&owner->runLoop);
        return kResultOk;
    }

    if (owner->hostFrame != nullptr)
        return owner->hostFrame->queryInterface (iid, obj);

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostSafeView::Frame::resizeView (IPlugView*, ViewRect* newSize)
{
    // The host knows the view it made: this one, not the framework's.
    if (owner->hostFrame == nullptr || ! owner->isAttached || owner->editorGone || owner->isParentWindowGone())
        return kResultFalse;

    return owner->hostFrame->resizeView (owner, newSize);
}

//==============================================================================
tresult PLUGIN_API HostSafeView::RunLoop::queryInterface (const TUID iid, void** obj)
{
    if (isInterface (iid, FUnknown::iid) || isInterface (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API HostSafeView::RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return HostRunLoops::registerEventHandler (handler, fd);
}

tresult PLUGIN_API HostSafeView::RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    return HostRunLoops::unregisterEventHandler (handler);
}

tresult PLUGIN_API HostSafeView::RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return HostRunLoops::registerTimer (handler, milliseconds);
}

tresult PLUGIN_API HostSafeView::RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    return HostRunLoops::unregisterTimer (handler);
}
