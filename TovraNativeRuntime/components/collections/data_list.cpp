// DataList: the rows of a collection in a lazily built column, each row its template in a row
// scope with a row path; pages, growing windows, the loading row and the empty content.
#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/lazy_stack.h"
#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <unordered_map>

namespace tovra::native {

namespace {

using collections::RowScope;

class DataListView final : public ComponentView {
public:
    explicit DataListView(QWidget *parent) : ComponentView(new QWidget(parent)) {
        QWidget *w = widget();
        box_ = new QVBoxLayout(w);
        box_->setContentsMargins(0, 0, 0, 0);
        box_->setSpacing(8);
        box_->setAlignment(Qt::AlignTop);
        diag_ = makePlainLabel(w);
        styleAsDiagnostic(diag_);
        noItems_ = makePlainLabel(w);
        noItems_->setFont(textFont(TextStyle::body, noItems_->font()));
        markForeground(noItems_, themeColor("fg-muted"));
        noItems_->setMargin(16);
        noItems_->setAlignment(Qt::AlignCenter);
        rows_ = new LazyStack(w);
        rows_->setSpacing(12, 0);
        rows_->setTopPadding(8);
        rows_->setSource(LazyStack::Source{[this](size_t i) { return build(i); },
                                           [this](size_t i) { return release(i); },
                                           [this](size_t i) { shown(i); }});
        for (QWidget *c : {static_cast<QWidget *>(diag_), static_cast<QWidget *>(noItems_),
                           static_cast<QWidget *>(rows_)}) {
            box_->addWidget(c);
            c->hide();
        }
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        applyClassStyle(widget(), props, changed);
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        reconciler_ = &r;
        template_ = node.item;
        auto p = props::DataListProps::decode(props);
        collection_ = p.collection;
        query_ = p.query;
        config_ = collections::paginateConfig(props.find("paginate"));
        DataController *dc = context().dataController;

        // Subscribed when first drawn and again whenever what it asks for changes (a new
        // collection name too: its rows would never load otherwise).
        std::string ask = collection_ + '\x01' + collections::queryText(query_).value_or("") + '\x01' +
                          std::to_string(config_.pageSize.value_or(-1)) + (config_.infinite ? "i" : "");
        if (dc && !collection_.empty() && ask != subscribed_) {
            subscribed_ = ask;
            dc->subscribe(collection_, query_, config_.pageSize, config_.infinite);
        }

        rowsData_ = dc ? dc->items(collection_, query_, config_.pageSize.has_value()) : std::vector<Value>{};
        if (collection_.empty())
            showDiagnostic("[DataList: collection missing]");
        else if (!rowsData_.empty() && template_)
            showRows(r, dc);
        else if (!rowsData_.empty())
            showDiagnostic("[DataList: no item template]");
        else
            showEmpty(r, p);
    }

private:
    struct Row {
        RowScope scope;
        std::unique_ptr<NodeSlot> slot;
        size_t index = 0;
    };

    // Shows one kind of content; null: the empty node. The others' views go.
    void show(QWidget *only) {
        for (QWidget *c : {static_cast<QWidget *>(diag_), static_cast<QWidget *>(noItems_),
                           static_cast<QWidget *>(rows_)})
            c->setVisible(c == only);
        if (only != rows_)
            dropRows();
        ChildList &empty = childList("empty");
        if (only != nullptr && !empty.empty() && reconciler_) {
            reconciler_->destroy(empty[0]);
            empty.clear();
        }
    }

    void showDiagnostic(const char *text) {
        setPlainText(diag_, text);
        markOwnText(widget(), text, diag_);
        show(diag_);
    }

    void showEmpty(Reconciler &r, const props::DataListProps &p) {
        NodePtr empty;
        if (p.empty)
            if (auto decoded = Node::fromJSON(Value(*p.empty)))
                empty = *decoded;
        if (!empty) {
            setPlainText(noItems_, "No items");
            markOwnText(widget(), "No items", noItems_);
            show(noItems_);
            return;
        }
        show(nullptr);
        widget()->setProperty("tovraText", QVariant());
        ChildList &list = childList("empty");
        list.resize(1);
        // The empty node has no paths: no row path reaches it.
        RenderContext ctx = context();
        ctx.rowPath.reset();
        r.renderOne(list[0], empty, Reconciler::rendererId(*empty, 0), ctx, widget());
        if (QWidget *w = list[0] && list[0]->view ? list[0]->view->widget() : nullptr)
            if (box_->indexOf(w) < 0)
                box_->addWidget(w);
    }

    void showRows(Reconciler &r, DataController *dc) {
        show(rows_);
        widget()->setProperty("tovraText", QVariant());
        size_t n = rowsData_.size();
        ids_.resize(n);
        std::unordered_map<std::string, size_t> indexOf;
        for (size_t i = 0; i < n; ++i) {
            std::string id = collections::rowId(rowsData_[i], i);
            // A repeated id keys its later rows by position as well.
            if (indexOf.contains(id))
                id += "\x01" + std::to_string(i);
            indexOf.emplace(id, i);
            ids_[i] = std::move(id);
        }
        // Rows keep their views by id: an insertion before them moves them along.
        std::map<size_t, QWidget *> placed;
        for (auto it = built_.begin(); it != built_.end();) {
            auto pos = indexOf.find(it->first);
            if (pos == indexOf.end()) {
                r.destroy(it->second.slot);
                it = built_.erase(it);
                continue;
            }
            it->second.index = pos->second;
            renderRow(it->second);
            if (QWidget *w = widgetOf(it->second))
                placed[pos->second] = w;
            ++it;
        }
        const auto &pages = dc ? dc->pages() : std::map<std::string, DataController::PageState>{};
        auto ps = pages.find(DataController::windowKey(collection_, query_));
        loading_ = config_.infinite && ps != pages.end() && ps->second.hasMore &&
                   ps->second.windowLimit < collections::kMaxWindowRows;
        if (loading_) {
            if (!loadingRow_)
                makeLoadingRow();
            if (rows_->built().contains(n) || rows_->built().contains(count_))
                placed[n] = loadingRow_;
        } else if (loadingRow_) {
            loadingRow_->hide();
        }
        count_ = n;
        rows_->moveBuilt(std::move(placed));
        rows_->setCells(n + (loading_ ? 1 : 0), 1);
        rows_->refresh();
    }

    void makeLoadingRow() {
        loadingRow_ = new QWidget(rows_);
        auto *h = new QHBoxLayout(loadingRow_);
        h->setContentsMargins(0, 10, 0, 10);
        auto *spin = new QProgressBar(loadingRow_);
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        spin->setFixedSize(80, 6);
        h->addStretch(1);
        h->addWidget(spin);
        h->addStretch(1);
        loadingRow_->hide();
    }

    RenderContext rowContext(Row &row) {
        RenderContext ctx = withScope(context(), row.scope.scope());
        if (template_ && template_->axPath())
            ctx.rowPath = RowPath{*template_->axPath(), int64_t(row.index)};
        else
            ctx.rowPath.reset();
        return ctx;
    }

    void renderRow(Row &row) {
        row.scope.update(context().scope, rowsData_[row.index], int64_t(row.index));
        reconciler_->renderOne(row.slot, template_, Reconciler::rendererId(*template_, 0), rowContext(row), rows_);
    }

    static QWidget *widgetOf(const Row &row) { return row.slot && row.slot->view ? row.slot->view->widget() : nullptr; }

    QWidget *build(size_t i) {
        if (i == count_ && loading_)
            return loadingRow_;
        if (i >= count_ || !reconciler_ || !template_)
            return nullptr;
        Row &row = built_[ids_[i]];
        row.index = i;
        renderRow(row);
        return widgetOf(row);
    }

    bool release(size_t i) {
        if (i == count_) {
            if (loadingRow_)
                loadingRow_->hide();
            return true;
        }
        if (i >= count_)
            return true;
        auto it = built_.find(ids_[i]);
        if (it == built_.end())
            return true;
        if (holdsFocus(widgetOf(it->second)))
            return false;
        reconciler_->destroy(it->second.slot);
        built_.erase(it);
        return true;
    }

    // The loading row asks for the next window each time it comes into view; the request
    // waits for the turn's end, so no reply lands in the middle of a layout.
    void shown(size_t i) {
        if (i != count_ || !loading_)
            return;
        QTimer::singleShot(0, widget(), [this] {
            if (DataController *dc = context().dataController)
                dc->loadMore(collection_, query_, collections::kMaxWindowRows);
        });
    }

    void dropRows() {
        if (!reconciler_)
            return;
        for (auto &[id, row] : built_)
            reconciler_->destroy(row.slot);
        built_.clear();
        rows_->moveBuilt({});
        rows_->setCells(0, 1);
        if (loadingRow_)
            loadingRow_->hide();
    }

    QVBoxLayout *box_;
    QLabel *diag_, *noItems_;
    LazyStack *rows_;
    QWidget *loadingRow_ = nullptr;
    Reconciler *reconciler_ = nullptr;
    NodePtr template_;
    std::string collection_, subscribed_;
    std::optional<Object> query_;
    collections::PaginateConfig config_;
    std::vector<Value> rowsData_;
    std::vector<std::string> ids_;
    std::map<std::string, Row> built_;
    size_t count_ = 0;
    bool loading_ = false;
};

} // namespace

void registerDataListView(DispatchTable &table) { table.registerFactory("DataList", factoryOf<DataListView>()); }

} // namespace tovra::native
