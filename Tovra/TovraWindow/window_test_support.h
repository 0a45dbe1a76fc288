// Fakes of the window tests: a runtime client that records what it is sent and answers from
// a script, a window and a tray item that record what is done to them, and a main queue the
// test runs by hand.
#pragma once

#include "Tovra/TovraWindow/window_registry.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::host::testing {

struct Call {
    std::string op, appId, text, extra;
};

class WindowFakeClient final : public TovraClient {
public:
    std::optional<std::string> dispatch(const std::string &appId, const std::string &req) override {
        record({"dispatch", appId, req, ""});
        std::lock_guard lock(m_);
        for (const auto &[needle, reply] : replies)
            if (req.find(needle) != std::string::npos)
                return reply;
        return R"({"ok":true,"data":{}})";
    }
    std::string dispatchInproc(const std::string &req) override {
        record({"inproc", "", req, ""});
        std::lock_guard lock(m_);
        if (req.find("tovra.list") != std::string::npos)
            return listReply;
        return R"({"ok":true,"data":{}})";
    }
    bool openWindow(const std::string &appId, WindowSinkFn, void *) override {
        record({"openWindow", appId, "", ""});
        return openOk;
    }
    void closeWindow() override { record({"closeWindow", "", "", ""}); }
    bool stateMutate(const std::string &path, const std::string &value, bool emits) override {
        record({"stateMutate", "", path, value + (emits ? " emit" : "")});
        return true;
    }
    bool stateBootstrapNamespace(const std::string &ns, const std::string &value) override {
        record({"bootstrap", "", ns, value});
        return true;
    }
    std::optional<std::string> dispatchHandler(const std::string &appId, const std::string &handler,
                                               const std::optional<std::string> &extra) override {
        record({"handler", appId, handler, extra.value_or("nil")});
        return handlerReply;
    }
    std::optional<std::string> stateSnapshot() override {
        record({"snapshot", "", "", ""});
        std::lock_guard lock(m_);
        return snapshot;
    }
    // While the client is in use (its calls come from workers): change answers under the lock.
    void setReplies(std::vector<std::pair<std::string, std::string>> r) {
        std::lock_guard lock(m_);
        replies = std::move(r);
    }
    void setSnapshot(std::optional<std::string> s) {
        std::lock_guard lock(m_);
        snapshot = std::move(s);
    }

    std::vector<Call> calls() {
        std::lock_guard lock(m_);
        return calls_;
    }
    std::vector<Call> callsOf(const std::string &op) {
        std::vector<Call> out;
        for (auto &c : calls())
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    int count(const std::string &op, const std::string &needle = "") {
        int n = 0;
        for (auto &c : calls())
            n += c.op == op && c.text.find(needle) != std::string::npos;
        return n;
    }

    std::string listReply = R"({"ok":true,"data":[]})";
    std::vector<std::pair<std::string, std::string>> replies;
    std::optional<std::string> handlerReply = std::string(R"({"ok":true})");
    std::optional<std::string> snapshot;
    bool openOk = true;

private:
    void record(Call c) {
        std::lock_guard lock(m_);
        calls_.push_back(std::move(c));
    }
    std::mutex m_;
    std::vector<Call> calls_;
};

// Tasks posted to the "main queue" wait here until the test runs them.
struct ManualQueue {
    std::deque<Task> tasks;
    void post(Task t) { tasks.push_back(std::move(t)); }
    int runAll() {
        int n = 0;
        while (!tasks.empty()) {
            Task t = std::move(tasks.front());
            tasks.pop_front();
            t();
            ++n;
        }
        return n;
    }
};

class FakeWindow final : public HostWindow {
public:
    void setObserver(std::optional<Observer> o) override { observer = std::move(o); }
    void setTitle(const std::string &t) override { title = t; }
    void setMinimumSize(Size s) override { minimum = s; }
    void setFrameless() override { frameless = true; }
    void setDark(bool d) override { dark = d; }
    void setFrame(Frame f) override {
        frame_ = f;
        framed = true;
    }
    Frame frame() const override { return frame_; }
    void setContentSize(Size s) override {
        frame_.width = s.width;
        frame_.height = s.height;
    }
    void center() override {
        frame_.x = 100;
        frame_.y = 50;
        centred = true;
    }
    void bringToFront() override { ++fronted; }
    bool closable() const override { return true; }
    void performClose() override {
        ++closes;
        if (observer && observer->willClose) {
            auto f = observer->willClose; // the handler drops the observer
            f();
        }
    }
    void close() override { performClose(); }

    void move(Frame f) {
        frame_ = f;
        if (observer && observer->moved)
            observer->moved();
    }
    void visible(bool v) {
        if (observer && observer->visibility)
            observer->visibility(v);
    }

    std::optional<Observer> observer;
    std::string title;
    Size minimum;
    bool frameless = false, framed = false, centred = false;
    std::optional<bool> dark;
    int fronted = 0, closes = 0;
    Frame frame_;
};

// Ink boxes of a pretend font: 0.6 of the size per character wide, 0.7 of it high; spaces
// have no ink.
class FakeMeasurer final : public TrayLabelMeasurer {
public:
    std::optional<Size> inkTile(const std::string &line, double size, FontWeight, bool) override {
        ++tiles;
        if (line.find_first_not_of(' ') == std::string::npos)
            return std::nullopt;
        return Size{double(line.size()) * size * 0.6, size * 0.7};
    }
    std::optional<Size> imageSize(const std::string &bytes) override {
        if (bytes.rfind("IMG", 0) != 0)
            return std::nullopt;
        return Size{20, 10};
    }
    int tiles = 0;
};

class FakeStatusItem final : public StatusItem {
public:
    struct Log {
        std::vector<std::string> ops;
        std::string title;
        std::string image; // "", "sparkline", "symbol:<name>:<color>"
        bool popover = false, removed = false, label = false;
        std::vector<TrayMenuEntry> menu;
        std::function<void(size_t)> chosen;
        std::vector<native::Value> shown; // the label last drawn
        std::vector<std::pair<int, std::function<void()>>> timers; // after(), not yet fired
    };
    explicit FakeStatusItem(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool hasButton() const override { return !log_->removed; }
    double barHeight() const override { return 22; }
    void applyTitle(const std::string &t) override {
        log_->ops.push_back("title");
        log_->title = t;
        if (t.find('\n') != std::string::npos)
            log_->image = "two-line";
        else
            log_->image = "";
    }
    bool setSparkline(const std::string &json) override {
        if (json.find("values") == std::string::npos)
            return false;
        log_->image = "sparkline";
        return true;
    }
    bool setSymbol(const std::string &name, const std::string &color, const std::string &) override {
        if (name == "nope")
            return false;
        log_->image = "symbol:" + name + ":" + color;
        return true;
    }
    void clearImage() override { log_->image = ""; }
    void showLabel(const std::vector<native::Value> &nodes, Size) override {
        log_->ops.push_back("label");
        log_->label = true;
        log_->shown = nodes;
    }
    void after(int ms, std::function<void()> fn) override { log_->timers.emplace_back(ms, std::move(fn)); }
    void hideLabel() override { log_->label = false; }
    void showPopover() override { log_->popover = true; }
    void closePopover() override { log_->popover = false; }
    bool popoverShown() const override { return log_->popover; }
    void popupMenu(const std::vector<TrayMenuEntry> &e, std::function<void(size_t)> chosen) override {
        log_->menu = e;
        log_->chosen = std::move(chosen);
    }
    void remove() override { log_->removed = true; }
    TrayLabelMeasurer &measurer() override { return measurer_; }

private:
    std::shared_ptr<Log> log_;
    FakeMeasurer measurer_;
};

} // namespace tovra::host::testing
