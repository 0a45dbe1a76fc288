// Table: a bordered grid of a collection's rows under a header of column labels, one cell per
// "Column" child (its children, or the record's field as text); Column drawn on its own.
#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/props.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>

#include <deque>

namespace tovra::native {

namespace {

using collections::RowScope;

struct ColumnSpec {
    std::string key, label;
    NodePtr body;
};

QFrame *line(QWidget *parent) {
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Plain);
    f->setFixedHeight(1);
    markForeground(f, themeColor("border"));
    return f;
}

class TableView final : public ComponentView {
public:
    explicit TableView(QWidget *parent) : ComponentView(new QFrame(parent)) {
        auto *frame = static_cast<QFrame *>(widget());
        // Selected by a property: the object name is the automation name of interactive views.
        frame->setProperty("tovraTableFrame", true);
        QColor border = themeColor("fg-muted");
        border.setAlphaF(0.25f);
        frame->setStyleSheet(QString("QFrame[tovraTableFrame=\"true\"]{border:1px solid %1;border-radius:6px;}")
                                 .arg(border.name(QColor::HexArgb)));
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
        box_ = new QVBoxLayout(frame);
        box_->setContentsMargins(1, 1, 1, 1);
        box_->setSpacing(0);
        header_ = new QWidget(frame);
        header_->setObjectName("tovraTableHeader");
        QColor tint = themeColor("fg-muted");
        tint.setAlphaF(0.1f);
        header_->setStyleSheet(
            QString("QWidget#tovraTableHeader{background:%1;}").arg(tint.name(QColor::HexArgb)));
        header_->setAttribute(Qt::WA_StyledBackground, true);
        headerBox_ = new QHBoxLayout(header_);
        headerBox_->setContentsMargins(8, 6, 8, 6);
        headerBox_->setSpacing(8);
        box_->addWidget(header_);
        box_->addWidget(line(frame));
        body_ = new QWidget(frame);
        bodyBox_ = new QVBoxLayout(body_);
        bodyBox_->setContentsMargins(0, 0, 0, 0);
        bodyBox_->setSpacing(0);
        box_->addWidget(body_);
        noData_ = makePlainLabel(frame);
        noData_->setFont(textFont(TextStyle::caption, noData_->font()));
        markForeground(noData_, themeColor("fg-muted"));
        noData_->setMargin(16);
        noData_->setAlignment(Qt::AlignCenter);
        box_->addWidget(noData_);
    }

    ~TableView() override {
        for (auto &row : rows_)
            row.cells.clear();
    }

    void applyProps(const Object &, const std::vector<std::string> &) override {}

    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        auto p = props::TableProps::decode(props);
        DataController *dc = context().dataController;
        std::string ask = p.collection + '\x01' + collections::queryText(p.query).value_or("");
        if (dc && !p.collection.empty() && ask != subscribed_) {
            subscribed_ = ask;
            dc->subscribe(p.collection, p.query, std::nullopt, false);
        }
        std::vector<Value> records;
        if (dc && !p.collection.empty())
            records = dc->items(p.collection, p.query);

        // Columns from the raw props: a key and a label, both strings.
        std::vector<ColumnSpec> columns;
        for (const NodePtr &c : node.children.value_or(std::vector<NodePtr>{})) {
            if (!c || c->type != "Column")
                continue;
            auto key = rawText(*c, "key"), label = rawText(*c, "label");
            if (key && label)
                columns.push_back(ColumnSpec{*key, *label, c});
        }
        renderHeader(columns);

        // Rows are kept by position; a record that changes in place is followed.
        bool rebuild = columnsKey(columns) != columnsKey_;
        columnsKey_ = columnsKey(columns);
        if (rebuild)
            while (!rows_.empty())
                dropLastRow(r);
        while (rows_.size() > records.size())
            dropLastRow(r);
        while (rows_.size() < records.size())
            addRow(columns.size());
        for (size_t i = 0; i < records.size(); ++i)
            renderRow(r, rows_[i], columns, records[i], i);
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].divider)
                rows_[i].divider->setVisible(i + 1 < rows_.size());

        bool empty = records.empty();
        body_->setVisible(!empty);
        noData_->setVisible(empty);
        if (empty) {
            std::string text = BuiltinL10n::text("noData", context().locale);
            setPlainText(noData_, text);
            markOwnText(widget(), text, noData_);
        } else {
            widget()->setProperty("tovraText", QVariant());
        }
    }

private:
    struct Cell {
        QWidget *box = nullptr;
        QLabel *text = nullptr;
        ChildList views;
        std::vector<FlowItem> laidOut;
    };
    struct Row {
        QWidget *widget = nullptr;
        QFrame *divider = nullptr;
        RowScope scope;
        std::vector<Cell> cells;
    };

    static std::string columnsKey(const std::vector<ColumnSpec> &cs) {
        std::string k;
        for (const auto &c : cs)
            k += c.key + '\x01' + (c.body && c.body->children && !c.body->children->empty() ? "t" : "f") + '\x02';
        return k;
    }

    void renderHeader(const std::vector<ColumnSpec> &columns) {
        while (headerLabels_.size() > columns.size()) {
            delete headerLabels_.back();
            headerLabels_.pop_back();
        }
        while (headerLabels_.size() < columns.size()) {
            QLabel *l = makePlainLabel(header_);
            QFont f = textFont(TextStyle::caption, l->font());
            f.setBold(true);
            l->setFont(f);
            markPart(l, "header");
            headerBox_->addWidget(l, 1);
            headerLabels_.push_back(l);
        }
        for (size_t i = 0; i < columns.size(); ++i)
            setPlainText(headerLabels_[i], columns[i].label);
    }

    void addRow(size_t columns) {
        Row row;
        row.widget = new QWidget(body_);
        auto *h = new QHBoxLayout(row.widget);
        h->setContentsMargins(8, 6, 8, 6);
        h->setSpacing(8);
        row.cells.resize(columns);
        for (Cell &cell : row.cells) {
            cell.box = new QWidget(row.widget);
            auto *v = new QVBoxLayout(cell.box);
            v->setContentsMargins(0, 0, 0, 0);
            h->addWidget(cell.box, 1);
        }
        row.divider = line(body_);
        bodyBox_->addWidget(row.widget);
        bodyBox_->addWidget(row.divider);
        row.widget->show();
        rows_.push_back(std::move(row));
    }

    void dropLastRow(Reconciler &r) {
        Row &row = rows_.back();
        for (Cell &cell : row.cells)
            for (auto &slot : cell.views)
                r.destroy(slot);
        row.cells.clear();
        delete row.widget;
        delete row.divider;
        rows_.pop_back();
    }

    void renderRow(Reconciler &r, Row &row, const std::vector<ColumnSpec> &columns, const Value &record, size_t i) {
        row.scope.update(context().scope, record, int64_t(i));
        RenderContext ctx = withScope(context(), row.scope.scope());
        for (size_t c = 0; c < columns.size(); ++c) {
            Cell &cell = row.cells[c];
            auto *v = static_cast<QVBoxLayout *>(cell.box->layout());
            const ColumnSpec &col = columns[c];
            if (col.body->children && !col.body->children->empty()) {
                r.renderChildren(cell.views, col.body->children, ctx, cell.box);
                auto items = flowItems(cell.views);
                if (flowChanged(cell.laidOut, items))
                    arrangeStack(v, items, StackArrangement{Qt::Vertical, 0, layout::Justify::none, Qt::AlignLeft});
                continue;
            }
            if (!cell.text) {
                cell.text = makePlainLabel(cell.box);
                cell.text->setFont(textFont(TextStyle::caption, cell.text->font()));
                cell.text->setWordWrap(true);
                markPart(cell.text, "cell");
                v->addWidget(cell.text);
            }
            // The key is a pointer below the item: "data/title" reaches into nested objects.
            setPlainText(cell.text, stringify(jsonPointerGet(Value(*ctx.state), "/item/" + col.key)));
        }
    }

    QVBoxLayout *box_, *bodyBox_;
    QHBoxLayout *headerBox_;
    QWidget *header_, *body_;
    QLabel *noData_;
    std::vector<QLabel *> headerLabels_;
    std::deque<Row> rows_;
    std::string subscribed_, columnsKey_;
};

// A Column outside a table's scan draws its children in place.
class ColumnView final : public TransparentBase {
public:
    using TransparentBase::TransparentBase;
    void renderChildren(Reconciler &r, const Node &node, const Object &) override {
        r.renderChildren(childList("children"), node.children, context(), container());
    }
};

} // namespace

void registerTableViews(DispatchTable &table) {
    table.registerFactory("Table", factoryOf<TableView>());
    table.registerFactory("Column", factoryOf<ColumnView>());
}

} // namespace tovra::native
