#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 SDK's interfaces, as JUCE's own hosting compiles them (their code is in this program).
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "ParameterTable.h"
#include "FactorySounds.h"
#include "VstPreset.h"

#include <chrono>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <thread>

// A host that loads a preset or a project calls IComponent::setState and then
// IEditController::setComponentState, usually holding its own locks around both. A plug-in
// that calls back into the host (restartComponent, performEdit ...) from inside either call
// makes such a host wait for itself: Debian's Ardour 7.3 froze on every factory preset.
// This host is the SDK's interfaces alone, so that the component handler is ours and records
// every call together with whether the host was inside its own call at the time.
using namespace Steinberg;

namespace
{
    /** Every call the plug-in makes on the host's component handler. */
    class RecordingHandler : public Vst::IComponentHandler
    {
    public:
        struct Call
        {
            std::string what;
            int32 flags;
            bool duringHostCall;
        };

        /** Set while the host is inside setState or setComponentState. */
        std::atomic<bool> insideHostCall { false };

        std::vector<Call> calls()
        {
            const std::lock_guard<std::mutex> hold (lock);
            return recorded;
        }

        void clear()
        {
            const std::lock_guard<std::mutex> hold (lock);
            recorded.clear();
        }

        std::vector<Call> callsDuringHostCalls()
        {
            std::vector<Call> result;
            for (const auto& call : calls())
                if (call.duringHostCall)
                    result.push_back (call);
            return result;
        }

        bool restartArrives (int32 flags, std::chrono::milliseconds timeout)
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            for (;;)
            {
                for (const auto& call : calls())
                    if (call.what == "restartComponent" && (call.flags & flags) == flags)
                        return true;
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        tresult PLUGIN_API beginEdit (Vst::ParamID) override          { return record ("beginEdit"); }
        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return record ("performEdit"); }
        tresult PLUGIN_API endEdit (Vst::ParamID) override            { return record ("endEdit"); }
        tresult PLUGIN_API restartComponent (int32 flags) override    { return record ("restartComponent", flags); }

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                addRef();
                *obj = static_cast<Vst::IComponentHandler*> (this);
                return kResultOk;
            }
            // Asking for another interface (IComponentHandler2's setDirty ...) counts as a call.
            record ("queryInterface");
            *obj = nullptr;
            return kNoInterface;
        }

        // Lives on the test's stack, outliving the plug-in's objects.
        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        tresult record (const char* what, int32 flags = 0)
        {
            const std::lock_guard<std::mutex> hold (lock);
            recorded.push_back ({ what, flags, insideHostCall.load() });
            return kResultOk;
        }

        std::mutex lock;
        std::vector<Call> recorded;
    };

    class MinimalHostApplication : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16 hostName[] = u"KorvaneTestHost";
            std::copy (std::begin (hostName), std::end (hostName), name);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kResultFalse;
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *obj = static_cast<Vst::IHostApplication*> (this);
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override  { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    template <typename Interface>
    struct Released { void operator() (Interface* p) const { if (p != nullptr) p->release(); } };

    template <typename Interface>
    using Owned = std::unique_ptr<Interface, Released<Interface>>;

    template <typename Interface>
    Owned<Interface> queryFrom (FUnknown* object)
    {
        Interface* result = nullptr;
        if (object == nullptr || object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
            return nullptr;
        return Owned<Interface> (result);
    }

    /** The built bundle's component and controller, created, initialised and connected as a
        host does it, with our handler installed. */
    class DirectHost
    {
    public:
        explicit DirectHost (RecordingHandler& handler)
        {
            const auto library = juce::File (KORVANE_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Korvane.so");
            module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
                return;

            using EntryFunction = bool (*) (void*);
            using FactoryFunction = IPluginFactory* (*)();
            auto entry = reinterpret_cast<EntryFunction> (dlsym (module, "ModuleEntry"));
            auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (module, "GetPluginFactory"));
            if (entry == nullptr || getFactory == nullptr || ! entry (module))
                return;
            entered = true;

            factory.reset (getFactory());
            if (factory == nullptr)
                return;

            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info;
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                {
                    Vst::IComponent* created = nullptr;
                    if (factory->createInstance (info.cid, Vst::IComponent::iid, (void**) &created) == kResultOk)
                        component.reset (created);
                    break;
                }
            }
            if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
                return;

            TUID controllerId;
            Vst::IEditController* createdController = nullptr;
            if (component->getControllerClassId (controllerId) != kResultOk
                || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &createdController) != kResultOk)
                return;
            controller.reset (createdController);
            if (controller->initialize (&hostApplication) != kResultOk)
                return;

            componentPoint = queryFrom<Vst::IConnectionPoint> (component.get());
            controllerPoint = queryFrom<Vst::IConnectionPoint> (controller.get());
            if (componentPoint == nullptr || controllerPoint == nullptr)
                return;
            componentPoint->connect (controllerPoint.get());
            controllerPoint->connect (componentPoint.get());

            ready = controller->setComponentHandler (&handler) == kResultOk;
        }

        ~DirectHost()
        {
            if (controller != nullptr)
                controller->setComponentHandler (nullptr);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->disconnect (controllerPoint.get());
                controllerPoint->disconnect (componentPoint.get());
            }
            componentPoint.reset();
            controllerPoint.reset();
            if (controller != nullptr)
                controller->terminate();
            if (component != nullptr)
                component->terminate();
            controller.reset();
            component.reset();
            factory.reset();

            if (entered)
                if (auto exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
                    exit();
            if (module != nullptr)
                dlclose (module);
        }

        bool ready = false;
        Owned<Vst::IComponent> component;
        Owned<Vst::IEditController> controller;

    private:
        void* module = nullptr;
        bool entered = false;
        MinimalHostApplication hostApplication;
        Owned<IPluginFactory> factory;
        Owned<Vst::IConnectionPoint> componentPoint, controllerPoint;
    };

    /** The component state inside a committed factory preset file. */
    juce::MemoryBlock factoryState (const FactorySound& sound)
    {
        juce::MemoryBlock file;
        juce::File (KORVANE_FACTORY_PRESETS_DIR).getChildFile (sound.fileName()).loadFileAsData (file);
        juce::String whyNot;
        const auto contents = VstPreset::read (file, whyNot);
        return contents.has_value() ? contents->componentState : juce::MemoryBlock();
    }

    /** Loads a state as a host loads a preset: the component first, then the controller. */
    void loadAsAHostLoadsAPreset (DirectHost& host, RecordingHandler& handler, const juce::MemoryBlock& state)
    {
        handler.insideHostCall = true;
        MemoryStream forComponent (const_cast<void*> (state.getData()), (TSize) state.getSize());
        EXPECT_EQ (host.component->setState (&forComponent), kResultOk);
        // JUCE's controller answers kNotImplemented, as the SDK's base class does; hosts ignore it.
        MemoryStream forController (const_cast<void*> (state.getData()), (TSize) state.getSize());
        host.controller->setComponentState (&forController);
        handler.insideHostCall = false;
    }

    /** The host's parameter ID of each of our parameters, found by the name the host shows. */
    std::map<juce::String, Vst::ParamID> parameterIdsByName (Vst::IEditController& controller)
    {
        std::map<juce::String, Vst::ParamID> ids;
        for (int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller.getParameterInfo (i, info) == kResultOk)
                ids[juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)))] = info.id;
        }
        return ids;
    }

    const char* nameOf (const juce::String& id)
    {
        for (const auto& row : ParameterTable::rows)
            if (id == row.id)
                return row.name;
        return "";
    }
}

TEST (VST3ComponentHandler, LoadingPresetsNeverCallsTheHostBackFromInsideItsCall)
{
    RecordingHandler handler;
    DirectHost host (handler);
    ASSERT_TRUE (host.ready) << "could not load " << KORVANE_VST3_BUNDLE;
    const auto ids = parameterIdsByName (*host.controller);

    // Two presets in turn, as a musician flips through them.
    for (const auto* name : { "Classic Squelch", "Round Sub Bass" })
    {
        SCOPED_TRACE (name);
        const auto* sound = FactorySounds::find (name);
        ASSERT_NE (sound, nullptr);
        const auto state = factoryState (*sound);
        ASSERT_GT (state.getSize(), 0u);
        handler.clear();

        loadAsAHostLoadsAPreset (host, handler, state);

        for (const auto& call : handler.callsDuringHostCalls())
            ADD_FAILURE() << call.what << " (flags " << call.flags << ") called on the host's handler from inside the host's own call";

        // The host still learns that the values changed, once its call has returned, and the
        // controller it then reads holds the preset's values.
        EXPECT_TRUE (handler.restartArrives (Vst::kParamValuesChanged, std::chrono::seconds (5)));
        for (const auto& [id, value] : sound->values)
        {
            const auto found = ids.find (nameOf (id));
            ASSERT_NE (found, ids.end()) << id;
            EXPECT_NEAR (host.controller->getParamNormalized (found->second), value, 1e-6) << id;
        }
    }
}
