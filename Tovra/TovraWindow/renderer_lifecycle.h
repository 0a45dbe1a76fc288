// Per tovra: the renderer's phase, the paints reported since it was last destroyed and when
// the last one came, under one lock that is also the condition waiters sleep on. Phase
// changes into or out of `started` drive the tovra's visibility sink (the window registry
// reports visibility to the runtime through it). Any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::host {

enum class RenderPhase { destroyed, created, paused, started };
std::optional<RenderPhase> renderPhaseFrom(std::string_view raw);
std::string_view renderPhaseName(RenderPhase p);

class RendererLifecycle {
public:
    using Clock = std::function<double()>; // seconds, monotonic
    using Sink = std::function<void(bool visible)>;

    explicit RendererLifecycle(Clock clock = {});
    static RendererLifecycle &shared();

    void bumpPaint(const std::string &appId);
    // The tovra's page is served afresh: what it painted before no longer counts, so a wait
    // meets the new page's first paint rather than the page going away.
    void restartPaints(const std::string &appId);
    void transition(const std::string &appId, RenderPhase to);
    // True once the tovra painted and then stayed quiet for quietFor seconds; at the deadline,
    // whether it painted at all.
    bool awaitReadyBlocking(const std::string &appId, double quietFor, double timeout);
    // Replaces the tovra's sink (the last one set serves every place it is shown in).
    void setVisibilitySink(const std::string &appId, Sink sink);

    RenderPhase phase(const std::string &appId) const;
    int64_t paintCount(const std::string &appId) const;
    // Wakes waiters so they look at the clock again (tests with a clock of their own).
    void poke();

private:
    double now() const;
    Clock clock_;
    mutable std::mutex m_;
    std::condition_variable cond_;
    std::map<std::string, RenderPhase, std::less<>> phases_;
    std::map<std::string, int64_t, std::less<>> gens_;
    std::map<std::string, double, std::less<>> lastBumpAt_;
    std::map<std::string, Sink, std::less<>> sinks_;
};

} // namespace tovra::host
