/*
 * Keeps every live EngineInterface in one shared registry: each constructor adds itself, each
 * destructor removes itself, and instance() returns the registry's current entry.
 */
#include "GuiViewer/src/host/EngineInterface.h"

#include "GuiViewer/src/host/InstanceRegistry.h"

namespace {
qor::InstanceRegistry<EngineInterface>& Registry() {
    static qor::InstanceRegistry<EngineInterface> registry;
    return registry;
}
}  // namespace

EngineInterface::EngineInterface() { Registry().add(this); }

EngineInterface::~EngineInterface() { Registry().remove(this); }

EngineInterface* EngineInterface::instance() { return Registry().current(); }
