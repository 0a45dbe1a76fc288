#include "Tovra/TovraWindow/renderer_lifecycle.h"

#include <chrono>

namespace tovra::host {

namespace {
constexpr std::string_view kNames[] = {"destroyed", "created", "paused", "started"};
}

std::optional<RenderPhase> renderPhaseFrom(std::string_view raw) {
    for (int i = 0; i < 4; ++i)
        if (kNames[i] == raw)
            return RenderPhase(i);
    return std::nullopt;
}

std::string_view renderPhaseName(RenderPhase p) { return kNames[int(p)]; }

RendererLifecycle::RendererLifecycle(Clock clock) : clock_(std::move(clock)) {}

RendererLifecycle &RendererLifecycle::shared() {
    static auto *lc = new RendererLifecycle(); // never destroyed: verb threads may wait at exit
    return *lc;
}

double RendererLifecycle::now() const {
    if (clock_)
        return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RendererLifecycle::bumpPaint(const std::string &appId) {
    {
        std::lock_guard lock(m_);
        ++gens_[appId];
        lastBumpAt_[appId] = now();
    }
    cond_.notify_all();
}

void RendererLifecycle::restartPaints(const std::string &appId) {
    std::lock_guard lock(m_);
    gens_.erase(appId);
    lastBumpAt_.erase(appId);
}

void RendererLifecycle::transition(const std::string &appId, RenderPhase to) {
    Sink sink;
    RenderPhase from;
    {
        std::lock_guard lock(m_);
        auto it = phases_.find(appId);
        from = it == phases_.end() ? RenderPhase::destroyed : it->second;
        if (from == to)
            return;
        phases_[appId] = to;
        if (auto s = sinks_.find(appId); s != sinks_.end())
            sink = s->second;
        if (to == RenderPhase::destroyed) {
            sinks_.erase(appId);
            gens_.erase(appId);
            lastBumpAt_.erase(appId);
        }
    }
    cond_.notify_all();
    bool wasStarted = from == RenderPhase::started, isStarted = to == RenderPhase::started;
    // Outside the lock: a sink sends requests and may take other locks.
    if (wasStarted != isStarted && sink)
        sink(isStarted);
}

bool RendererLifecycle::awaitReadyBlocking(const std::string &appId, double quietFor, double timeout) {
    const double deadline = now() + timeout;
    std::unique_lock lock(m_);
    auto painted = [&] {
        auto g = gens_.find(appId);
        return g != gens_.end() && g->second > 0;
    };
    for (double t = now(); t < deadline; t = now()) {
        double wakeBy = deadline;
        if (painted()) {
            auto l = lastBumpAt_.find(appId);
            double last = l == lastBumpAt_.end() ? -1e300 : l->second;
            if (t - last >= quietFor)
                return true;
            wakeBy = std::min(last + quietFor, deadline);
        }
        cond_.wait_for(lock, std::chrono::duration<double>(wakeBy - t));
    }
    return painted();
}

void RendererLifecycle::setVisibilitySink(const std::string &appId, Sink sink) {
    std::lock_guard lock(m_);
    sinks_[appId] = std::move(sink);
}

RenderPhase RendererLifecycle::phase(const std::string &appId) const {
    std::lock_guard lock(m_);
    auto it = phases_.find(appId);
    return it == phases_.end() ? RenderPhase::destroyed : it->second;
}

int64_t RendererLifecycle::paintCount(const std::string &appId) const {
    std::lock_guard lock(m_);
    auto it = gens_.find(appId);
    return it == gens_.end() ? 0 : it->second;
}

void RendererLifecycle::poke() {
    { std::lock_guard lock(m_); }
    cond_.notify_all();
}

} // namespace tovra::host
