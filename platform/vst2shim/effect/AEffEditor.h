// The editor side of the VST2 effect base: an effect that shows a window
// hands one of these to AudioEffectX::setEditor, which owns it and routes the
// host's editor calls (size, open in the host's window, idle, close) to it.
#pragma once

#include <pluginterfaces/vst2.x/aeffectx.h>

class AudioEffectX;

class AEffEditor
{
public:
    explicit AEffEditor (AudioEffectX* owner) noexcept
        : effect (owner)
    {
    }

    virtual ~AEffEditor() = default;

    AEffEditor (const AEffEditor&) = delete;
    AEffEditor& operator= (const AEffEditor&) = delete;

    // The size the host should give the window; the record stays the
    // editor's, hosts keep only the pointer.
    virtual bool getRect (ERect** rect)
    {
        *rect = nullptr;
        return false;
    }

    // parentWindow is the host's native window (an X11 window id on Linux).
    virtual bool open (void* parentWindow)
    {
        systemWindow = parentWindow;
        return true;
    }

    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}

    bool isOpen() const noexcept { return systemWindow != nullptr; }

protected:
    AudioEffectX* effect;
    void* systemWindow = nullptr;
};
