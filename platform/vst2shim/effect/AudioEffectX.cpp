/*
 * Connects the plain C record that a VST2 host holds to the virtual functions of an effect object.
 * The constructor fills the record with static callbacks and a pointer to the object; each host
 * call enters through one of them, finds the object again with effectOf and continues into a
 * virtual function, most through dispatcher. Calls the other way all pass through callHost. The
 * record is a member of the object, so both end together when the host sends effClose.
 */
#include "platform/vst2shim/effect/AudioEffectX.h"

namespace
{
// The four characters hosts expect from the identify call.
constexpr VstIntPtr identifyAnswer = CCONST ('N', 'v', 'E', 'f');

AudioEffectX* effectOf (AEffect* e) noexcept
{
    // The cast from void* is exact because the constructor stored this as an AudioEffectX*,
    // whatever other bases the derived effect has.
    return e != nullptr ? static_cast<AudioEffectX*> (e->object) : nullptr;
}
} // namespace

// The count of programs is kept twice: in the record for the host, and in numPrograms, which
// dispatcher uses as its range limit.
AudioEffectX::AudioEffectX (audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster (master)
    , numPrograms (programs)
{
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatchCallback;
    effect.setParameter = setParameterCallback;
    effect.getParameter = getParameterCallback;
    effect.processReplacing = processReplacingCallback;
    // Only hosts from before replacing processing use process(); they get
    // replacing output rather than a null call.
    effect.process = processReplacingCallback;
    effect.numPrograms = programs;
    effect.numParams = params;
    // One input and two outputs hold until the derived constructor sets its own counts.
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.object = this;
    effect.version = 1;
}

// The derived effect is gone by now: its editor was closed when the host
// closed the effect, and is only deleted here.
AudioEffectX::~AudioEffectX() = default;

void AudioEffectX::setEditor (AEffEditor* newEditor)
{
    // An earlier editor is deleted here. Null is allowed and clears the flag, so the flag follows
    // the pointer.
    editor.reset (newEditor);
    setFlag (effFlagsHasEditor, editor != nullptr);
}

void AudioEffectX::setFlag (int flag, bool state) noexcept
{
    if (state)
        effect.flags |= flag;
    else
        effect.flags &= ~(VstIntPtr) flag;
}

// Follows the flag set by isSynth(), so a synth needs no override of its own.
VstPlugCategory AudioEffectX::getPlugCategory()
{
    return (effect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategUnknown;
}

//==============================================================================
VstIntPtr AudioEffectX::callHost (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // Without a host callback the answer is 0, which the wrappers below turn into false or an
    // unchanged sample rate.
    return audioMaster != nullptr ? audioMaster (&effect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffectX::setParameterAutomated (VstInt32 index, float value)
{
    // The effect takes the value first, so a host that reads the parameter during the notification
    // finds it already applied.
    setParameter (index, value);
    callHost (audioMasterAutomate, index, 0, nullptr, value);
}

bool AudioEffectX::beginEdit (VstInt32 index)
{
    return callHost (audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit (VstInt32 index)
{
    return callHost (audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::canHostDo (const char* text)
{
    // Tested with > 0 and not != 0, because a host may answer a negative number for a definite no.
    return callHost (audioMasterCanDo, 0, 0, const_cast<char*> (text), 0.0f) > 0;
}

bool AudioEffectX::sizeWindow (VstInt32 width, VstInt32 height)
{
    // The width travels in the index argument and the height in value.
    return callHost (audioMasterSizeWindow, width, height, nullptr, 0.0f) != 0;
}

bool AudioEffectX::ioChanged()
{
    return callHost (audioMasterIOChanged, 0, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::updateDisplay()
{
    return callHost (audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f) != 0;
}

float AudioEffectX::updateSampleRate()
{
    auto rate = callHost (audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);

    // Zero or less keeps the former rate, 44100 at the start. A new rate goes straight into the
    // field; setSampleRate is not called.
    if (rate > 0)
        sampleRate = (float) rate;

    return sampleRate;
}

//==============================================================================
VstIntPtr AudioEffectX::dispatcher (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    auto* text = static_cast<char*> (ptr);

    // Every opcode that writes or reads a string needs the host's buffer.
    switch (opcode)
    {
        case effSetProgramName:
        case effGetProgramName:
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
        case effGetProgramNameIndexed:
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString:
        case effCanDo:
            // The default string getters write text[0] unchecked, so a null buffer has to stop
            // here.
            if (text == nullptr)
                return 0;
            break;
        default:
            break;
    }

    switch (opcode)
    {
        case effOpen:
            open();
            return 0;
        case effClose:
            // A host may close the effect with its editor still open; the
            // editor is shut while the effect it shows still exists.
            if (editor != nullptr && editor->isOpen())
                editor->close();
            close();
            // The host's AEffect pointer dies with this object, which must have been made with
            // new. Nothing after this line may touch a member.
            delete this;
            return 1;

        case effSetProgram:
            // Checked before narrowing: with 8 programs, 0 to 7 pass and 8 is ignored, and
            // 4294967296 cannot shrink to program 0.
            if (value >= 0 && value < numPrograms)
                setProgram ((VstInt32) value);
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            setProgramName (text);
            return 0;
        case effGetProgramName:
            getProgramName (text);
            return 0;
        case effGetProgramNameIndexed:
            // Here value carries the category and index the program.
            return getProgramNameIndexed ((VstInt32) value, index, text) ? 1 : 0;

        case effGetParamLabel:
            getParameterLabel (index, text);
            return 0;
        case effGetParamDisplay:
            getParameterDisplay (index, text);
            return 0;
        case effGetParamName:
            getParameterName (index, text);
            return 0;
        case effCanBeAutomated:
            return canParameterBeAutomated (index) ? 1 : 0;

        case effSetSampleRate:
            setSampleRate (opt);
            return 0;
        case effSetBlockSize:
            setBlockSize ((VstInt32) value);
            return 0;
        case effMainsChanged:
            if (value != 0)
                resume();
            else
                suspend();
            return 0;

        case effIdentify:
            return identifyAnswer;
        case effGetPlugCategory:
            return getPlugCategory();
        case effGetEffectName:
            return getEffectName (text) ? 1 : 0;
        case effGetVendorString:
            return getVendorString (text) ? 1 : 0;
        case effGetProductString:
            return getProductString (text) ? 1 : 0;
        case effGetVendorVersion:
            return getVendorVersion();
        case effGetVstVersion:
            return getVstVersion();
        case effCanDo:
            return canDo (text);
        case effGetCurrentMidiProgram:
            return -1;

        case effEditGetRect:
            // getRect writes through the pointer even when it has no size to give, so null must
            // not reach it.
            if (ptr == nullptr || editor == nullptr)
                return 0;
            return editor->getRect (static_cast<ERect**> (ptr)) ? 1 : 0;
        case effEditOpen:
            // An override of open must record the window in systemWindow, through the base or
            // itself. Otherwise isOpen() stays false, and idle and close calls never reach the
            // editor.
            return editor != nullptr && ptr != nullptr && editor->open (ptr) ? 1 : 0;
        case effEditClose:
            if (editor != nullptr && editor->isOpen())
                editor->close();
            return 0;
        case effEditIdle:
            if (editor != nullptr && editor->isOpen())
                editor->idle();
            return 0;

        // The address of the input pointer comes as an integer in value, that of the output in
        // ptr, hence the two different casts.
        case effGetSpeakerArrangement:
            // No arrangement of our own: hand back none rather than leaving
            // the host's pointers as they were.
            if (auto** input = reinterpret_cast<VstSpeakerArrangement**> (value))
                *input = nullptr;
            if (auto** output = static_cast<VstSpeakerArrangement**> (ptr))
                *output = nullptr;
            return 0;

        default:
            return 0;
    }
}

VstIntPtr AudioEffectX::dispatchCallback (AEffect* e, int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    auto* self = effectOf (e);
    // After effClose self is already deleted; only the returned number is used.
    return self != nullptr ? self->dispatcher (opcode, index, value, ptr, opt) : 0;
}

void AudioEffectX::setParameterCallback (AEffect* e, int index, float value)
{
    if (auto* self = effectOf (e))
        self->setParameter (index, value);
}

float AudioEffectX::getParameterCallback (AEffect* e, int index)
{
    auto* self = effectOf (e);
    return self != nullptr ? self->getParameter (index) : 0.0f;
}

void AudioEffectX::processReplacingCallback (AEffect* e, float** inputs, float** outputs, int sampleFrames)
{
    auto* self = effectOf (e);

    // Serves both process and processReplacing. An empty block or a missing array is dropped with
    // the outputs untouched, so derived effects can count on at least one frame; the single
    // channel pointers are passed on as they come.
    if (self != nullptr && inputs != nullptr && outputs != nullptr && sampleFrames > 0)
        self->processReplacing (inputs, outputs, sampleFrames);
}
