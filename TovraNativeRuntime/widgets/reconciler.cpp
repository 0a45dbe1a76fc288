#include "TovraNativeRuntime/widgets/reconciler.h"

#include "TovraNativeRuntime/core/hit_frames.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/components/common/props_rules.h"
#include "TovraNativeRuntime/core/style.h"

#include <QEvent>

#include <QFont>
#include <QFontDatabase>
#include <QLabel>

namespace tovra::native {

EvalCtx RenderContext::liveCtx() const {
    EvalCtx c;
    if (scope)
        c.state = Value(scope->stateTree());
    return c;
}

ComponentView::~ComponentView() {
    // Children first: their widgets sit inside this one.
    lists_.clear();
    delete widget_.data();
}

ChildList &ComponentView::childList(std::string_view name) {
    auto it = lists_.find(name);
    if (it == lists_.end())
        it = lists_.emplace(std::string(name), ChildList{}).first;
    return it->second;
}

size_t ComponentView::countSlots() const {
    size_t n = 0;
    for (const auto &[name, list] : lists_)
        for (const auto &slot : list)
            if (slot) {
                ++n;
                if (slot->view)
                    n += slot->view->countSlots();
            }
    return n;
}

// ---- the dispatch table ----

const std::vector<std::string_view> &DispatchTable::rowTypes() {
    static const std::vector<std::string_view> rows = {
        "Page",         "Router",      "Section",  "Card",         "DataForm",    "HStack",         "VStack",
        "Grid",         "Spacer",      "Divider",  "Heading",      "Text",        "Markdown",       "CodeBlock",
        "Chart",        "Map",         "EmptyState", "Image",      "Badge",       "Tag",            "Alert",
        "Avatar",       "Skeleton",    "Meter",    "Progress",     "Tabs",        "Tab",            "Accordion",
        "AccordionItem", "Show",       "Breadcrumb", "BreadcrumbItem", "Pagination", "Button",      "Link",
        "Input",        "Textarea",    "Checkbox", "Switch",       "Select",      "Combobox",       "Option",
        "NumberField",  "DatePicker",  "RadioGroup", "Radio",      "Slider",      "SegmentedControl", "Modal",
        "Drawer",       "Menu",        "MenuItem", "Popover",      "Tooltip",     "DataList",       "For",
        "DataScope",    "Table",       "Column",   "Tray",         "TrayLabel",   "TrayPopover",    "Icon",
        "Sparkline"};
    return rows;
}

DispatchTable &DispatchTable::shared() {
    static DispatchTable table;
    return table;
}

int DispatchTable::rowOf(std::string_view type) {
    const auto &rows = rowTypes();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == type)
            return int(i);
    return -1;
}

bool DispatchTable::registerFactory(std::string_view type, ComponentFactory factory) {
    int row = rowOf(type);
    if (row < 0)
        return false;
    rows_[size_t(row)] = std::move(factory);
    return true;
}

void DispatchTable::registerExtra(std::string_view type, ComponentFactory factory) {
    extra_[std::string(type)] = std::move(factory);
}

const ComponentFactory *DispatchTable::find(std::string_view type) const {
    int row = rowOf(type);
    if (row >= 0)
        return rows_[size_t(row)] ? &rows_[size_t(row)] : nullptr;
    auto it = extra_.find(type);
    return it == extra_.end() ? nullptr : &it->second;
}

// ---- the unsupported marker ----

namespace {

class UnsupportedView final : public ComponentView {
public:
    UnsupportedView(const std::string &type, QWidget *parent) : ComponentView(new QLabel(parent)) {
        auto *label = static_cast<QLabel *>(widget());
        // The type comes from the UI description: shown as written, never as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromUtf8("[unsupported: " + type + "]"));
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12);
        label->setFont(f);
        label->setStyleSheet("QLabel { color: rgb(255,59,48); background: rgba(255,59,48,26);"
                             " padding: 4px; border-radius: 4px; }");
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    }
    void applyProps(const Object &, const std::vector<std::string> &) override {}
};

bool isConfirmTemplate(const Node &n) { return n.id && *n.id == "__tv_confirm"; }

// Whether a class list may name a case or truncation: most name neither and are not parsed.
bool namesTextSettings(std::string_view cls) {
    return cls.find("case") != cls.npos || cls.find("capitalize") != cls.npos || cls.find("truncate") != cls.npos;
}

} // namespace

std::unique_ptr<ComponentView> makeUnsupportedView(const std::string &type, QWidget *parent) {
    return std::make_unique<UnsupportedView>(type, parent);
}

// ---- hit frames ----

namespace {

// True when nothing of the widget lies inside what its ancestors show: a row of a long panel
// below the page's fold, say.
bool clippedAway(const QWidget *w) {
    QRect r = w->rect();
    for (const QWidget *p = w; !p->isWindow();) {
        r.translate(p->pos());
        p = p->parentWidget();
        if (!p)
            return false;
        r &= p->rect();
        if (r.isEmpty())
            return true;
    }
    return false;
}

} // namespace

// Records where its widget lies in the root's coordinates. A widget does not hear of its
// ancestors moving, so a move reports the reporters below it too. A sheet's or popover's
// content lies in the window beside the root, not below it: it is placed through the window.
class FrameReporter final : public QObject {
public:
    FrameReporter(QWidget *w, QWidget *root) : QObject(w), widget_(w), root_(root) { w->installEventFilter(this); }
    void setNode(NodePtr n) { node_ = std::move(n); }
    void report() {
        if (!root_ || !node_ || widget_->isHidden())
            return;
        // One walk up to the root, which nearly always holds the widget (a panel shown reports
        // every widget in it), finding on the way whether it is shown there; else through the
        // window they share.
        QPoint p;
        const QWidget *w = widget_;
        for (; w && w != root_ && !w->isWindow(); w = w->parentWidget()) {
            if (w->isHidden())
                return;
            p += w->pos();
        }
        if (w != root_) {
            if (!widget_->isVisibleTo(root_))
                return;
            QWidget *window = root_->window();
            if (widget_->window() != window)
                return;
            p = widget_->mapTo(window, QPoint(0, 0)) - root_->mapTo(window, QPoint(0, 0));
        }
        HitFrameStore::shared().record(node_, FrameRect{double(p.x()), double(p.y()), double(widget_->width()),
                                                        double(widget_->height())});
    }
    bool eventFilter(QObject *, QEvent *e) override {
        auto t = e->type();
        // Each widget shown asks for a repaint of itself. One wholly outside what its ancestors
        // show would paint nothing, yet the next paint would walk all its siblings for it (a
        // panel of hundreds of rows shown): it is left out. Scrolling it in paints it then.
        if (t == QEvent::UpdateLater && !widget_->graphicsEffect() && clippedAway(widget_))
            return true;
        if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show) {
            report();
            if (t == QEvent::Move)
                for (QObject *o : widget_->findChildren<QObject *>())
                    if (auto *below = dynamic_cast<FrameReporter *>(o))
                        below->report();
        }
        return false;
    }

private:
    QWidget *widget_;
    QPointer<QWidget> root_;
    NodePtr node_;
};

void Reconciler::report(NodeSlot &slot) {
    QWidget *w = slot.view ? slot.view->widget() : nullptr;
    if (!w || !frameRoot_)
        return;
    if (!slot.reporter)
        slot.reporter = new FrameReporter(w, frameRoot_);
    slot.reporter->setNode(slot.node);
    slot.reporter->report();
}

// ---- the reconciler ----

std::string Reconciler::rendererId(const Node &node, size_t position) {
    if (node.id)
        return *node.id;
    return node.type + "#" + std::to_string(position);
}

bool Reconciler::isInteractive(std::string_view type) {
    static const std::unordered_set<std::string_view> types = {
        "Button", "Link",   "Checkbox", "Switch", "Select", "Combobox",      "NumberField",    "DatePicker", "Radio",
        "Slider", "MenuItem", "Input",  "Textarea", "Tab",  "AccordionItem", "BreadcrumbItem", "Pagination"};
    return types.contains(type);
}

std::string Reconciler::effectiveAxId(const Node &node, const std::optional<RowPath> &rowPath) {
    if (!node.axPath())
        return "tovra-ax-" + std::to_string(uint64_t(reinterpret_cast<uintptr_t>(&node)));
    const std::string &path = *node.axPath();
    if (!rowPath)
        return path;
    const std::string &t = rowPath->templatePath;
    if (path.compare(0, t.size(), t) == 0 && (path.size() == t.size() || path[t.size()] == '.'))
        return t + "[" + std::to_string(rowPath->index) + "]" + path.substr(t.size());
    return path;
}

void Reconciler::beginPass() { rendered_.clear(); }

void Reconciler::destroy(std::unique_ptr<NodeSlot> &slot) {
    if (!slot)
        return;
    census_.destroyed += 1 + (slot->view ? slot->view->countSlots() : 0);
    slot.reset();
}

void Reconciler::applyChanged(NodeSlot &slot, const Object &props, bool inherited) {
    std::vector<std::string> names;
    if (!slot.applied) {
        for (const auto &[k, v] : props)
            names.push_back(k);
    } else {
        for (const auto &[k, v] : props) {
            const Value *old = slot.applied->find(k);
            if (!old || !(*old == v))
                names.push_back(k);
        }
        for (const auto &[k, v] : *slot.applied)
            if (!props.find(k))
                names.push_back(k);
    }
    if (inherited && slot.applied)
        names.emplace_back(kInheritedTextChanged);
    if (!slot.applied || !names.empty()) {
        census_.propWrites += names.size();
        slot.view->applyProps(props, names);
        slot.applied = props;
    }
}

void Reconciler::liveProps(NodeSlot &slot, Object &props) {
    // Most nodes hold no live value: their props are neither copied nor changed.
    bool live = false;
    for (const auto &[k, v] : props)
        if (isLiveValue(v) && !drawsLiveItself(slot.type, k)) {
            live = true;
            break;
        }
    if (!live) {
        slot.liveTimer.reset();
        slot.liveSource.reset();
        return;
    }
    slot.liveSource = props;
    const int every = withLiveTexts(slot.type, props, liveNowMs());
    if (!slot.liveTimer) {
        slot.liveTimer = std::make_unique<QTimer>();
        // Between passes only the live texts change: the view gets them as a pass would give them.
        QObject::connect(slot.liveTimer.get(), &QTimer::timeout, [this, s = &slot] {
            if (!s->liveSource || !s->view)
                return;
            Object now = *s->liveSource;
            withLiveTexts(s->type, now, liveNowMs());
            applyChanged(*s, now);
        });
    }
    if (slot.liveTimer->interval() != every || !slot.liveTimer->isActive())
        slot.liveTimer->start(every);
}

bool Reconciler::renderOne(std::unique_ptr<NodeSlot> &slot, const NodePtr &node, const std::string &id,
                           const RenderContext &ctx, QWidget *parent) {
    bool changed = false;
    if (!node || isConfirmTemplate(*node)) {
        // The confirm template draws nothing: its dialog is the overlay's.
        changed = slot != nullptr;
        destroy(slot);
        return changed;
    }
    if (!slot || slot->rendererId != id || slot->type != node->type) {
        destroy(slot);
        slot = std::make_unique<NodeSlot>();
        slot->rendererId = id;
        slot->type = node->type;
        const ComponentFactory *factory = DispatchTable::shared().find(node->type);
        slot->view = factory ? (*factory)(parent) : nullptr;
        if (!slot->view)
            slot->view = makeUnsupportedView(node->type, parent);
        ++census_.created;
        changed = true;
    }
    ComponentView &view = *slot->view;

    EvalCtx ectx;
    if (ctx.state)
        ectx.state = *ctx.state;
    Object props = PropResolver::resolveProps(node->type, node->props, ectx);
    // The node's own case and truncation join those handed down, for it and all below it; the
    // context is copied only for the few nodes whose classes name them.
    RenderContext own;
    const RenderContext *here = &ctx;
    if (auto cls = textOf(props, "className"); cls && namesTextSettings(*cls)) {
        TovraStyle s = parseTovraStyle(*cls);
        if (s.textTransform || (s.truncate && !ctx.truncate)) {
            own = ctx;
            if (s.textTransform)
                own.textTransform = s.textTransform;
            own.truncate = own.truncate || s.truncate;
            here = &own;
        }
    }
    view.setContext(*here);
    const bool inherited = slot->textTransform != here->textTransform || slot->truncate != here->truncate;
    if (inherited) {
        slot->textTransform = here->textTransform;
        slot->truncate = here->truncate;
    }
    liveProps(*slot, props);
    applyChanged(*slot, props, inherited);

    // Interactive controls are named by their automation id; the others keep their path as a
    // property so that automation and the hit frames can still address them.
    QWidget *w = view.widget();
    std::string axPath = node->axPath().value_or("");
    if (w && axPath != slot->axPath) {
        w->setProperty("tovraAxPath", QString::fromStdString(axPath));
        slot->axPath = axPath;
    }
    // A row's nodes share their template's path; the census tells the rows apart by index.
    if (w && ctx.rowPath && node->axPath()) {
        QString rowKey = QString::fromStdString(effectiveAxId(*node, ctx.rowPath));
        if (w->property("tovraRowKey").toString() != rowKey)
            w->setProperty("tovraRowKey", rowKey);
    }
    if (w && isInteractive(node->type)) {
        std::string name = effectiveAxId(*node, ctx.rowPath);
        if (name != slot->objectName) {
            w->setObjectName(QString::fromStdString(name));
            w->setAccessibleName(QString::fromStdString(name));
            slot->objectName = name;
        }
    }
    if (w && slot->node == nullptr) {
        w->setProperty("tovraType", QString::fromStdString(node->type));
        w->setProperty("tovraRendererId", QString::fromStdString(id));
    }
    if (slot->node != node) {
        // A new tree's node takes over the widget: it has a frame from now on.
        slot->node = node;
        report(*slot);
    }

    RenderedNode rn;
    rn.node = node;
    rn.path = axPath;
    if (ctx.rowPath)
        rn.index = ctx.rowPath->index;
    if (ctx.scope && ctx.rowPath)
        rn.item = ctx.scope->item();
    rendered_.push_back(std::move(rn));

    view.renderChildren(*this, *node, props);
    return changed;
}

bool Reconciler::renderChildren(ChildList &list, const std::optional<std::vector<NodePtr>> &nodes,
                                const RenderContext &ctx, QWidget *parent) {
    bool changed = false;
    size_t n = nodes ? nodes->size() : 0;
    while (list.size() > n) {
        destroy(list.back());
        list.pop_back();
        changed = true;
    }
    list.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const NodePtr &child = (*nodes)[i];
        changed |= renderOne(list[i], child, child ? rendererId(*child, i) : std::string(), ctx, parent);
    }
    return changed;
}

std::vector<QWidget *> Reconciler::widgetsOf(const ChildList &list) {
    std::vector<QWidget *> out;
    out.reserve(list.size());
    for (const auto &slot : list)
        if (slot && slot->view && slot->view->widget())
            out.push_back(slot->view->widget());
    return out;
}

} // namespace tovra::native
