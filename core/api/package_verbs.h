// The package verbs: install (from bytes or the registry), the registry index, update, get,
// uninstall and patch. Thin bodies over core/packages; the wiring to this handle's provider,
// runtime and host lives here.
#pragma once

#include "core/api/dispatcher.h"
#include "core/packages/install_pipeline.h"

namespace tovra::api {

Result<std::string> verbTovraInstall(VerbCall &);             // tovra.install
Result<std::string> verbTovraInstallFromRegistry(VerbCall &); // tovra.install_from_registry
Result<std::string> verbTovraRegistryIndex(VerbCall &);       // tovra.registry_index
Result<std::string> verbTovraUpdate(VerbCall &);              // tovra.update
Result<std::string> verbTovraGet(VerbCall &);                 // tovra.get
Result<std::string> verbTovraUninstall(VerbCall &);           // tovra.uninstall
Result<std::string> verbTovraPatch(VerbCall &);               // tovra.patch

// The pipeline's view of this handle: its provider, its runtime's limits and install step,
// and "host.install.confirm" / "host.scheduler.rearm" through its host hook.
packages::InstallContext installContextOf(Core &core);

} // namespace tovra::api
