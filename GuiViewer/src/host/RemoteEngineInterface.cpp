/*
 * Each constructed RemoteEngineInterface registers itself in one function-local registry and
 * unregisters on destruction; derivedInstance returns whatever that registry reports as current.
 */
#include "GuiViewer/src/host/RemoteEngineInterface.h"

#include "GuiViewer/src/host/InstanceRegistry.h"

namespace {
qor::InstanceRegistry<RemoteEngineInterface>& Registry() {
    static qor::InstanceRegistry<RemoteEngineInterface> registry;
    return registry;
}
}  // namespace

RemoteEngineInterface::RemoteEngineInterface() { Registry().add(this); }

RemoteEngineInterface::~RemoteEngineInterface() { Registry().remove(this); }

RemoteEngineInterface* RemoteEngineInterface::derivedInstance() { return Registry().current(); }
