#include "TovraNativeRuntime/core/node.h"

#include <algorithm>
#include <charconv>

namespace tovra::native {

Node::Node(std::string type_, std::optional<std::string> id_, std::optional<Object> props_,
           std::optional<std::vector<NodePtr>> children_, NodePtr item_, NodePtr trigger_, NodePtr label_,
           NodePtr popover_, NodePtr fallback_)
    : type(std::move(type_)), id(std::move(id_)), props(std::move(props_)), children(std::move(children_)),
      item(std::move(item_)), trigger(std::move(trigger_)), label(std::move(label_)), popover(std::move(popover_)),
      fallback(std::move(fallback_)) {}

namespace {

NodePtr slot(const Value &v, std::string_view name) {
    const Value *m = v.find(name);
    if (!m || !m->isObject())
        return nullptr;
    auto node = Node::fromJSON(*m);
    return node ? *node : nullptr;
}

} // namespace

std::expected<NodePtr, IRDecodeError> Node::fromJSON(const Value &v) {
    if (!v.isObject())
        return std::unexpected(IRDecodeError::notDictionary);
    const Value *type = v.find("type");
    if (!type || !type->isString())
        return std::unexpected(IRDecodeError::missingType);
    std::optional<std::string> id;
    if (const Value *m = v.find("id"); m && m->isString())
        id = m->asString();
    std::optional<Object> props;
    if (const Value *m = v.find("props"); m && m->isObject())
        props = m->asObject();
    std::optional<std::vector<NodePtr>> children;
    if (const Value *m = v.find("children"); m && m->isList()) {
        children.emplace();
        for (const Value &c : m->asList())
            if (auto child = fromJSON(c))
                children->push_back(*child);
    }
    return std::make_shared<Node>(type->asString(), std::move(id), std::move(props), std::move(children),
                                  slot(v, "item"), slot(v, "trigger"), slot(v, "label"), slot(v, "popover"),
                                  slot(v, "fallback"));
}

std::optional<std::expected<NodePtr, IRDecodeError>> Node::fromText(std::string_view text) {
    auto v = parseJSON(text);
    if (!v || !(v->isObject() || v->isList()))
        return std::nullopt;
    return fromJSON(*v);
}

void Node::assignAxPaths(const std::string &path) {
    axPath_ = path;
    if (children)
        for (size_t i = 0; i < children->size(); ++i)
            (*children)[i]->assignAxPaths(path + ".children[" + std::to_string(i) + "]");
    const std::pair<const NodePtr *, const char *> slots[] = {
        {&item, ".item"}, {&trigger, ".trigger"}, {&label, ".label"}, {&popover, ".popover"}, {&fallback, ".fallback"}};
    for (auto [node, name] : slots)
        if (*node)
            (*node)->assignAxPaths(path + name);
}

NodePtr findNode(const NodePtr &root, const std::function<bool(const Node &)> &pred) {
    if (!root)
        return nullptr;
    if (pred(*root))
        return root;
    if (root->children)
        for (const NodePtr &c : *root->children)
            if (NodePtr found = findNode(c, pred))
                return found;
    for (const NodePtr *s : {&root->item, &root->trigger, &root->label, &root->popover})
        if (NodePtr found = findNode(*s, pred))
            return found;
    return nullptr;
}

namespace {

// Every "~<code>" becomes `to`, left to right.
std::string unescape(std::string_view raw, char code, char to) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '~' && i + 1 < raw.size() && raw[i + 1] == code) {
            out += to;
            ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

std::vector<std::string> tokens(std::string_view pointer) {
    std::vector<std::string> out;
    std::string_view rest = pointer.substr(1);
    while (true) {
        size_t slash = rest.find('/');
        // "~1" first, then "~0": "~01" is "~1", never "/".
        out.push_back(unescape(unescape(rest.substr(0, slash), '1', '/'), '0', '~'));
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    return out;
}

std::optional<int64_t> index(std::string_view t) {
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    // Magnitude up to 2^63 so that the smallest int64 reads too.
    uint64_t mag = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    if (r.ec != std::errc() || mag > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        return std::nullopt;
    return negative ? int64_t(0 - mag) : int64_t(mag);
}

Value setHelper(const std::optional<Value> &current, const std::vector<std::string> &toks, size_t i,
                const std::optional<Value> &value) {
    if (i == toks.size())
        return value ? *value : Value();
    if (current && current->isList()) {
        Value list = *current;
        auto n = index(toks[i]);
        if (!n || *n < 0)
            return list;
        size_t size = list.asList().size();
        if (uint64_t(*n) > size + uint64_t(kMaxListPad))
            return list;
        List &items = list.mutList();
        if (items.size() < size_t(*n) + 1)
            items.resize(size_t(*n) + 1);
        items[size_t(*n)] = setHelper(items[size_t(*n)], toks, i + 1, value);
        return list;
    }
    Value object = current && current->isObject() ? *current : Value(Object());
    Object &members = object.mutObject();
    std::optional<Value> old;
    if (Value *m = members.find(toks[i]))
        old = std::move(*m); // moved out so the child is not shared and writes in place
    members.set(toks[i], setHelper(old, toks, i + 1, value));
    return object;
}

} // namespace

std::optional<Value> jsonPointerGet(const std::optional<Value> &root, std::string_view pointer) {
    if (pointer.empty())
        return root;
    if (pointer[0] != '/')
        return std::nullopt;
    std::optional<Value> current = root;
    for (const std::string &t : tokens(pointer)) {
        if (!current)
            return std::nullopt;
        if (current->isList()) {
            auto n = index(t);
            if (!n || *n < 0 || uint64_t(*n) >= current->asList().size())
                return std::nullopt;
            current = current->asList()[size_t(*n)];
        } else if (current->isObject()) {
            const Value *m = current->find(t);
            if (!m)
                return std::nullopt;
            current = *m;
        } else {
            return std::nullopt;
        }
        if (current->isNull())
            current.reset();
    }
    return current;
}

Object jsonPointerSet(const Object &root, std::string_view pointer, const std::optional<Value> &value) {
    if (pointer.empty() || pointer[0] != '/')
        return root;
    if (size_t(std::count(pointer.begin(), pointer.end(), '/')) > kMaxPointerTokens)
        return root;
    Value result = setHelper(Value(root), tokens(pointer), 0, value);
    return result.asObject();
}

} // namespace tovra::native
