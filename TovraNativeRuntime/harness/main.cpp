// tovra-native-core-harness: drives the renderer core from outside. One JSON request per line
// on standard input, one reply per line on standard output: {"ok":true,"result":...} or
// {"ok":false,"error":"..."}. The core opened on TOVRA_DATA_DIR is the evaluation handle.
#include "TovraNativeRuntime/core/coercion.h"
#include "TovraNativeRuntime/core/core_entries.h"
#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/format.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/prop_resolver.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/core/render_log.h"
#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/style.h"
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/vocabulary.h"
#include "core/tovra.h"

#include <cmath>
#include <deque>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

using namespace tovra::native;

namespace {

struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Value &need(const Object &req, std::string_view name) {
    const Value *v = req.find(name);
    if (!v)
        throw Fail("missing member \"" + std::string(name) + "\"");
    return *v;
}

std::optional<Value> opt(const Object &req, std::string_view name) {
    const Value *v = req.find(name);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

const Object &asObject(const Value &v, std::string_view what) {
    if (!v.isObject())
        throw Fail(std::string(what) + " must be an object");
    return v.asObject();
}

std::string asText(const Value &v, std::string_view what) {
    if (!v.isString())
        throw Fail(std::string(what) + " must be a string");
    return v.asString();
}

std::optional<Object> optObject(const Object &req, std::string_view name) {
    const Value *v = req.find(name);
    if (!v)
        return std::nullopt;
    return asObject(*v, name);
}

// A JSON number as a 64-bit integer: integers as they are, other numbers cut toward zero
// and held to the range.
int64_t integer(const Value &v) {
    if (v.isInt())
        return v.asInt();
    double d = std::trunc(toNumber(v));
    if (std::isnan(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return INT64_MAX;
    if (d <= -9.2233720368547758e18)
        return INT64_MIN;
    return int64_t(d);
}

// JSON has no form for the non-finite numbers.
Value number(double d) {
    if (std::isfinite(d))
        return Value(d);
    return Value(doubleText(d));
}

Value nodeJSON(const Node &n) {
    Object o;
    o.append("type", Value(n.type));
    if (n.id)
        o.append("id", Value(*n.id));
    if (n.props)
        o.append("props", Value(*n.props));
    if (n.axPath())
        o.append("axPath", Value(*n.axPath()));
    if (n.children) {
        List l;
        for (const NodePtr &c : *n.children)
            l.push_back(nodeJSON(*c));
        o.append("children", Value(std::move(l)));
    }
    for (auto [slot, name] : {std::pair{&n.item, "item"}, std::pair{&n.trigger, "trigger"},
                              std::pair{&n.label, "label"}, std::pair{&n.popover, "popover"},
                              std::pair{&n.fallback, "fallback"}})
        if (*slot)
            o.append(name, nodeJSON(**slot));
    return Value(std::move(o));
}

std::optional<std::expected<NodePtr, IRDecodeError>> decodeRequest(const Object &req) {
    if (const Value *text = req.find("text"))
        return Node::fromText(asText(*text, "text"));
    return Node::fromJSON(need(req, "ui"));
}

Value opDecode(const Object &req) {
    auto tree = decodeRequest(req);
    Object err;
    if (!tree) {
        err.append("error", Value("unreadable"));
        return Value(std::move(err));
    }
    if (!*tree) {
        err.append("error", Value(tree->error() == IRDecodeError::notDictionary ? "notDictionary" : "missingType"));
        return Value(std::move(err));
    }
    (**tree)->assignAxPaths("ui");
    return nodeJSON(***tree);
}

Value opFindNode(const Object &req) {
    auto tree = decodeRequest(req);
    if (!tree || !*tree)
        return Value();
    (**tree)->assignAxPaths("ui");
    std::string id = asText(need(req, "id"), "id");
    NodePtr found = findNode(**tree, [&](const Node &n) { return n.id && *n.id == id; });
    return found && found->axPath() ? Value(*found->axPath()) : Value();
}

Value opCoerce(const Object &req) {
    std::string fn = asText(need(req, "fn"), "fn");
    auto v = opt(req, "value");
    if (fn == "truthy")
        return Value(truthy(v));
    if (fn == "toNumber")
        return number(toNumber(v));
    if (fn == "stringify")
        return Value(stringify(v));
    throw Fail("unknown fn");
}

// Runs each step of the request's "steps", a one-member object {"<operation>": args}.
template <class F> void forEachStep(const Object &req, F &&run) {
    const Value *steps = req.find("steps");
    if (!steps || !steps->isList())
        return;
    for (const Value &stepValue : steps->asList()) {
        const Object &step = asObject(stepValue, "step");
        if (step.empty())
            throw Fail("empty step");
        const auto &[op, args] = *step.begin();
        run(op, args);
    }
}

// The scope op: scopes made in order, then steps run against them.
Value opScope(const Object &req) {
    std::map<std::string, std::shared_ptr<ScopeRegistry>> scopes;
    std::map<std::string, int64_t> changes;
    std::vector<Signal::Subscription> counters;
    List mirror;
    bool recordMirror = need(req, "mirror").isBool() && need(req, "mirror").asBool();
    auto scope = [&](const Value &name) -> ScopeRegistry & {
        auto it = scopes.find(asText(name, "scope name"));
        if (it == scopes.end() || !it->second)
            throw Fail("no scope " + toJSON(name));
        return *it->second;
    };
    if (const Value *list = req.find("scopes"); list && list->isList())
        for (const Value &spec : list->asList()) {
            const Object &s = asObject(spec, "scope");
            std::string name = asText(need(s, "name"), "name");
            auto reg = ScopeRegistry::make();
            if (const Value *parent = s.find("parent"); parent && !parent->isNull()) {
                auto it = scopes.find(asText(*parent, "parent"));
                if (it == scopes.end())
                    throw Fail("no parent scope");
                const Value *iso = s.find("isolateForm");
                reg->chain(it->second, iso && iso->isBool() && iso->asBool());
            } else if (recordMirror) {
                reg->stateMirror = [&mirror](const std::string &path, const std::string &text) {
                    mirror.push_back(Value(List{Value(path), Value(text)}));
                };
            }
            if (const Value *item = s.find("item"))
                reg->setItem(*item);
            if (const Value *index = s.find("index"); index && index->isNumber())
                reg->setIndex(integer(*index));
            changes[name] = 0;
            counters.push_back(reg->changed.subscribe([&changes, name] { ++changes[name]; }));
            scopes[name] = reg;
        }
    List trees;
    forEachStep(req, [&](const std::string &op, const Value &args) {
            auto arg = [&](size_t i) -> std::optional<Value> {
                if (!args.isList() || i >= args.asList().size())
                    return std::nullopt;
                return args.asList()[i];
            };
            auto required = [&](size_t i) {
                auto v = arg(i);
                if (!v)
                    throw Fail("step " + op + " needs argument " + std::to_string(i));
                return *v;
            };
            if (op == "set") {
                scope(required(0)).set(asText(required(1), "path"), arg(2));
            } else if (op == "assign") {
                ScopeRegistry &s = scope(required(0));
                std::string ns = asText(required(1), "namespace");
                Object o = asObject(required(2), "namespace value");
                if (ns == "form")
                    s.setForm(std::move(o));
                else if (ns == "settings")
                    s.setSettings(std::move(o));
                else if (ns == "state")
                    s.setState(std::move(o));
                else if (ns == "t")
                    s.setT(std::move(o));
                else if (ns == "data")
                    s.setDataObject(std::move(o));
                else
                    throw Fail("unknown namespace");
            } else if (op == "setData") {
                scope(required(0)).setData(asText(required(1), "key"), arg(2));
            } else if (op == "applySnapshot") {
                scope(required(0)).applySnapshot(asText(required(1), "snapshot"));
            } else if (op == "tree") {
                trees.push_back(Value(scope(args).stateTree()));
            } else if (op == "release") {
                scopes[asText(args, "scope name")].reset();
            } else {
                throw Fail("unknown step " + op);
            }
    });
    Object counts;
    for (const auto &[name, n] : changes)
        counts.append(name, Value(n));
    Object out;
    out.append("trees", Value(std::move(trees)));
    out.append("mirror", Value(std::move(mirror)));
    out.append("changes", Value(std::move(counts)));
    return Value(std::move(out));
}

Value opResolve(const Object &req) {
    EvalCtx ctx;
    ctx.state = opt(req, "state");
    if (const Value *now = req.find("now"); now && now->isString()) {
        std::string text = now->asString();
        ctx.now = [text] { return text; };
    }
    uint64_t before = resolveCallCount();
    Object props = PropResolver::resolveProps(asText(need(req, "type"), "type"), optObject(req, "props"), ctx);
    Object out;
    out.append("props", Value(std::move(props)));
    out.append("coreCalls", Value(int64_t(resolveCallCount() - before)));
    return Value(std::move(out));
}

// Replies the data op hands back, one per request of each action, in order.
class ScriptedDispatcher final : public DataDispatcher {
public:
    std::map<std::string, std::deque<Value>, std::less<>> replies;
    // Outlives the dispatcher, so that requests before a drop are still reported.
    std::shared_ptr<List> requests = std::make_shared<List>();

    std::optional<std::string> dispatchRaw(std::string_view action, const std::optional<Object> &params) override {
        Object r;
        r.append("action", Value(action));
        r.append("params", params ? Value(*params) : Value());
        requests->push_back(Value(std::move(r)));
        auto it = replies.find(action);
        if (it == replies.end() || it->second.empty())
            return std::nullopt;
        Value next = std::move(it->second.front());
        it->second.pop_front();
        if (next.isNull())
            return std::nullopt;
        // A string stands for the reply text itself, so that unreadable replies can be sent.
        return next.isString() ? next.asString() : toJSON(next);
    }
};

Value pageJSON(const std::optional<DataController::PageState> &p) {
    if (!p)
        return Value();
    Object o;
    o.append("offset", Value(p->offset));
    o.append("pageSize", Value(p->pageSize));
    o.append("hasMore", Value(p->hasMore));
    o.append("total", Value(p->total));
    o.append("infinite", Value(p->infinite));
    o.append("windowLimit", Value(p->windowLimit));
    return Value(std::move(o));
}

Value opData(const Object &req) {
    auto dispatcher = std::make_shared<ScriptedDispatcher>();
    if (auto replies = optObject(req, "replies"))
        for (const auto &[action, list] : *replies)
            if (list.isList())
                dispatcher->replies[action].assign(list.asList().begin(), list.asList().end());
    std::shared_ptr<List> requests = dispatcher->requests;
    DataController controller(dispatcher);
    List outputs;
    auto query = [](const Object &args) {
        const Value *q = args.find("query");
        return q && q->isObject() ? std::optional<Object>(q->asObject()) : std::nullopt;
    };
    forEachStep(req, [&](const std::string &op, const Value &args) {
            if (op == "subscribe") {
                const Object &a = asObject(args, "subscribe");
                std::optional<int64_t> pageSize;
                if (const Value *p = a.find("pageSize"); p && p->isNumber())
                    pageSize = integer(*p);
                const Value *inf = a.find("infinite");
                controller.subscribe(asText(need(a, "collection"), "collection"), query(a), pageSize,
                                     inf && inf->isBool() && inf->asBool());
            } else if (op == "items") {
                const Object &a = asObject(args, "items");
                const Value *paged = a.find("paged");
                List rows(controller.items(asText(need(a, "collection"), "collection"), query(a),
                                           paged && paged->isBool() && paged->asBool()));
                outputs.push_back(Value(std::move(rows)));
            } else if (op == "loadMore") {
                const Object &a = asObject(args, "loadMore");
                controller.loadMore(asText(need(a, "collection"), "collection"), query(a));
            } else if (op == "key") {
                const Object &a = asObject(args, "key");
                outputs.push_back(Value(DataController::listKey(asText(need(a, "collection"), "collection"), query(a))));
            } else if (op == "page") {
                outputs.push_back(pageJSON(controller.page(asText(args, "page"))));
            } else if (op == "setPage") {
                const Object &a = asObject(args, "setPage");
                controller.setPage(asText(need(a, "collection"), "collection"), integer(need(a, "offset")));
            } else if (op == "invalidate") {
                controller.noticeInvalidated(args);
            } else if (op == "dropDispatcher") {
                // The controller holds it weakly: from now on it is gone.
                dispatcher.reset();
            } else {
                throw Fail("unknown step " + op);
            }
    });
    Object out;
    out.append("requests", Value(*requests));
    out.append("outputs", Value(std::move(outputs)));
    return Value(std::move(out));
}

Value opStyle(const Object &req, List &log) {
    std::expected<TovraStyle, std::string> style;
    if (const Value *text = req.find("text"))
        style = decodeTovraStyleText(asText(*text, "text"));
    else
        style = decodeTovraStyle(need(req, "record"));
    Object out;
    if (style) {
        out.append("style", Value(styleToJSON(*style)));
    } else {
        renderLog("[tovra] style decode failed: " + style.error());
        out.append("error", Value(style.error()));
    }
    out.append("log", Value(log));
    return Value(std::move(out));
}

std::optional<TovraColor> colorArg(const Value *v) {
    if (!v || v->isNull())
        return std::nullopt;
    Object probe;
    probe.append("bg", *v);
    probe.append("truncate", Value(false));
    probe.append("flex", Value(false));
    probe.append("hidden", Value(false));
    auto s = decodeTovraStyle(Value(std::move(probe)));
    if (!s)
        throw Fail("colour must be four channels from 0 to 255");
    return s->bg;
}

Value rgbaJSON(const Rgba &c) { return Value(List{Value(c.r), Value(c.g), Value(c.b), Value(c.a)}); }

Value opColor(const Object &req) {
    std::optional<std::string> name;
    if (const Value *n = req.find("name"); n && n->isString())
        name = n->asString();
    Appearance a = Appearance::light;
    if (const Value *ap = req.find("appearance"); ap && ap->isString() && ap->asString() == "dark")
        a = Appearance::dark;
    auto c = resolveColor(colorArg(req.find("rgba")), name ? std::optional<std::string_view>(*name) : std::nullopt, a);
    return c ? rgbaJSON(*c) : Value();
}

Value opGradient(const Object &req) {
    TovraGradient g;
    g.dir = asText(need(req, "dir"), "dir");
    g.from = colorArg(req.find("from"));
    g.via = colorArg(req.find("via"));
    g.to = colorArg(req.find("to"));
    auto lg = linearGradient(g);
    if (!lg)
        return Value();
    List colors;
    for (const Rgba &c : lg->colors)
        colors.push_back(rgbaJSON(c));
    Object o;
    o.append("colors", Value(std::move(colors)));
    o.append("start", Value(List{Value(lg->start.x), Value(lg->start.y)}));
    o.append("end", Value(List{Value(lg->end.x), Value(lg->end.y)}));
    return Value(std::move(o));
}

template <class E> Value vocab(const Object &req, bool hasAll) {
    if (const Value *all = req.find("all"); all && all->isBool() && all->asBool()) {
        if (!hasAll)
            throw Fail("this enumeration offers no list of its cases");
        List l;
        for (std::string_view raw : rawValues<E>())
            l.push_back(Value(raw));
        return Value(std::move(l));
    }
    auto e = fromRaw<E>(asText(need(req, "text"), "text"));
    return e ? Value(int64_t(*e)) : Value();
}

Value opVocab(const Object &req) {
    std::string name = asText(need(req, "enum"), "enum");
    if (name == "NodeType")
        return vocab<NodeType>(req, true);
    if (name == "RenderTarget")
        return vocab<RenderTarget>(req, true);
    if (name == "ScopeName")
        return vocab<ScopeName>(req, true);
    if (name == "DirectiveOp")
        return vocab<DirectiveOp>(req, true);
    if (name == "HostVerb")
        return vocab<HostVerb>(req, true);
    if (name == "PropKind")
        return vocab<PropKind>(req, false);
    throw Fail("unknown enum");
}

Value run(const Object &req, List &log) {
    std::string op = asText(need(req, "op"), "op");
    if (op == "decode")
        return opDecode(req);
    if (op == "findNode")
        return opFindNode(req);
    if (op == "pointerGet") {
        auto v = jsonPointerGet(opt(req, "root"), asText(need(req, "pointer"), "pointer"));
        Object o;
        if (v)
            o.append("value", *v);
        return Value(std::move(o));
    }
    if (op == "pointerSet")
        return Value(jsonPointerSet(asObject(need(req, "root"), "root"), asText(need(req, "pointer"), "pointer"),
                                    opt(req, "value")));
    if (op == "coerce")
        return opCoerce(req);
    if (op == "l10n")
        return Value(BuiltinL10n::text(asText(need(req, "key"), "key"), asText(need(req, "locale"), "locale")));
    if (op == "scope")
        return opScope(req);
    if (op == "resolve")
        return opResolve(req);
    if (op == "format") {
        auto v = applyClientFormat(opt(req, "value"));
        return v ? *v : Value();
    }
    if (op == "data")
        return opData(req);
    if (op == "style")
        return opStyle(req, log);
    if (op == "className") {
        std::optional<std::string> cls;
        if (const Value *c = req.find("className"); c && c->isString())
            cls = c->asString();
        TovraStyle s = parseTovraStyle(cls ? std::optional<std::string_view>(*cls) : std::nullopt);
        Object o;
        o.append("style", Value(styleToJSON(s)));
        o.append("coreCalls", Value(int64_t(classNameCallCount())));
        return Value(std::move(o));
    }
    if (op == "color")
        return opColor(req);
    if (op == "gradient")
        return opGradient(req);
    if (op == "vocab")
        return opVocab(req);
    if (op == "props") {
        auto fields = props::decodeRecordJSON(asText(need(req, "record"), "record"),
                                              optObject(req, "props").value_or(Object()));
        if (!fields)
            throw Fail("unknown record");
        return Value(std::move(*fields));
    }
    throw Fail("unknown op " + op);
}

} // namespace

int main() {
    std::ios::sync_with_stdio(false);
    const char *dir = std::getenv("TOVRA_DATA_DIR");
    void *core = tovra_open(dir && *dir ? dir : nullptr);
    EvaluatorHandleAccess::install(core);
    List log;
    setRenderLogSink([&log](std::string_view line) { log.push_back(Value(line)); });
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        log = List();
        Object reply;
        auto req = parseJSON(line);
        try {
            if (!req || !req->isObject())
                throw Fail("request must be a JSON object");
            Value result = run(req->asObject(), log);
            reply.append("ok", Value(true));
            reply.append("result", std::move(result));
        } catch (const std::exception &e) {
            reply = Object();
            reply.append("ok", Value(false));
            reply.append("error", Value(e.what()));
        }
        std::cout << toJSON(Value(std::move(reply))) << '\n' << std::flush;
    }
    EvaluatorHandleAccess::install(nullptr);
    if (core)
        tovra_close(core);
    return 0;
}
