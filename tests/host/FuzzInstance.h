#pragma once

// What the fuzzer drives: the bus arrangements it asks for, and the plug-in's
// component with its controller, held as hosts hold them.
#include "host/Vst3Host.h"

namespace fuzz
{
    using namespace vst3host;

    struct Arrangement
    {
        const char* name;
        Vst::SpeakerArrangement speakers;
        int channels;
    };

    const Arrangement arrangements[] = {
        { "mono", Vst::SpeakerArr::kMono, 1 },
        { "stereo", Vst::SpeakerArr::kStereo, 2 },
        { "LRC", Vst::SpeakerArr::k30Cine, 3 },
        { "quad", Vst::SpeakerArr::k40Music, 4 },
        { "5.1", Vst::SpeakerArr::k51, 6 },
    };

    /** A component with its edit controller, connected, as hosts hold them: the
        controller lives exactly as long as its component. (Releasing a controller
        while its component lives leaves the framework's bypass parameter with a
        dangling listener, so no host sequence here does that.) */
    struct Instance
    {
        Instance()
        {
            if (component.processor == nullptr)
                return;

            TUID controllerId;
            component.component->getControllerClassId (controllerId);
            void* obj = nullptr;

            if (module().factory->createInstance (controllerId, Vst::IEditController::iid, &obj) != kResultOk)
                return;

            controller = static_cast<Vst::IEditController*> (obj);
            controller->initialize (nullptr);
            componentPoint = query<Vst::IConnectionPoint> (component.component);
            controllerPoint = query<Vst::IConnectionPoint> (controller);
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        ~Instance()
        {
            if (controller == nullptr)
                return;

            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
            componentPoint->release();
            controllerPoint->release();
            controller->terminate();
            controller->release();
        }

        bool valid() const { return component.processor != nullptr && controller != nullptr; }

        Component component;
        Vst::IEditController* controller = nullptr;
        Vst::IConnectionPoint* componentPoint = nullptr;
        Vst::IConnectionPoint* controllerPoint = nullptr;
    };
}
