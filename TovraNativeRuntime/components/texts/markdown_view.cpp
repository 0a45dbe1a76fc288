#include "TovraNativeRuntime/components/texts/markdown_view.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/components/texts/text_views.h"
#include "TovraNativeRuntime/core/props.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tovra::native {

namespace {

int timeoutMs = kMarkdownTimeoutMs;

// Plugin calls get threads of their own: a hung plugin holds these, never the pool that
// the window's other callbacks run on. Never destroyed, so no exit waits for a plugin.
QThreadPool &markdownPool() {
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

// What the worker's reply finds on the main thread, while the view lives.
struct MarkdownState {
    uint64_t generation = 0;
    bool waiting = false;
    std::optional<std::vector<NodePtr>> nodes;
    std::function<void()> arrived;
};

class MarkdownView final : public ComponentView {
public:
    explicit MarkdownView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        box_ = new QVBoxLayout(widget());
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(8);
        // The source shown as it is reads as a plain text: the body font, unless a class sets one.
        widget()->setFont(textFont(TextStyle::body, widget()->font()));
        source_ = makePlainLabel(widget());
        source_->setWordWrap(true);
        box_->addWidget(source_);
        state_->arrived = [this] {
            if (context().requestPass)
                context().requestPass();
        };
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "className"))
            applyClassStyle(widget(), props, changed, TextStyle::body);
        if (!changedIn(changed, "source"))
            return;
        const auto p = props::MarkdownProps::decode(props);
        setPlainText(source_, p.source);
        request(p.source);
    }

    void renderChildren(Reconciler &r, const Node &, const Object &) override {
        ChildList &list = childList("nodes");
        const bool plain = !state_->nodes;
        source_->setVisible(plain);
        if (r.renderChildren(list, state_->nodes, context(), widget())) {
            std::vector<QWidget *> ws{source_};
            for (QWidget *w : Reconciler::widgetsOf(list))
                ws.push_back(w);
            fillBox(box_, ws);
        }
    }

private:
    void request(const std::string &source) {
        const uint64_t gen = ++state_->generation;
        if (source.empty()) {
            state_->waiting = false;
            state_->nodes = std::vector<NodePtr>{};
            return;
        }
        std::shared_ptr<DataDispatcher> dispatcher =
            context().dataController ? context().dataController->dispatcher() : nullptr;
        if (!dispatcher) {
            state_->waiting = false;
            state_->nodes.reset();
            return;
        }
        // The previous nodes stay on screen until this reply replaces them.
        state_->waiting = true;
        std::weak_ptr<MarkdownState> weak = state_;
        markdownPool().start([dispatcher = std::move(dispatcher), source, weak, gen] {
            auto nodes = markdownNodes(dispatcher->dispatchRaw("markdown.render", markdownParams(source)));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, gen, nodes = std::move(nodes)]() mutable {
                    auto s = weak.lock();
                    if (!s || s->generation != gen || !s->waiting)
                        return;
                    s->waiting = false;
                    s->nodes = std::move(nodes);
                    if (s->arrived)
                        s->arrived();
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(timeoutMs, widget(), [weak, gen] {
            // Too late: the source stays as it is shown, and the reply is dropped.
            if (auto s = weak.lock(); s && s->generation == gen)
                s->waiting = false;
        });
    }

    QVBoxLayout *box_;
    QLabel *source_;
    std::shared_ptr<MarkdownState> state_ = std::make_shared<MarkdownState>();
};

} // namespace

int markdownTimeoutMs() {
    return timeoutMs;
}

void setMarkdownTimeoutMs(int ms) {
    timeoutMs = ms;
}

void registerMarkdownView(DispatchTable &table) {
    table.registerFactory("Markdown", factoryOf<MarkdownView>());
}

} // namespace tovra::native
