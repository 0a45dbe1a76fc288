#include "TovraNativeRuntime/components/texts/live_text.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace tovra::native {

namespace {

std::function<int64_t()> &clockSlot() {
    static std::function<int64_t()> clock;
    return clock;
}

} // namespace

int64_t liveNowMs() {
    if (clockSlot())
        return clockSlot()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void setLiveClock(std::function<int64_t()> clock) {
    clockSlot() = std::move(clock);
}

LiveText::LiveText(QLabel *label) : QObject(label), label_(label), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void LiveText::set(const std::optional<Value> &raw, const std::string &fallback) {
    auto dir = liveDirective(raw);
    if (liveKind(dir) == LiveKind::plain) {
        dir_.reset();
        timer_->stop();
        setPlainText(label_, fallback);
        return;
    }
    dir_ = std::move(dir);
    timer_->start(liveIntervalMs(*dir_));
    tick();
}

int LiveText::intervalMs() const {
    return timer_->isActive() ? timer_->interval() : 0;
}

void LiveText::tick() {
    if (dir_)
        setPlainText(label_, liveText(*dir_, liveNowMs()));
}

} // namespace tovra::native
