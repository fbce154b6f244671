// A small base for VST2 effects written against the project's VST2 interface.
//
// It owns the AEffect record the host sees, turns the host's dispatcher calls
// into virtual functions with the answers an effect gives when it has nothing
// to say (no chunks, no pin properties, no speaker arrangement, every canDo
// unknown, every parameter automatable), and wraps the host callbacks an
// effect makes (automation, latency and display changes, the sample rate).
//
// Plain C++ on top of the interface headers: an effect built on it links no
// other part of the project.
#pragma once

#include "AEffEditor.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <memory>

class AudioEffectX
{
public:
    AudioEffectX (audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffectX();

    AudioEffectX (const AudioEffectX&) = delete;
    AudioEffectX& operator= (const AudioEffectX&) = delete;

    AEffect* getAeffect() noexcept { return &effect; }

    //==============================================================================
    // Identity and capabilities, set by the derived effect's constructor.
    void setUniqueID (VstInt32 id) noexcept { effect.uniqueID = id; }
    void setNumInputs (VstInt32 count) noexcept { effect.numInputs = count; }
    void setNumOutputs (VstInt32 count) noexcept { effect.numOutputs = count; }
    void canProcessReplacing (bool state = true) noexcept { setFlag (effFlagsCanReplacing, state); }
    void canDoubleReplacing (bool state = true) noexcept { setFlag (effFlagsCanDoubleReplacing, state); }
    void canMono (bool state = true) noexcept { setFlag (effFlagsCanMono, state); }
    void isSynth (bool state = true) noexcept { setFlag (effFlagsIsSynth, state); }
    void programsAreChunks (bool state = true) noexcept { setFlag (effFlagsProgramChunks, state); }

    // The latency the host reads from the record; call ioChanged() to make a
    // running host read it again.
    void setInitialDelay (VstInt32 delay) noexcept { effect.initialDelay = delay; }
    VstInt32 getInitialDelay() const noexcept { return effect.initialDelay; }

    // Takes ownership of the editor and tells hosts there is one.
    void setEditor (AEffEditor* newEditor);
    AEffEditor* getEditor() const noexcept { return editor.get(); }

    //==============================================================================
    // Calls into the host.
    void setParameterAutomated (VstInt32 index, float value);
    // A user's gesture on a parameter begins and ends, so hosts record it as one.
    bool beginEdit (VstInt32 index);
    bool endEdit (VstInt32 index);
    // Whether the host says it can do what the text names ("sizeWindow", ...).
    bool canHostDo (const char* text);
    // Asks the host to give the editor's window a new size; true when it did.
    bool sizeWindow (VstInt32 width, VstInt32 height);
    bool ioChanged();
    bool updateDisplay();
    // Asks the host for its sample rate and keeps it when the host gives one.
    float updateSampleRate();
    float getSampleRate() const noexcept { return sampleRate; }
    VstInt32 getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    // Called by the host through the record. The defaults are the answers of
    // an effect that does not support the feature.
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate (float rate) { sampleRate = rate; }
    virtual void setBlockSize (VstInt32 size) { blockSize = size; }

    virtual void processReplacing (float** inputs, float** outputs, VstInt32 sampleFrames) = 0;

    virtual void setParameter (VstInt32 index, float value) {}
    virtual float getParameter (VstInt32 index) { return 0.0f; }
    virtual bool canParameterBeAutomated (VstInt32 index) { return true; }
    virtual void getParameterLabel (VstInt32 index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay (VstInt32 index, char* text) { text[0] = 0; }
    virtual void getParameterName (VstInt32 index, char* text) { text[0] = 0; }

    virtual void setProgram (VstInt32 program) { currentProgram = program; }
    virtual VstInt32 getProgram() { return currentProgram; }
    virtual void setProgramName (char* name) {}
    virtual void getProgramName (char* name) { name[0] = 0; }
    virtual bool getProgramNameIndexed (VstInt32 category, VstInt32 index, char* text) { return false; }

    virtual bool getEffectName (char* name) { return false; }
    virtual bool getVendorString (char* text) { return false; }
    virtual bool getProductString (char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstPlugCategory getPlugCategory();
    virtual VstInt32 canDo (char* text) { return 0; }

protected:
    // Routes one host call; an effect that answers more opcodes overrides it
    // and passes the rest on.
    virtual VstIntPtr dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    AEffect effect{};
    audioMasterCallback audioMaster = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms = 0;
    VstInt32 currentProgram = 0;

private:
    std::unique_ptr<AEffEditor> editor;

    void setFlag (int flag, bool state) noexcept;
    VstIntPtr callHost (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    static VstIntPtr dispatchCallback (AEffect*, int opcode, int index, VstIntPtr value, void* ptr, float opt);
    static void setParameterCallback (AEffect*, int index, float value);
    static float getParameterCallback (AEffect*, int index);
    static void processReplacingCallback (AEffect*, float** inputs, float** outputs, int sampleFrames);
};
