// For and DataScope: data put into the state of a subtree, drawn with no container of their
// own (their rows' views take their places in the enclosing container).
#include "TovraNativeRuntime/components/collections/collection_rules.h"
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/common/transparent_view.h"
#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/props.h"

#include <unordered_map>

namespace tovra::native {

namespace {

using collections::RowScope;

// The children once per element of "each", or per row of a collection, each in a row scope.
// A loop row writes no row path: its nodes keep that of an enclosing list row.
class ForView final : public TransparentBase {
public:
    using TransparentBase::TransparentBase;

    ~ForView() override {
        // Rows' views go before the scopes they were drawn with.
        for (auto &[id, row] : rows_)
            row.views.clear();
    }

    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        const Value *each = props.find("each");
        std::vector<Value> elements;
        bool arrayMode = each && each->isList();
        if (arrayMode) {
            elements = each->asList();
        } else {
            auto p = props::ForProps::decode(props);
            std::string collection = p.collection.value_or("");
            DataController *dc = context().dataController;
            std::string ask = collection + '\x01' + collections::queryText(p.query).value_or("");
            if (dc && !collection.empty() && ask != subscribed_) {
                subscribed_ = ask;
                dc->subscribe(collection, p.query, std::nullopt, false);
            }
            if (dc && !collection.empty())
                elements = dc->items(collection, p.query);
        }

        std::vector<std::string> ids(elements.size());
        std::unordered_map<std::string, size_t> indexOf;
        for (size_t i = 0; i < elements.size(); ++i) {
            // By position over an array, by row id over a collection.
            std::string id = arrayMode ? "#" + std::to_string(i) : collections::rowId(elements[i], i);
            if (indexOf.contains(id))
                id += "\x01" + std::to_string(i);
            indexOf.emplace(id, i);
            ids[i] = std::move(id);
        }
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (indexOf.contains(it->first)) {
                ++it;
                continue;
            }
            for (auto &slot : it->second.views)
                r.destroy(slot);
            it = rows_.erase(it);
        }
        order_ = ids;
        for (size_t i = 0; i < elements.size(); ++i) {
            Row &row = rows_[ids[i]];
            row.scope.update(context().scope, elements[i], int64_t(i));
            r.renderChildren(row.views, node.children, withScope(context(), row.scope.scope()), container());
        }
    }

    void appendFlow(std::vector<FlowItem> &out) const override {
        for (const std::string &id : order_)
            if (auto it = rows_.find(id); it != rows_.end())
                appendFlowItems(it->second.views, out);
    }

private:
    struct Row {
        RowScope scope;
        ChildList views;
    };
    std::unordered_map<std::string, Row> rows_;
    std::vector<std::string> order_;
    std::string subscribed_;
};

// Publishes a collection's rows (or with "latest" the newest row) under a name in the "data"
// of a scope of its own, which its children are drawn in.
class DataScopeView final : public TransparentBase {
public:
    explicit DataScopeView(QWidget *parent) : TransparentBase(parent), scope_(ScopeRegistry::make()) {}
    ~DataScopeView() override { childList("children").clear(); }

    void renderChildren(Reconciler &r, const Node &node, const Object &props) override {
        auto p = props::DataScopeProps::decode(props);
        std::string name = p.alias.empty() ? "data" : p.alias;
        auto query = collections::withLatestDefaults(p.query, p.latest);
        DataController *dc = context().dataController;
        if (parent_.lock() != context().scope) {
            scope_->chain(context().scope, false);
            parent_ = context().scope;
        }
        std::string ask = p.collection + '\x01' + collections::queryText(query).value_or("");
        if (dc && !p.collection.empty() && ask != subscribed_) {
            subscribed_ = ask;
            dc->subscribe(p.collection, query, std::nullopt, false);
        }
        std::vector<Value> rows;
        if (dc && !p.collection.empty())
            rows = dc->items(p.collection, query);
        Value value;
        if (p.latest) {
            value = rows.empty() ? Value(Object()) : rows.front();
        } else {
            Object o;
            o.append("items", Value(List(rows.begin(), rows.end())));
            value = Value(std::move(o));
        }
        auto text = sortedKeysJSON(value);
        if (name != name_ || text != valueText_ || !text) {
            if (name != name_ && !name_.empty())
                scope_->setData(name_, std::nullopt);
            scope_->setData(name, value);
            name_ = name;
            valueText_ = text;
        }
        r.renderChildren(childList("children"), node.children, withScope(context(), scope_), container());
    }

private:
    std::shared_ptr<ScopeRegistry> scope_;
    std::weak_ptr<ScopeRegistry> parent_;
    std::string name_, subscribed_;
    std::optional<std::string> valueText_;
};

} // namespace

void registerLoopViews(DispatchTable &table) {
    table.registerFactory("For", factoryOf<ForView>());
    table.registerFactory("DataScope", factoryOf<DataScopeView>());
}

} // namespace tovra::native
