// The framework's window system is declared with the window system's own
// headers, which nothing else of ours includes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "HostSafeEditor.h"

#include "FrameworkXErrors.h"
#include "HostRunLoops.h"

#include <atomic>
#include <cstring>

using namespace Steinberg;
using namespace PlexaVst3Module;

HostSafeController::HostSafeController (FUnknown* frameworkController)
    : object (frameworkController)
    , controller (queryOwned<Vst::IEditController> (frameworkController))
{
}

HostSafeController::~HostSafeController()
{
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
tresult PLUGIN_API HostSafeController::terminate() { return controller->terminate(); }
tresult PLUGIN_API HostSafeController::setComponentState (IBStream* state) { return controller->setComponentState (state); }
tresult PLUGIN_API HostSafeController::setState (IBStream* state) { return controller->setState (state); }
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
tresult PLUGIN_API HostSafeController::setComponentHandler (Vst::IComponentHandler* handler) { return controller->setComponentHandler (handler); }

IPlugView* PLUGIN_API HostSafeController::createView (FIDString name)
{
    auto* view = controller->createView (name);
    return view != nullptr ? new HostSafeView (view) : nullptr;
}

//==============================================================================
namespace
{
std::atomic<int> numLivingViews { 0 };
} // namespace

int HostSafeView::getNumLiving() noexcept
{
    return numLivingViews.load();
}

HostSafeView::HostSafeView (IPlugView* frameworkView)
    : view (frameworkView)
    , scaling (queryOwned<IPlugViewContentScaleSupport> (frameworkView))
{
    frame.owner = this;
    ++numLivingViews;
}

HostSafeView::~HostSafeView()
{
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

tresult PLUGIN_API HostSafeView::isPlatformTypeSupported (FIDString type) { return view->isPlatformTypeSupported (type); }

tresult PLUGIN_API HostSafeView::attached (void* parent, FIDString type)
{
    if (isAttached)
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
    const auto result = view->attached (parent, type);
    isAttached = result == kResultOk;
    FrameworkXErrors::noteFrameworkDisplay();

    if (! isAttached)
    {
        HostRunLoops::withdrawView (this);
        FrameworkXErrors::viewRemoved();
    }

    return result;
}

tresult PLUGIN_API HostSafeView::removed()
{
    if (! isAttached)
        return kResultFalse;

    // The framework unregisters from this view's run loop while it removes
    // its editor, which needs the frame. Its window went with the host's
    // when the host destroyed that first.
    view->setFrame (&frame);
    const auto result = view->removed();
    FrameworkXErrors::viewRemoved();

    isAttached = false;
    parentWindow = 0;

    // From now on nothing reaches the host: not its frame, not its run loop.
    HostRunLoops::withdrawView (this);
    forgetHost();
    return result;
}

void HostSafeView::forgetHost()
{
    releaseIfSet (hostLoop);
    releaseIfSet (hostFrame);
}

tresult PLUGIN_API HostSafeView::onWheel (float distance) { return view->onWheel (distance); }
tresult PLUGIN_API HostSafeView::onKeyDown (char16 key, int16 keyCode, int16 modifiers) { return view->onKeyDown (key, keyCode, modifiers); }
tresult PLUGIN_API HostSafeView::onKeyUp (char16 key, int16 keyCode, int16 modifiers) { return view->onKeyUp (key, keyCode, modifiers); }
tresult PLUGIN_API HostSafeView::getSize (ViewRect* size) { return view->getSize (size); }
tresult PLUGIN_API HostSafeView::onSize (ViewRect* newSize) { return view->onSize (newSize); }
tresult PLUGIN_API HostSafeView::onFocus (TBool state) { return view->onFocus (state); }
tresult PLUGIN_API HostSafeView::canResize() { return view->canResize(); }
tresult PLUGIN_API HostSafeView::checkSizeConstraint (ViewRect* rect) { return view->checkSizeConstraint (rect); }

tresult PLUGIN_API HostSafeView::setContentScaleFactor (ScaleFactor factor)
{
    return scaling != nullptr ? scaling->setContentScaleFactor (factor) : kResultFalse;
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

    if (isAttached)
        HostRunLoops::serveView (this, newLoop);

    releaseIfSet (hostLoop);
    hostLoop = newLoop;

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
    XWindowAttributes attributes {};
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
    if (owner->hostFrame == nullptr || ! owner->isAttached || owner->isParentWindowGone())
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
