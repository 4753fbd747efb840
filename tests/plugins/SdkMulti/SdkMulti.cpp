// A bundle written directly against the VST3 SDK: one factory with two effects and one instrument,
// which a framework-made bundle cannot produce (it holds one class per bundle).

#include "base/source/fobject.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "public.sdk/source/vst/vstcomponent.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include <cstring>

// The SDK's sources leave the view interface's identifier to the module that uses it.
namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
}

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// One Processor class serves all three plug-ins; the kind fixed at construction decides its buses
// and its gain.
enum class Kind
{
    passEffect,
    halfGainEffect,
    instrument
};

// A host finds a class again by its id, so changing one turns it into a different plug-in for
// saved sessions. All four must differ, because createInstance picks the class by comparing them.
const FUID passCid (0x4B53444B, 0x50617373, 0x45666665, 0x63743031);
const FUID halfCid (0x4B53444B, 0x48616C66, 0x45666665, 0x63743032);
const FUID synthCid (0x4B53444B, 0x53796E74, 0x68496E73, 0x74723033);
const FUID controllerCid (0x4B53444B, 0x436F6E74, 0x726F6C6C, 0x65723034);

class Processor final : public Component, public IAudioProcessor
{
public:
    // The host asks the component for this id and then has the factory create the controller. All
    // three kinds name the same one.
    explicit Processor (Kind k) : kind (k) { setControllerClass (controllerCid); }

    tresult PLUGIN_API initialize (FUnknown* context) SMTG_OVERRIDE
    {
        // The base class is initialised first, and its failure is passed on before any bus is
        // added.
        const auto result = Component::initialize (context);
        if (result != kResultOk)
            return result;
        if (kind == Kind::instrument)
        {
            // A new bus starts with one reference; owned hands that one to the list instead of
            // adding a second, which would leak the bus. The instrument gets this event bus with
            // 16 channels and no audio input.
            eventInputs.push_back (owned (new EventBus (STR16 ("MIDI In"), kMain, BusInfo::kDefaultActive, 16)));
        }
        else
        {
            audioInputs.push_back (
                owned (new AudioBus (STR16 ("Input"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
        }
        audioOutputs.push_back (
            owned (new AudioBus (STR16 ("Output"), kMain, BusInfo::kDefaultActive, SpeakerArr::kStereo)));
        return kResultOk;
    }

    // There is nothing to save, so both calls succeed without touching the stream.
    tresult PLUGIN_API setState (IBStream*) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API getState (IBStream*) SMTG_OVERRIDE { return kResultOk; }

    // Accepts only the layout that initialize already built, so a yes has nothing to store and a
    // no leaves the buses as they are. An effect needs one stereo input and one stereo output, the
    // instrument no input and one stereo output.
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                           int32 numOuts) SMTG_OVERRIDE
    {
        const int32 wantIns = kind == Kind::instrument ? 0 : 1;
        // The counts are tested first, so the arrays are read only when they hold an entry.
        if (numIns != wantIns || numOuts != 1 || outputs[0] != SpeakerArr::kStereo)
            return kResultFalse;
        if (wantIns == 1 && inputs[0] != SpeakerArr::kStereo)
            return kResultFalse;
        return kResultTrue;
    }

    tresult PLUGIN_API getBusArrangement (BusDirection dir, int32 index, SpeakerArrangement& arr) SMTG_OVERRIDE
    {
        auto* list = getBusList (kAudio, dir);
        if (list == nullptr || index < 0 || index >= static_cast<int32> (list->size()))
            return kInvalidArgument;
        // The cast holds because the list was asked for with kAudio, and initialize puts only
        // AudioBus objects into the audio lists.
        arr = static_cast<AudioBus*> (list->at (static_cast<size_t> (index)).get())->getArrangement();
        return kResultTrue;
    }

    tresult PLUGIN_API canProcessSampleSize (int32 size) SMTG_OVERRIDE
    {
        // Only 32-bit samples are accepted, which is why process reads channelBuffers32 without
        // asking for the sample size.
        return size == kSample32 ? kResultTrue : kResultFalse;
    }

    uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE { return 0; }
    tresult PLUGIN_API setupProcessing (ProcessSetup&) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API setProcessing (TBool) SMTG_OVERRIDE { return kResultOk; }
    uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE { return kNoTail; }

    tresult PLUGIN_API process (ProcessData& data) SMTG_OVERRIDE
    {
        // A host may call with no audio buffers, for example to pass on parameter changes; that
        // counts as success.
        if (data.numOutputs < 1 || data.outputs[0].channelBuffers32 == nullptr)
            return kResultOk;
        auto& out = data.outputs[0];
        const float gain = kind == Kind::halfGainEffect ? 0.5f : 1.0f;
        for (int32 ch = 0; ch < out.numChannels; ++ch)
        {
            float* dst = out.channelBuffers32[ch];
            const float* src = nullptr;
            // An output channel with no input channel of the same index keeps a null source and is
            // filled with silence. The instrument takes this path for each channel, so it stays
            // silent whatever events arrive.
            if (kind != Kind::instrument && data.numInputs > 0 && ch < data.inputs[0].numChannels)
                src = data.inputs[0].channelBuffers32[ch];
            // Each sample is read before its place is written, so the host may pass the same
            // buffer as input and output.
            for (int32 i = 0; i < data.numSamples; ++i)
                dst[i] = src != nullptr ? src[i] * gain : 0.0f;
        }
        return kResultOk;
    }

    // These macros answer queries for IAudioProcessor here and leave the rest to Component.
    // Reference counting also goes to Component, so both base interfaces share one count.
    OBJ_METHODS (Processor, Component)
    DEFINE_INTERFACES
    DEF_INTERFACE (IAudioProcessor)
    END_DEFINE_INTERFACES (Component)
    REFCOUNT_METHODS (Component)

private:
    Kind kind;
};

// No parameters and no editor: the host only needs a controller to talk to.
class Controller final : public EditController
{
public:
    // The host passes the processor's state on to the controller; as that state is empty, it is
    // accepted unread.
    tresult PLUGIN_API setComponentState (IBStream*) SMTG_OVERRIDE { return kResultOk; }
};

struct ClassEntry
{
    const FUID* cid;
    const char8* category;
    const char8* name;
    const char8* subCategories;
};

// The position in this table is the index the host uses to list the classes. A new entry also
// needs a branch in createInstance, or it would be listed but could not be created.
const ClassEntry classes[] = {
    { &passCid, kVstAudioEffectClass, "KsSdk Pass", "Fx" },
    { &halfCid, kVstAudioEffectClass, "KsSdk Half", "Fx" },
    { &synthCid, kVstAudioEffectClass, "KsSdk Synth", "Instrument|Synth" },
    { &controllerCid, kVstComponentControllerClass, "KsSdk Controller", "" },
};
constexpr int32 numClasses = sizeof (classes) / sizeof (classes[0]);

class Factory final : public IPluginFactory2
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            // A returned interface carries a reference that the caller releases later. For this
            // static object the count never changes, but the pairing is kept.
            addRef();
            *obj = static_cast<IPluginFactory2*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // One factory lives for the whole life of the module.
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) SMTG_OVERRIDE
    {
        *info = PFactoryInfo ("Kestrolin Tests", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() SMTG_OVERRIDE { return numClasses; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) SMTG_OVERRIDE
    {
        if (index < 0 || index >= numClasses)
            return kInvalidArgument;
        // PClassInfo takes the id as a raw byte array, so the FUID is written into one first.
        TUID tuid;
        classes[index].cid->toTUID (tuid);
        *info = PClassInfo (tuid, PClassInfo::kManyInstances, classes[index].category, classes[index].name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) SMTG_OVERRIDE
    {
        if (index < 0 || index >= numClasses)
            return kInvalidArgument;
        TUID tuid;
        classes[index].cid->toTUID (tuid);
        *info = PClassInfo2 (tuid, PClassInfo::kManyInstances, classes[index].category, classes[index].name, 0,
                             classes[index].subCategories, "Kestrolin Tests", "1.0.0", kVstVersionString);
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE
    {
        *obj = nullptr;
        // The id is typed as a string but holds 16 raw bytes that may include zeros, so it must
        // not be handled as text.
        const FUID wanted = FUID::fromTUID (*reinterpret_cast<const TUID*> (cid));
        FUnknown* made = nullptr;
        // Processor and Controller each inherit FUnknown by more than one path, so the cast names
        // the interface to go through; a direct conversion would be ambiguous.
        if (wanted == passCid)
            made = static_cast<IAudioProcessor*> (new Processor (Kind::passEffect));
        else if (wanted == halfCid)
            made = static_cast<IAudioProcessor*> (new Processor (Kind::halfGainEffect));
        else if (wanted == synthCid)
            made = static_cast<IAudioProcessor*> (new Processor (Kind::instrument));
        else if (wanted == controllerCid)
            made = static_cast<IEditController*> (new Controller());
        if (made == nullptr)
            return kNoInterface;
        // The new object starts with one reference and a successful query adds one for the caller.
        // The release then drops the first, which leaves the host as sole owner, or destroys the
        // object when the interface was refused.
        const auto result = made->queryInterface (iid, obj);
        made->release();
        return result;
    }
};

Factory factory;
} // namespace

extern "C"
{
// On Linux the host calls this after loading the module and ModuleExit before unloading it.
// Neither has work to do, because the factory is a static object.
SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
{
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    return true;
}

SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return &factory;
}
}
