#include "Tovra/Automation/automation_input.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/Runtime/main_thread.h"
#include "core/base/json.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tovra::host {

namespace {

std::mutex providerMutex;
std::mutex reachMutex;
std::optional<bool> reachOverride;
std::shared_ptr<AutomationProvider> provider;

// The element by its data path; the literal is joined into the selector unescaped, so a path
// holding a double quote makes the lookup throw (and the action answer false).
std::string byPath(const std::string &path) {
    return "document.querySelector('[data-tovra-path=\"' + " + jsStringLiteral(path) + " + '\"]')";
}

const char *kClickTail =
    "var sel='button,a,input,textarea,[role=button]';"
    "var t=el.matches(sel)?el:(el.querySelector(sel)||el);"
    // A control a person cannot press now (disabled, or inside a disabled group) is not pressed.
    "if(t.disabled||t.getAttribute('aria-disabled')==='true'||(t.closest&&t.closest('fieldset:disabled,"
    "[aria-disabled=true]')))return 'DISABLED';"
    // Nor one a person cannot see: not laid out (itself or a part around it not displayed, as
    // an unselected tab's panel or a closed item's body), invisible, or inside a hidden part.
    "var cs=getComputedStyle(t);if(!t.getClientRects().length||cs.visibility==='hidden'||"
    "(t.closest&&t.closest('[hidden]')))return 'HIDDEN';"
    "t.click();return 'TAPPED:'+t.tagName;})()";

// Decimal text of a double that reads back as itself ("120.0", "-80.5").
std::string decimal(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, p);
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0";
    return s;
}

// Taps, fills and scrolls need the main thread; while it waits on the core they would never
// run, so they fail at once.
bool mainThreadStuck(const char *what, const std::string &appId) {
    if (mainThreadCoreCallsInProgress() == 0)
        return false;
    hostLog(std::string("[automation] ") + what + " " + appId +
            " refused: the main thread is waiting on the core");
    return true;
}

} // namespace

std::string jsStringLiteral(const std::string &text) {
    std::string out;
    json::appendQuoted(out, text);
    // A line or paragraph separator ends a script line in older engines; escaped, it is only text.
    std::string safe;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\xE2\x80\xA8") == 0 || out.compare(i, 3, "\xE2\x80\xA9") == 0) {
            safe += out[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        safe.push_back(out[i]);
    }
    return safe;
}

std::string webTapByPathJS(const std::string &path) {
    return "(function(){var el=" + byPath(path) + ";if(!el)return 'NOFOUND';" + kClickTail;
}

std::string webTapByRefJS(const std::string &ref, const std::string &path) {
    // The page numbers its references over what it draws, which need not be the core's
    // numbering: the node's path, which the page marks on its elements, says which it is, and a
    // node of known path that the page does not draw now (a closed drawer's) is not found, rather
    // than taken for whatever the page's numbering puts under the ref.
    if (!path.empty())
        return webTapByPathJS(path);
    std::string r = jsStringLiteral(ref);
    return "(function(){var refs=window.__tovra_refs;var el=refs&&refs.get?refs.get(" + r +
           "):null;"
           "if(!el&&typeof window.__tovra_snapshot==='function'){try{window.__tovra_snapshot({});}catch(e){}"
           "refs=window.__tovra_refs;el=refs&&refs.get?refs.get(" +
           r + "):null;}if(!el)return 'NOFOUND';" + kClickTail;
}

std::string webFillJS(const std::string &path, const std::string &value) {
    return "(function(){var root=" + byPath(path) +
           ";if(!root)return 'NOFOUND';"
           "var sel='input,textarea,select';var t=root.matches(sel)?root:root.querySelector(sel);"
           "if(!t)return 'NOINPUT';var v=" +
           jsStringLiteral(value) +
           ";var setter=null;"
           "for(var p=Object.getPrototypeOf(t);p&&!setter;p=Object.getPrototypeOf(p)){"
           "var d=Object.getOwnPropertyDescriptor(p,'value');if(d&&d.set)setter=d.set;}"
           "if(setter)setter.call(t,v);else t.value=v;"
           "t.dispatchEvent(new Event('input',{bubbles:true}));"
           "t.dispatchEvent(new Event('change',{bubbles:true}));return 'FILLED';})()";
}

std::string webScrollJS(const std::string &mode, const std::string &path, double dy) {
    return "(function(){var mode=" + jsStringLiteral(mode) + ";var path=" + jsStringLiteral(path) +
           ";var dy=" + decimal(dy) +
           ";"
           "if(mode==='into'){var el=document.querySelector('[data-tovra-path=\"'+path+'\"]');"
           "if(!el)return 'NOFOUND';el.scrollIntoView({block:'center',inline:'nearest'});return 'SCROLLED';}"
           "var c=document.scrollingElement||document.documentElement;var best=c.clientHeight||0;"
           "var all=document.getElementsByTagName('*');for(var i=0;i<all.length;i++){var e=all[i];"
           "var oy=getComputedStyle(e).overflowY;if((oy==='auto'||oy==='scroll')&&"
           "e.scrollHeight-e.clientHeight>4&&e.clientHeight>best){c=e;best=e.clientHeight;}}"
           "if(mode==='top')c.scrollTo({top:0});else if(mode==='bottom')c.scrollTo({top:c.scrollHeight});"
           "else c.scrollBy({top:dy});return 'SCROLLED';})()";
}

std::optional<double> nativeScrollOffset(const ScrollGeometry &g, const std::string &mode, double dy,
                                         std::optional<double> frameMidY) {
    double maxY = std::max(g.contentHeight - g.viewHeight, 0.0);
    double y = 0;
    if (mode == "top") {
        y = g.flipped ? 0 : maxY;
    } else if (mode == "bottom") {
        y = g.flipped ? maxY : 0;
    } else if (mode == "by") {
        y = g.flipped ? g.offset + dy : g.offset - dy;
    } else if (mode == "into") {
        if (!frameMidY)
            return std::nullopt;
        double t = *frameMidY - g.viewHeight / 2;
        y = g.flipped ? g.offset + t : g.offset - t;
    } else {
        return std::nullopt;
    }
    return std::clamp(y, 0.0, maxY);
}

bool testReachEnabled() {
    static const bool fromEnv = [] {
        const char *v = std::getenv("TOVRA_TEST_REACH");
        return v != nullptr && std::string_view(v) == "1";
    }();
    std::lock_guard lock(reachMutex);
    return reachOverride.value_or(fromEnv);
}

void setTestReachForTesting(std::optional<bool> on) {
    std::lock_guard lock(reachMutex);
    reachOverride = on;
}

bool isHostWindowTarget(const std::string &appId) {
    return appId == "__settings__" || appId == "__store__" || appId == "__onboarding__" || appId == "__launcher__" ||
           appId.starts_with(kSheetTargetPrefix);
}

void setAutomationProvider(std::shared_ptr<AutomationProvider> p) {
    std::lock_guard lock(providerMutex);
    provider = std::move(p);
}

std::shared_ptr<AutomationProvider> automationProvider() {
    std::lock_guard lock(providerMutex);
    return provider;
}

Outcome doTapForHost(const std::string &appId, const std::string &scope, const std::string &path,
                     const std::string &ref, const std::function<void(double)> &sleep) {
    if (isHostWindowTarget(appId)) {
        auto p = testReachEnabled() && !mainThreadStuck("tap", appId) ? automationProvider() : nullptr;
        return {p && p->nativeTap(appId, path), "host"};
    }
    // Asking which renderer it is already needs the main thread.
    if (mainThreadStuck("tap", appId))
        return {false, "native"};
    auto p = automationProvider();
    if (!p || !p->hasWebView(appId, scope))
        return {p && p->nativeTap(appId, path), "native"};
    // Under the test reach a web tovra's window still holds the host's controls (its toolbar,
    // its settings sheet); they are pressed natively.
    if (testReachEnabled() && ref.empty() && p->nativeTap(appId, path))
        return {true, "native"};
    std::string js = ref.empty() ? webTapByPathJS(path) : webTapByRefJS(ref, path);
    std::string answer = p->webAction(appId, scope, js).value_or("nil");
    for (int retry = 0; retry < 3 && !answer.starts_with("TAPPED") && answer.find("NOFOUND") != std::string::npos;
         ++retry) {
        if (sleep)
            sleep(0.05);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = p->webAction(appId, scope, js).value_or("nil");
    }
    return {answer.starts_with("TAPPED"), "web"};
}

Outcome doFillForHost(const std::string &appId, const std::string &scope, const std::string &path,
                      const std::string &value) {
    if (isHostWindowTarget(appId)) {
        auto p = testReachEnabled() && !mainThreadStuck("fill", appId) ? automationProvider() : nullptr;
        return {p && p->nativeFill(appId, path, value), "host"};
    }
    if (mainThreadStuck("fill", appId))
        return {false, "native"};
    auto p = automationProvider();
    if (!p || !p->hasWebView(appId, scope))
        return {p && p->nativeFill(appId, path, value), "native"};
    if (testReachEnabled() && p->nativeFill(appId, path, value))
        return {true, "native"};
    return {p->webAction(appId, scope, webFillJS(path, value)) == "FILLED", "web"};
}

Outcome doScrollForHost(const std::string &appId, const std::string &scope, const std::string &mode,
                        const std::string &path, double dy) {
    if (mainThreadStuck("scroll", appId))
        return {false, "native"};
    auto p = automationProvider();
    bool web = p && p->hasWebView(appId, scope);
    if (!web)
        return {p && p->nativeScroll(appId, mode, path, dy), "native"};
    return {p->webAction(appId, scope, webScrollJS(mode, path, dy)) == "SCROLLED", "web"};
}

} // namespace tovra::host
