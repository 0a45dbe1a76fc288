// The tray builder: a tray tovra's item (title, menu, click handler and the label IR that
// the host draws) built from its UI's Tray root and its app state, sent to the host only
// when it changed; and the tray actions a tovra calls itself.
#include "core/runtime/bridge.h"
#include "core/runtime/support.h"
#include "core/storage/query_dsl.h"

#include <cmath>

namespace tovra::runtime {

namespace {

using json::Value;

// The default text of a name that is a string or a table of strings by language.
std::string_view defaultText(const Value &manifest, std::string_view member) {
    const Value *v = manifest.find(member);
    if (v == nullptr)
        return "";
    if (v->isString())
        return v->asString();
    if (!v->isObject())
        return "";
    for (std::string_view lang : {manifest.stringOr("default_locale", "en"), std::string_view("en")})
        if (const Value *s = v->findString(lang))
            return s->asString();
    for (const json::Member *m = v->memberBegin(); m != v->memberEnd(); ++m)
        if (m->value.isString())
            return m->value.asString();
    return "";
}

bool isNumber(const Value *v) { return v && (v->isInt() || v->isFloat()); }
double numberOf(const Value *v, double fallback) {
    if (!isNumber(v))
        return fallback;
    return v->isInt() ? static_cast<double>(v->asInt()) : v->asFloat();
}
// A difference of two numbers, kept an integer when both are and it fits.
Value difference(const Value *a, double aDefault, const Value *b, double bDefault) {
    if ((a == nullptr || a->isInt()) && (b == nullptr || b->isInt())) {
        int64_t x = a ? a->asInt() : static_cast<int64_t>(aDefault);
        int64_t y = b ? b->asInt() : static_cast<int64_t>(bDefault);
        int64_t d = 0;
        if (!__builtin_sub_overflow(x, y, &d))
            return Value::integer(d);
        return Value::number(static_cast<double>(x) - static_cast<double>(y));
    }
    return Value::number(numberOf(a, aDefault) - numberOf(b, bDefault));
}

class TrayBuilder {
public:
    TrayBuilder(const Hooks &hooks, Arena &a, std::string_view appId, Value root,
                std::function<std::optional<std::string>(std::string_view, std::string_view)> rows)
        : hooks_(hooks), a_(a), appId_(appId), root_(root), rows_(std::move(rows)) {}

    // The upsert fields (everything but app_id) of a Tray root.
    Result<Value> params(const AppRecord &rec, const Value &tray) {
        Value p = Value::object();
        Value props = TRY(resolve(tray));
        p.append(a_, "tray_id", Value::stringRef(trayIdOf(rec)));
        p.append(a_, "title", Value::stringRef(defaultText(rec.manifest(), "name")));
        p.append(a_, "menu", TRY(menu(tray.find("menu"))));
        if (const Value *onClick = props.findString("onClick"))
            p.append(a_, "on_click", *onClick);
        Value ir = TRY(label(tray.find("label")));
        if (ir.size() > 0)
            p.append(a_, "label_ir", ir);
        return p;
    }

private:
    Result<Value> resolve(const Value &node) {
        const Value *props = node.findObject("props");
        Value given = props ? *props : Value::object();
        if (!hooks_.resolveProps)
            return given;
        return hooks_.resolveProps(a_, node.stringOr("type", ""), given, root_, rows_);
    }

    // Children of a slot node (or the items of a slot given as a list).
    static std::span<const Value> childrenOf(const Value *slot) {
        if (slot == nullptr)
            return {};
        const Value *list = slot->isArray() ? slot : slot->find("children");
        if (list == nullptr || !list->isArray() || list->size() == 0)
            return {};
        return {list->begin(), list->size()};
    }

    Result<Value> label(const Value *slot) {
        Value items = Value::array();
        for (const Value &child : childrenOf(slot))
            TRY_STATUS(append(items, child));
        if (items.size() < 2)
            return items;
        // The label lays its children out side by side, 4 points apart.
        Value stack = Value::object();
        stack.append(a_, "t", Value::stringRef("hstack"));
        stack.append(a_, "gap", Value::integer(4));
        stack.append(a_, "children", items);
        Value out = Value::array();
        out.push(a_, stack);
        return out;
    }

    // A live text the evaluator hands on for the renderer: "now" with an interval, or "countdown".
    static bool isLive(const Value *v) {
        if (v == nullptr || !v->isObject())
            return false;
        std::string_view op = v->stringOr("op", "");
        return op == "now" || op == "countdown";
    }

    // The string form of a resolved prop: "" for none or null.
    Value textOf(const Value *v) {
        if (v == nullptr || v->isNull())
            return Value::stringRef("");
        if (v->isString())
            return *v;
        return Value::string(a_, json::toString(*v));
    }

    void color(Value &out, const Value &props) {
        const Value *c = props.findString("color");
        if (c && c->asString() != "default")
            out.append(a_, "color", *c);
        else if (props.trueAt("muted"))
            out.append(a_, "color", Value::stringRef("muted"));
    }
    void copyNumber(Value &out, std::string_view as, const Value &props, std::string_view name) {
        if (const Value *v = props.find(name); isNumber(v))
            out.append(a_, as, *v);
    }

    Status append(Value &out, const Value &node) {
        if (!node.isObject())
            return {};
        std::string_view type = node.stringOr("type", "");
        Value ir = Value::object();
        if (type == "Text" || type == "Heading") {
            Value p = TRY(resolve(node));
            const Value *content = p.find("content");
            ir.append(a_, "t", Value::stringRef("text"));
            if (isLive(content)) {
                // The time changes without a state write: the host ticks the text itself.
                ir.append(a_, "s", Value::stringRef(""));
                ir.append(a_, "live", *content);
            } else {
                ir.append(a_, "s", textOf(content));
            }
            color(ir, p);
        } else if (type == "Icon") {
            Value p = TRY(resolve(node));
            ir.append(a_, "t", Value::stringRef("icon"));
            ir.append(a_, "symbol", Value::stringRef(p.stringOr("symbol", "")));
            color(ir, p);
        } else if (type == "Image") {
            Value p = TRY(resolve(node));
            ir.append(a_, "t", Value::stringRef("image"));
            ir.append(a_, "src", Value::stringRef(p.stringOr("src", "")));
            copyNumber(ir, "h", p, "height");
        } else if (type == "Progress") {
            Value p = TRY(resolve(node));
            ir.append(a_, "t", Value::stringRef("bar"));
            ir.append(a_, "value", isNumber(p.find("value")) ? *p.find("value") : Value::integer(0));
            ir.append(a_, "max", isNumber(p.find("max")) ? *p.find("max") : Value::integer(100));
            copyNumber(ir, "w", p, "width");
            copyNumber(ir, "h", p, "height");
            color(ir, p);
        } else if (type == "Meter") {
            Value p = TRY(resolve(node));
            const Value *v = isNumber(p.find("value")) ? p.find("value") : nullptr;
            const Value *min = isNumber(p.find("min")) ? p.find("min") : nullptr;
            const Value *max = isNumber(p.find("max")) ? p.find("max") : nullptr;
            ir.append(a_, "t", Value::stringRef("gauge"));
            ir.append(a_, "value", difference(v, 0, min, 0));
            ir.append(a_, "max", difference(max, 100, min, 0));
            copyNumber(ir, "w", p, "width");
            color(ir, p);
        } else if (type == "Sparkline") {
            Value p = TRY(resolve(node));
            ir.append(a_, "t", Value::stringRef("sparkline"));
            ir.append(a_, "values", sparkline(p));
            color(ir, p);
        } else if (type == "HStack" || type == "VStack") {
            Value p = TRY(resolve(node));
            ir.append(a_, "t", Value::stringRef(type == "HStack" ? "hstack" : "vstack"));
            ir.append(a_, "gap", isNumber(p.find("gap")) ? *p.find("gap") : Value::integer(0));
            Value children = Value::array();
            for (const Value &child : childrenOf(&node))
                TRY_STATUS(append(children, child));
            ir.append(a_, "children", children);
        } else {
            return {}; // drawn by no label; its children are not walked
        }
        out.push(a_, ir);
        return {};
    }

    // The numbers under `field` of the rows the native sparkline shows: oldest first by
    // `ts` unless the query orders them, 60 unless a limit is given.
    Value sparkline(const Value &p) {
        Value values = Value::array();
        std::string_view collection = p.stringOr("collection", "");
        std::string_view field = p.stringOr("field", "");
        if (collection.empty() || field.empty() || !rows_)
            return values;
        const Value *q = p.findObject("query");
        std::string query = "{";
        if (const Value *where = q ? q->find("where") : nullptr) {
            query += "\"where\":";
            json::write(*where, query);
            query += ',';
        }
        if (const Value *order = q ? q->find("orderBy") : nullptr) {
            query += "\"orderBy\":";
            json::write(*order, query);
        } else {
            query += R"("orderBy":[{"field":"ts","direction":"asc"}])";
        }
        double limit = numberOf(p.find("limit"), 60);
        if (!std::isfinite(limit) || limit < 0 || limit > 1e9)
            limit = 60;
        query += ",\"limit\":" + std::to_string(static_cast<int64_t>(limit)) + "}";
        auto listed = rows_(collection, query);
        if (!listed)
            return values;
        auto reply = json::parse(a_, *listed, json::ParseOptions{.requireUtf8 = false});
        const Value *items = reply ? reply->find("items") : nullptr;
        if (items == nullptr || !items->isArray())
            return values;
        for (const Value &item : *items) {
            const Value *data = item.findObject("data");
            const Value *v = data ? data->find(field) : nullptr;
            if (isNumber(v))
                values.push(a_, *v);
        }
        return values;
    }

    Result<Value> menu(const Value *slot) {
        Value out = Value::array();
        for (const Value &item : childrenOf(slot)) {
            if (!item.isObject() || item.stringOr("type", "") != "TrayMenuItem")
                continue;
            Value p = TRY(resolve(item));
            Value entry = Value::object();
            entry.append(a_, "label", Value::stringRef(p.stringOr("label", "")));
            if (const Value *onSelect = p.findString("onSelect"))
                entry.append(a_, "onSelect", *onSelect);
            if (p.trueAt("quit"))
                entry.append(a_, "quit", Value::boolean(true));
            if (const Value *open = p.findString("open"))
                entry.append(a_, "open", *open);
            out.push(a_, entry);
        }
        return out;
    }

    const Hooks &hooks_;
    Arena &a_;
    std::string_view appId_;
    Value root_;
    std::function<std::optional<std::string>(std::string_view, std::string_view)> rows_;
};

} // namespace

std::string_view trayIdOf(const AppRecord &rec) {
    if (const Value *ui = rec.package.findObject("ui")) {
        if (const Value *props = ui->findObject("props"))
            if (const Value *id = props->findString("id"))
                return id->asString();
        if (const Value *id = ui->findString("id"))
            return id->asString();
    }
    return rec.appId;
}

std::optional<std::string> Runtime::trayDataQuery(std::string_view appId, std::string_view collection,
                                                  std::string_view queryJson) {
    if (storage_ == nullptr)
        return std::nullopt;
    // Ordered as a window's list of the same query is (a time order without a time field).
    std::string query(queryJson);
    if (AppRef app = beginAppActivity(appId))
        if (auto schema = lookupSchema(app->manifest(), collection)) {
            Arena arena;
            if (auto parsed = json::parse(arena, queryJson))
                query = json::toString(query_dsl::withCreationOrder(arena, *parsed, *schema));
        }
    auto r = storage_->list(appId, collection, query);
    return r ? std::optional<std::string>(std::move(*r)) : std::nullopt;
}

bool Runtime::refreshTray(std::string_view appId, bool force) {
    try {
        AppRef rec = beginAppActivity(appId);
        if (!rec || !rec->isTray || !hooks_.trayUpsert)
            return false;
        const Value *tray = rec->package.findObject("ui");
        std::lock_guard lock(rec->trayMu);
        Arena a;
        Value root = appTree(appId)->copy(a);
        std::string app(appId);
        TrayBuilder builder(hooks_, a, app, root, [this, &app](std::string_view c, std::string_view q) {
            return trayDataQuery(app, c, q);
        });
        auto params = builder.params(*rec, *tray);
        if (!params)
            return false; // the previous label stays
        std::string text = json::toString(*params);
        if (!force && text == rec->trayParams)
            return false;
        if (auto st = hooks_.trayUpsert(appId, *params); !st) {
            logWarning("tray " + app + ": host.tray.upsert failed: " + std::string(errorName(st.error())));
            return false;
        }
        rec->trayParams = std::move(text);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// ---- the tray actions ----

Outcome Bridge::trayUpsert() {
    const Value *given = params_.findString("tray_id");
    std::string_view trayId = given && !given->asString().empty() ? given->asString() : trayIdOf(*app_);
    const Value *title = params_.findString("title");
    Value fields = Value::object();
    fields.append(arena_, "tray_id", Value::stringRef(trayId));
    fields.append(arena_, "title", title ? *title : Value::stringRef(""));
    for (std::string_view name : {"icon", "icon_color", "sparkline", "menu", "on_click", "label_ir"})
        if (const Value *v = params_.find(name))
            fields.append(arena_, name, *v);
    if (!rt_.hooks_.trayUpsert)
        return failWith(Error::FeatureNotAvailable);
    if (auto st = rt_.hooks_.trayUpsert(appId_, fields); !st)
        return failWith(st.error());
    return std::string("{}");
}

Outcome Bridge::trayRemove() {
    const Value *given = params_.findString("tray_id");
    std::string_view trayId = given && !given->asString().empty() ? given->asString() : trayIdOf(*app_);
    if (!rt_.hooks_.trayRemove)
        return failWith(Error::FeatureNotAvailable);
    if (auto st = rt_.hooks_.trayRemove(appId_, trayId); !st)
        return failWith(st.error());
    return std::string("{}");
}

Outcome Bridge::trayRefreshLabel() {
    return rt_.refreshTray(appId_, true) ? std::string(R"({"sent":true})") : std::string(R"({"sent":false})");
}

} // namespace tovra::runtime
