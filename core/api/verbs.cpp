#include "core/api/automation_verbs.h"
#include "core/api/dispatcher.h"
#include "core/api/package_verbs.h"
#include "core/api/plugin_verbs.h"
#include "core/api/scheduler_verbs.h"
#include "core/api/script_verbs.h"
#include "core/api/window_verbs.h"

#include <algorithm>
#include <array>

namespace tovra::api {

namespace {

// Sorted by name at first use, so lookup is a binary search.
std::array kVerbs = {
    VerbRow{"tovra.install", verbTovraInstall},
    VerbRow{"tovra.install_from_registry", verbTovraInstallFromRegistry},
    VerbRow{"tovra.registry_index", verbTovraRegistryIndex},
    VerbRow{"tovra.update", verbTovraUpdate},
    VerbRow{"tovra.get", verbTovraGet},
    VerbRow{"tovra.uninstall", verbTovraUninstall},
    VerbRow{"tovra.patch", verbTovraPatch},
    VerbRow{"tovra.list", verbTovraList},
    VerbRow{"snapshot.raw", verbSnapshotRaw},
    VerbRow{"tovra.resolve_renderer", verbResolveRenderer},
    VerbRow{"log.tail", verbLogTail},
    VerbRow{"dev.log.tail", verbDevLogTail},
    VerbRow{"window.open", verbForwardToHost},
    VerbRow{"window.close", verbForwardToHost},
    VerbRow{"window.reload", verbForwardToHost},
    VerbRow{"window.screenshot", verbForwardToHost},
    VerbRow{"window.eval", verbForwardToHost},
    VerbRow{"window.open_remote", verbForwardToHost},
    VerbRow{"daemon.spawn", verbForwardToHost},
    VerbRow{"daemon.stop", verbForwardToHost},
    VerbRow{"window.tap", verbForwardTestReach},
    VerbRow{"window.fill", verbForwardTestReach},
    VerbRow{"window.census", verbForwardTestReach},
    VerbRow{"state.mutate", verbStateMutate},
    VerbRow{"state.bootstrap_namespace", verbStateBootstrapNamespace},
    VerbRow{"window.state_snapshot", verbWindowStateSnapshot},
    VerbRow{"window.set_visibility", verbWindowSetVisibility},
    VerbRow{"plugins.install", verbPluginsInstall},
    VerbRow{"plugins.list", verbPluginsList},
    VerbRow{"tovra.reload_plugins", verbTovraReloadPlugins},
    VerbRow{"scheduler.arm_window", verbSchedulerArmWindow},
    VerbRow{"scheduler.claim_due", verbSchedulerClaimDue},
    VerbRow{"scheduler.finish", verbSchedulerFinish},
    VerbRow{"scheduler.list", verbSchedulerList},
    VerbRow{"scheduler.list_due", verbSchedulerListDue},
    VerbRow{"scheduler.mark_ran", verbSchedulerMarkRan},
    VerbRow{"scheduler.next_fire", verbSchedulerNextFire},
    VerbRow{"scheduler.run_app", verbSchedulerRunApp},
    VerbRow{"scheduler.run_job", verbSchedulerRunJob},
    VerbRow{"scheduler.runs", verbSchedulerRuns},
    VerbRow{"scheduler.set_background", verbSchedulerSetBackground},
    VerbRow{"scheduler.set_paused", verbSchedulerSetPaused},
    VerbRow{"script.eval", verbScriptEval},
    VerbRow{"scripts.invoke", verbScriptsInvoke},
    VerbRow{"scripts.bg_simulate", verbScriptsBgSimulate},
    VerbRow{"view.logic_snapshot", verbViewLogicSnapshot},
    VerbRow{"apple.snapshot", verbAppleSnapshot},
    VerbRow{"view.text", verbViewText},
    VerbRow{"intent.fire", verbIntentFire},
    VerbRow{"intent.fill", verbIntentFill},
    VerbRow{"intent.hover", verbIntentHover},
    VerbRow{"window.scroll", verbWindowScroll},
    VerbRow{"apple.dispatch_handler", verbAppleDispatchHandler},
};

} // namespace

std::span<const VerbRow> verbTable() {
    static const bool sorted = [] {
        std::sort(kVerbs.begin(), kVerbs.end(), [](const VerbRow &a, const VerbRow &b) { return a.name < b.name; });
        return true;
    }();
    (void)sorted;
    return kVerbs;
}

} // namespace tovra::api
