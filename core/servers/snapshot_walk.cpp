#include "core/servers/snapshot_walk.h"

#include "core/ui/directive.h"
#include "core/ui/json_text.h"
#include "core/ui/number_text.h"
#include "core/ui/prop_resolver.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace tovra::snapshot {

namespace {

struct RoleRow {
    std::string_view type;
    std::string_view role;
};

constexpr std::array kRoles = {
    RoleRow{"Page", "page"},
    RoleRow{"Section", "section"},
    RoleRow{"Card", "card"},
    RoleRow{"Heading", "heading"},
    RoleRow{"Text", "text"},
    RoleRow{"EmptyState", "emptystate"},
    RoleRow{"Image", "image"},
    RoleRow{"AccordionItem", "accordionitem"},
    RoleRow{"Badge", "badge"},
    RoleRow{"Tag", "tag"},
    RoleRow{"Alert", "alert"},
    RoleRow{"Avatar", "avatar"},
    RoleRow{"Progress", "progress"},
    RoleRow{"Meter", "meter"},
    RoleRow{"Skeleton", "skeleton"},
    RoleRow{"MenuItem", "menuitem"},
    RoleRow{"Button", "button"},
    RoleRow{"Link", "link"},
    RoleRow{"Input", "input"},
    RoleRow{"Textarea", "input"},
    RoleRow{"Checkbox", "checkbox"},
    RoleRow{"Switch", "switch"},
    RoleRow{"Select", "combobox"},
    RoleRow{"Combobox", "combobox"},
    RoleRow{"Option", "option"},
    RoleRow{"DatePicker", "datepicker"},
    RoleRow{"NumberField", "input"},
    RoleRow{"Slider", "slider"},
    RoleRow{"RadioGroup", "radiogroup"},
    RoleRow{"SegmentedControl", "segmentedcontrol"},
    RoleRow{"Tab", "tab"},
    RoleRow{"Tooltip", "tooltip"},
};

constexpr std::array<std::string_view, 11> kInputTypes = {
    "Input", "Textarea", "Select", "Combobox", "NumberField", "Switch",
    "Checkbox", "DatePicker", "RadioGroup", "Slider", "SegmentedControl",
};

void appendDecimal(std::string &out, uint64_t n) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, size_t(end - buf));
}

bool isInputType(std::string_view t) {
    return std::find(kInputTypes.begin(), kInputTypes.end(), t) != kInputTypes.end();
}

// The text a scalar shows as a value or a cell; none for null, number texts and containers.
std::optional<std::string> scalarText(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Bool:
        return std::string(v.asBool() ? "true" : "false");
    case json::Kind::Int:
        return std::to_string(v.asInt());
    case json::Kind::Float: {
        std::string s;
        ui::appendPlainDouble(s, v.asFloat());
        return s;
    }
    case json::Kind::String:
        return std::string(v.asString());
    default:
        return std::nullopt;
    }
}

std::optional<double> numberOf(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Int:
        return double(v.asInt());
    case json::Kind::Float:
        return v.asFloat();
    case json::Kind::NumberText:
        return ui::parseFloatText(v.asString());
    default:
        return std::nullopt;
    }
}

int rankOf(const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Null:
        return 0;
    case json::Kind::Bool:
        return 1;
    case json::Kind::Int:
    case json::Kind::Float:
    case json::Kind::NumberText:
        return 2;
    case json::Kind::String:
        return 3;
    default:
        return 4;
    }
}

const json::Value &fieldOf(const json::Value &row, std::string_view name) {
    static const json::Value kNull;
    if (!row.isObject())
        return kNull;
    const json::Value *v = row.find(name);
    return v ? *v : kNull;
}

// A count from offset or limit: integers, floats and number texts, fractions cut, below 0 is 0.
std::optional<size_t> countOf(const json::Value *v) {
    if (v == nullptr)
        return std::nullopt;
    if (v->isInt())
        return v->asInt() < 0 ? 0 : size_t(v->asInt());
    std::optional<double> d;
    if (v->isFloat())
        d = v->asFloat();
    else if (v->kind() == json::Kind::NumberText)
        d = ui::parseFloatText(v->asString());
    if (!d || std::isnan(*d))
        return std::nullopt;
    if (*d <= 0)
        return 0;
    if (*d >= 1e18)
        return SIZE_MAX;
    return size_t(*d);
}

// One UTF-8 character's length from its lead byte (a stray byte counts as one).
size_t charLength(unsigned char c) {
    if (c >= 0xF0)
        return 4;
    if (c >= 0xE0)
        return 3;
    if (c >= 0xC0)
        return 2;
    return 1;
}

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// SQLite's LIKE with ESCAPE '\\': "%" any run, "_" one character, "\\" takes the next character
// as it is (none after it matches nothing), ASCII letters without regard to case, every other
// byte as it is. The store's `$contains` is this match with "%" on either side. One step back
// to the last "%" at a time, so a match costs at most text times pattern.
bool likeMatch(std::string_view text, std::string_view pat) {
    enum class Kind : uint8_t { Any, One, Byte };
    struct Token {
        Kind kind;
        unsigned char byte;
    };
    std::vector<Token> toks;
    toks.reserve(pat.size());
    for (size_t i = 0; i < pat.size(); ++i) {
        unsigned char c = pat[i];
        if (c == '%')
            toks.push_back({Kind::Any, 0});
        else if (c == '_')
            toks.push_back({Kind::One, 0});
        else if (c == '\\') {
            if (++i == pat.size())
                return false;
            toks.push_back({Kind::Byte, foldAscii(pat[i])});
        } else {
            toks.push_back({Kind::Byte, foldAscii(c)});
        }
    }
    auto step = [&](size_t at) { return std::min(text.size(), at + charLength(text[at])); };
    size_t t = 0, p = 0, mark = 0;
    std::optional<size_t> star;
    while (t < text.size()) {
        if (p < toks.size() && toks[p].kind == Kind::One) {
            t = step(t);
            ++p;
        } else if (p < toks.size() && toks[p].kind == Kind::Byte && foldAscii(text[t]) == toks[p].byte) {
            ++t;
            ++p;
        } else if (p < toks.size() && toks[p].kind == Kind::Any) {
            star = p++;
            mark = t;
        } else if (star) {
            p = *star + 1;
            mark = step(mark);
            t = mark;
        } else {
            return false;
        }
    }
    while (p < toks.size() && toks[p].kind == Kind::Any)
        ++p;
    return p == toks.size();
}

// The operand as the store binds it: a text as it is, an integer in decimal, a boolean as 1 or 0.
std::optional<std::string> containsOperand(const json::Value &op) {
    if (op.isString())
        return std::string(op.asString());
    if (op.isInt())
        return std::to_string(op.asInt());
    if (op.isBool())
        return std::string(op.asBool() ? "1" : "0");
    return std::nullopt;
}

bool meets(const json::Value &field, const json::Value &cond) {
    if (!cond.isObject())
        return cmpJsonScalar(field, cond) == Order::Equal;
    for (const json::Member *m = cond.memberBegin(); m != cond.memberEnd(); ++m) {
        const json::Value &op = m->value;
        std::string_view name = m->name;
        bool ok = true;
        if (name == "$eq")
            ok = cmpJsonScalar(field, op) == Order::Equal;
        else if (name == "$ne")
            ok = cmpJsonScalar(field, op) != Order::Equal;
        else if (name == "$gt")
            ok = cmpJsonScalar(field, op) == Order::After;
        else if (name == "$gte")
            ok = cmpJsonScalar(field, op) != Order::Before;
        else if (name == "$lt")
            ok = cmpJsonScalar(field, op) == Order::Before;
        else if (name == "$lte")
            ok = cmpJsonScalar(field, op) != Order::After;
        else if (name == "$in") {
            ok = false;
            if (op.isArray())
                for (const json::Value &e : op)
                    if (cmpJsonScalar(e, field) == Order::Equal) {
                        ok = true;
                        break;
                    }
        } else if (name == "$contains")
        {
            // As the store matches, so that the rows an agent reads are the rows a window lists.
            auto operand = field.isString() ? containsOperand(op) : std::nullopt;
            ok = operand && likeMatch(field.asString(), "%" + *operand + "%");
        }
        if (!ok)
            return false;
    }
    return true;
}

class Walker {
public:
    Walker(Arena &arena, const json::Value &state, RowSource rows, QueryRows queried = nullptr)
        : arena_(arena), state_(state), rowsOf_(std::move(rows)), queried_(std::move(queried)) {}
    // Only entry `ref` is wanted: no outline, no other entry kept, props resolved only where
    // the walk's course or that entry needs them, and the walk ends once it is reached.
    void seek(size_t ref) { seek_ = ref; }
    void reserve(size_t entries) { out_.entries.reserve(entries); }

    void walk(const json::Value &node) {
        if (reached_ || !node.isObject())
            return;
        const json::Value *type = node.findString("type");
        if (type == nullptr)
            return;
        // Parsed input never nests past the reader's limit; a tree built by hand stops here.
        if (depth_ >= ui::directive::maxDepth())
            return;
        ++depth_;
        std::string_view t = type->asString();
        std::string_view role = roleOf(t);
        bool rowsNode = t == "For" || t == "Table" || t == "DataList";
        bool needProps = seek_ == 0 || rowsNode || t == "Show" || (!role.empty() && count_ + 1 == seek_);
        json::Value props = needProps ? resolve(node, t) : json::Value::object();
        if (rowsNode) {
            rows(node, t, props);
            --depth_;
            return;
        }
        size_t base = path_.size();
        if (t == "Show" && !showPasses(props)) {
            if (const json::Value *fb = node.find("fallback")) {
                path_ += ".fallback";
                walk(*fb);
                path_.resize(base);
            }
            --depth_;
            return;
        }
        if (!role.empty())
            emit(role, t, node, props);
        // What is below the node, found in one pass (the first member of each name, as find).
        const json::Value *kids = nullptr;
        std::array<const json::Value *, 4> slots{}; // item, trigger, label, popover
        for (const json::Member *m = node.memberBegin(); m != node.memberEnd(); ++m) {
            const json::Value **at = nullptr;
            switch (m->name.size()) {
            case 8: at = m->name == "children" ? &kids : nullptr; break;
            case 4: at = m->name == "item" ? &slots[0] : nullptr; break;
            case 7: at = m->name == "trigger" ? &slots[1] : (m->name == "popover" ? &slots[3] : nullptr); break;
            case 5: at = m->name == "label" ? &slots[2] : nullptr; break;
            default: break;
            }
            if (at && *at == nullptr)
                *at = &m->value;
        }
        if (kids && kids->isArray()) {
            for (size_t i = 0; i < kids->size(); ++i) {
                path_ += ".children[";
                appendDecimal(path_, i);
                path_ += ']';
                walk((*kids)[i]);
                path_.resize(base);
            }
        }
        constexpr std::array<std::string_view, 4> kSlots = {".item", ".trigger", ".label", ".popover"};
        for (size_t k = 0; k < kSlots.size(); ++k) {
            if (slots[k] != nullptr) {
                path_ += kSlots[k];
                walk(*slots[k]);
                path_.resize(base);
            }
        }
        --depth_;
    }

    Snapshot done() { return std::move(out_); }
    std::optional<SnapshotEntry> sought() {
        if (!reached_ || out_.entries.empty())
            return std::nullopt;
        return std::move(out_.entries.back());
    }

private:
    json::Value resolve(const json::Value &node, std::string_view type) {
        const json::Value *raw = node.findObject("props");
        json::Value empty = json::Value::object();
        json::Value root = state_;
        if (item_ && state_.isObject()) {
            root = json::Value::object();
            for (const json::Member *m = state_.memberBegin(); m != state_.memberEnd(); ++m)
                root.append(arena_, m->name, m->value);
            root.set(arena_, "item", *item_);
            if (index_)
                root.set(arena_, "index", json::Value::integer(*index_));
        }
        ui::directive::DirectiveContext ctx{arena_, root, std::nullopt, std::nullopt};
        auto r = ui::prop_resolver::resolveProps(ctx, type, raw ? *raw : empty);
        if (!r || !r->isObject())
            return json::Value::object();
        return *r;
    }

    static bool showPasses(const json::Value &props) {
        if (const json::Value *w = props.find("when"))
            return w->isTrue();
        if (const json::Value *u = props.find("unless"))
            return !u->isTrue();
        return true;
    }

    std::string nextRef() { return "@e" + std::to_string(count_); }

    // Counts the next entry; false when it is not the one to keep.
    bool keepNext() {
        ++count_;
        if (seek_ == 0)
            return true;
        reached_ = count_ == seek_;
        return reached_;
    }

    void emit(std::string_view role, std::string_view type, const json::Value &node, const json::Value &props) {
        if (!keepNext())
            return;
        std::string name;
        for (std::string_view key : {"label", "content", "title", "placeholder", "header"}) {
            const json::Value *v = props.findString(key);
            if (v && !v->asString().empty()) {
                name = v->asString();
                break;
            }
        }
        std::string attrs;
        if (type == "Heading") {
            if (const json::Value *l = props.find("level")) {
                if (l->isInt())
                    attrs += " level=" + std::to_string(l->asInt());
                else if (l->isFloat() && std::isfinite(l->asFloat()) && std::fabs(l->asFloat()) < 9.2e18)
                    attrs += " level=" + std::to_string(int64_t(l->asFloat()));
            }
        }
        // A password is masked on screen; agents reading the snapshot see no more of it.
        bool secret = false;
        if (type == "Input" || type == "Textarea") {
            const json::Value *ty = props.findString("type");
            attrs += " type=\"";
            attrs += ty ? ty->asString() : std::string_view("text");
            attrs += "\"";
            secret = type == "Input" && ty && ty->asString() == "password";
        }
        std::optional<std::string> valueText;
        if (isInputType(type)) {
            if (const json::Value *value = formValue(props)) {
                if (type == "Checkbox" || type == "Switch") {
                    valueText = value->isTrue() ? "true" : "false";
                    attrs += value->isTrue() ? " checked=true" : " checked=false";
                } else {
                    valueText = scalarText(*value);
                    if (secret && valueText && !valueText->empty())
                        valueText = "[hidden]";
                    if (valueText && !valueText->empty())
                        attrs += " value=\"" + *valueText + "\"";
                }
            }
        }
        if (seek_ == 0) {
            std::string &o = out_.outline;
            o += nextRef();
            o += " [";
            o += role;
            o += "]";
            if (!name.empty()) {
                o += " \"";
                o += name;
                o += "\"";
            }
            o += attrs;
            o += "\n";
        }
        SnapshotEntry e;
        e.role = role;
        e.path = "ui" + path_;
        e.node = node;
        e.props = props;
        e.item = item_;
        e.index = index_;
        e.text = valueText && !valueText->empty() ? *valueText : name;
        out_.entries.push_back(std::move(e));
    }

    // The input's value: the member of `form` named by the bind's last segment, else by name.
    const json::Value *formValue(const json::Value &props) const {
        std::string_view field;
        bool have = false;
        if (const json::Value *b = props.findString("bind"); b && !b->asString().empty()) {
            std::string_view s = b->asString();
            size_t slash = s.rfind('/');
            field = slash == std::string_view::npos ? s : s.substr(slash + 1);
            have = true;
        } else if (const json::Value *n = props.findString("name")) {
            field = n->asString();
            have = true;
        }
        if (!have || field.empty() || !state_.isObject())
            return nullptr;
        const json::Value *form = state_.findObject("form");
        return form ? form->find(field) : nullptr;
    }

    void withRow(const json::Value &row, int64_t i, auto &&draw) {
        auto savedItem = item_;
        auto savedIndex = index_;
        item_ = row;
        index_ = i;
        draw();
        item_ = savedItem;
        index_ = savedIndex;
    }

    void walkEmpty(const json::Value &props) {
        if (const json::Value *e = props.find("empty"))
            walk(*e);
    }

    void rows(const json::Value &node, std::string_view type, const json::Value &props) {
        if (reached_)
            return;
        size_t base = path_.size();
        const json::Value *kids = node.find("children");
        if (type == "For") {
            if (const json::Value *each = props.find("each"); each && each->isArray()) {
                if (kids == nullptr || !kids->isArray())
                    return;
                for (size_t i = 0; i < each->size(); ++i)
                    withRow((*each)[i], int64_t(i), [&] { drawChildren(*kids, i, ".item["); });
                path_.resize(base);
                return;
            }
        }
        const json::Value *coll = props.findString("collection");
        if (coll == nullptr)
            return;
        std::vector<json::Value> selected;
        const json::Value *query = props.findObject("query");
        if (const json::Value *served = queried_ ? queried_(coll->asString(), query ? *query : json::Value()) : nullptr) {
            if (!served->isArray())
                return;
            selected.assign(served->begin(), served->end());
        } else {
            const json::Value *source = rowsOf_(coll->asString());
            if (source == nullptr) {
                walkEmpty(props);
                return;
            }
            if (!source->isArray())
                return;
            std::vector<json::Value> all(source->begin(), source->end());
            selected = applyRowQuery(all, props);
        }
        if (selected.empty()) {
            walkEmpty(props);
            return;
        }
        for (size_t i = 0; i < selected.size(); ++i) {
            const json::Value &row = selected[i];
            if (type == "For") {
                if (kids == nullptr || !kids->isArray())
                    return;
                withRow(row, int64_t(i), [&] { drawChildren(*kids, i, ".item["); });
            } else if (type == "DataList") {
                const json::Value *tpl = node.find("item");
                if (tpl == nullptr)
                    return;
                withRow(row, int64_t(i), [&] {
                    path_ += ".item[";
                    appendDecimal(path_, i);
                    path_ += ']';
                    walk(*tpl);
                    path_.resize(base);
                });
            } else {
                if (kids == nullptr || !kids->isArray())
                    return;
                withRow(row, int64_t(i), [&] { drawTableRow(*kids, row, i); });
            }
            path_.resize(base);
        }
        path_.resize(base);
    }

    void drawChildren(const json::Value &kids, size_t i, std::string_view open) {
        size_t base = path_.size();
        for (size_t j = 0; j < kids.size(); ++j) {
            path_ += open;
            appendDecimal(path_, i);
            path_ += "].children[";
            appendDecimal(path_, j);
            path_ += ']';
            walk(kids[j]);
            path_.resize(base);
        }
    }

    void drawTableRow(const json::Value &cols, const json::Value &row, size_t i) {
        size_t base = path_.size();
        for (size_t j = 0; j < cols.size(); ++j) {
            path_ += ".rows[";
            appendDecimal(path_, i);
            path_ += "].children[";
            appendDecimal(path_, j);
            path_ += ']';
            const json::Value &col = cols[j];
            walk(col);
            if (reached_)
                return;
            if (auto cell = cellText(col, row); cell && keepNext()) {
                if (seek_ == 0) {
                    std::string &o = out_.outline;
                    o += nextRef();
                    o += " [text] \"";
                    o += *cell;
                    o += "\"\n";
                }
                SnapshotEntry e;
                e.role = "text";
                e.path = "ui" + path_;
                e.node = col;
                e.props = json::Value::object();
                e.item = row;
                e.index = int64_t(i);
                e.text = std::move(*cell);
                out_.entries.push_back(std::move(e));
            }
            path_.resize(base);
        }
    }

    static std::optional<std::string> cellText(const json::Value &col, const json::Value &row) {
        if (!col.isObject())
            return std::nullopt;
        const json::Value *t = col.findString("type");
        if (t == nullptr || t->asString() != "Column")
            return std::nullopt;
        if (const json::Value *k = col.find("children"); k && k->isArray() && k->size() > 0)
            return std::nullopt;
        const json::Value *props = col.findObject("props");
        const json::Value *key = props ? props->findString("key") : nullptr;
        if (key == nullptr || !row.isObject())
            return std::nullopt;
        const json::Value *v = row.find(key->asString());
        if (v == nullptr)
            return std::nullopt;
        auto text = scalarText(*v);
        if (!text || text->empty())
            return std::nullopt;
        return text;
    }

    Arena &arena_;
    const json::Value &state_;
    RowSource rowsOf_;
    QueryRows queried_;
    Snapshot out_;
    size_t count_ = 0; // entries numbered so far
    size_t seek_ = 0;  // the one entry wanted; 0: all of them
    bool reached_ = false;
    std::optional<json::Value> item_;
    std::optional<int64_t> index_;
    std::string path_;
    uint32_t depth_ = 0;
};

} // namespace

std::string compactJson(const json::Value &v) {
    std::string s;
    ui::writeJson(s, v);
    return s;
}

size_t refNumber(std::string_view ref) {
    if (ref.size() < 2 || ref[0] != 'e' || ref[1] == '0')
        return 0;
    size_t n = 0;
    auto [p, ec] = std::from_chars(ref.data() + 1, ref.data() + ref.size(), n);
    if (ec != std::errc() || p != ref.data() + ref.size())
        return 0;
    return n;
}

const SnapshotEntry *Snapshot::find(std::string_view ref) const {
    size_t n = refNumber(ref);
    if (n == 0 || n > entries.size())
        return nullptr;
    return &entries[n - 1];
}

std::string_view roleOf(std::string_view type) {
    for (const RoleRow &r : kRoles)
        if (r.type == type)
            return r.role;
    return {};
}

Order cmpJsonScalar(const json::Value &a, const json::Value &b) {
    auto x = numberOf(a);
    auto y = numberOf(b);
    if (x && y) {
        if (*x == *y)
            return Order::Equal;
        return *x < *y ? Order::Before : Order::After;
    }
    int ra = rankOf(a), rb = rankOf(b);
    if (ra != rb)
        return ra < rb ? Order::Before : Order::After;
    if (a.isBool() && b.isBool()) {
        if (a.asBool() == b.asBool())
            return Order::Equal;
        return a.asBool() ? Order::After : Order::Before;
    }
    if (a.isString() && b.isString()) {
        int c = a.asString().compare(b.asString());
        return c == 0 ? Order::Equal : (c < 0 ? Order::Before : Order::After);
    }
    return Order::Equal;
}

bool rowLessThan(const json::Value &orderBy, const json::Value &a, const json::Value &b) {
    if (orderBy.isArray()) {
        for (const json::Value &key : orderBy) {
            if (!key.isObject())
                continue;
            const json::Value *field = key.findString("field");
            if (field == nullptr)
                continue;
            const json::Value *dir = key.findString("direction");
            bool desc = dir && dir->asString() == "desc";
            Order o = cmpJsonScalar(fieldOf(a, field->asString()), fieldOf(b, field->asString()));
            if (o != Order::Equal)
                return desc ? o == Order::After : o == Order::Before;
        }
    }
    return cmpJsonScalar(fieldOf(a, "id"), fieldOf(b, "id")) == Order::Before;
}

std::vector<json::Value> applyRowQuery(const std::vector<json::Value> &rows, const json::Value &resolvedProps) {
    const json::Value *query = resolvedProps.findObject("query");
    if (query == nullptr)
        return rows;
    std::vector<json::Value> kept;
    const json::Value *where = query->findObject("where");
    for (const json::Value &row : rows) {
        bool ok = true;
        if (where)
            for (const json::Member *m = where->memberBegin(); ok && m != where->memberEnd(); ++m)
                ok = meets(fieldOf(row, m->name), m->value);
        if (ok)
            kept.push_back(row);
    }
    if (const json::Value *ob = query->find("orderBy"); ob && ob->isArray() && ob->size() > 0)
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const json::Value &a, const json::Value &b) { return rowLessThan(*ob, a, b); });
    size_t offset = countOf(query->find("offset")).value_or(0);
    if (offset >= kept.size())
        return {};
    kept.erase(kept.begin(), kept.begin() + ptrdiff_t(offset));
    if (auto limit = countOf(query->find("limit")); limit && *limit < kept.size())
        kept.resize(*limit);
    return kept;
}

Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state,
                      const json::Value &collections) {
    return walk(arena, root, state, [&](std::string_view name) {
        return collections.isObject() ? collections.find(name) : nullptr;
    });
}

Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state, const RowSource &rows) {
    return walk(arena, root, state, rows, nullptr);
}

Result<Snapshot> walk(Arena &arena, const json::Value &root, const json::Value &state, const RowSource &rows,
                      const QueryRows &queried) {
    // The same window is mostly asked for again: room for as many entries as the thread's
    // last snapshot had, so the list is not moved as it grows.
    static thread_local size_t lastEntries = 0;
    constexpr size_t kMaxHint = (size_t(8) << 20) / sizeof(SnapshotEntry);
    try {
        Walker w(arena, state, rows, queried);
        w.reserve(std::min(lastEntries, kMaxHint));
        w.walk(root);
        Snapshot s = w.done();
        lastEntries = s.entries.size();
        return s;
    } catch (const std::bad_alloc &) {
        return std::unexpected(Error::OutOfMemory);
    }
}

Result<std::optional<SnapshotEntry>> findEntry(Arena &arena, const json::Value &root, const json::Value &state,
                                               const RowSource &rows, std::string_view ref) {
    return findEntry(arena, root, state, rows, nullptr, ref);
}

Result<std::optional<SnapshotEntry>> findEntry(Arena &arena, const json::Value &root, const json::Value &state,
                                               const RowSource &rows, const QueryRows &queried, std::string_view ref) {
    size_t n = refNumber(ref);
    if (n == 0)
        return std::nullopt;
    try {
        Walker w(arena, state, rows, queried);
        w.seek(n);
        w.walk(root);
        return w.sought();
    } catch (const std::bad_alloc &) {
        return std::unexpected(Error::OutOfMemory);
    }
}

// Each entry's node holds the nodes of the entries below it, and rows repeat across the
// entries of their subtree: each value is written once into the scratch text and repeats
// point at it. An entry's reply text is then five pieces of the scratch, copied in order.
struct RefsLayout::Scratch {
    struct Span {
        size_t at = 0, size = 0;
    };
    struct Pieces {
        Span head, node, mid, item, tail;
        bool nodeInUi = false; // node is a span of uiText
    };
    std::string text;
    std::vector<Pieces> pieces;
    ui::WrittenSpans spans;
    bool taken = false;
    // The text of the last UI tree laid out, valid while that tree lives.
    std::weak_ptr<const json::Value> ui;
    const json::Value *uiRoot = nullptr;
    std::string uiText;
    ui::WrittenSpans uiSpans;

    void takeUi(const std::shared_ptr<const json::Value> &tree) {
        if (tree == nullptr)
            return;
        if (uiRoot == tree.get() && ui.lock() == tree)
            return;
        uiRoot = nullptr;
        uiText.clear();
        uiSpans.clear(kKeepBytes);
        uiSpans.place(uiText, *tree);
        ui = tree;
        uiRoot = tree.get();
    }

    // What a thread keeps of its scratch between snapshots; a larger one is given back.
    static constexpr size_t kKeepBytes = size_t(8) << 20;
    void clear() {
        text.clear();
        pieces.clear();
        spans.clear(kKeepBytes);
    }
    void trim() {
        if (text.capacity() > kKeepBytes)
            std::string().swap(text);
        if (pieces.capacity() * sizeof(Pieces) > kKeepBytes)
            std::vector<Pieces>().swap(pieces);
        spans.clear(kKeepBytes);
        if (uiText.capacity() > kKeepBytes || uiSpans.bytes() > kKeepBytes) {
            std::string().swap(uiText);
            uiSpans.clear(0);
            uiRoot = nullptr;
            ui.reset();
        }
    }
};

RefsLayout::Scratch &RefsLayout::threadScratch() {
    static thread_local Scratch kept;
    return kept;
}

namespace {
// Paths and roles hold nothing JSON escapes: they are made of fixed names, dots, brackets and
// digits.
void appendPlainQuoted(std::string &out, std::string_view s) {
    out += '"';
    out += s;
    out += '"';
}
} // namespace

RefsLayout::RefsLayout(const Snapshot &s, RefsForm form, const std::shared_ptr<const json::Value> &ui) {
    own_ = threadScratch().taken;
    scratch_ = own_ ? new Scratch : &threadScratch();
    scratch_->taken = true;
    scratch_->clear();
    try {
        scratch_->takeUi(ui);
        std::string &t = scratch_->text;
        auto mark = [&](size_t at) { return Scratch::Span{at, t.size() - at}; };
        scratch_->pieces.resize(s.entries.size());
        size_ = 2;
        for (size_t i = 0; i < s.entries.size(); ++i) {
            const SnapshotEntry &e = s.entries[i];
            Scratch::Pieces &p = scratch_->pieces[i];
            size_t at = t.size();
            if (i > 0)
                t += ',';
            t += "\"e";
            appendDecimal(t, i + 1);
            t += "\":{\"role\":";
            appendPlainQuoted(t, e.role);
            t += ",\"path\":";
            appendPlainQuoted(t, e.path);
            t += ",\"node\":";
            p.head = mark(at);
            const ui::WrittenSpans::Span *known = ui && e.node.size() > 0 ? scratch_->uiSpans.find(e.node) : nullptr;
            p.nodeInUi = known != nullptr;
            auto placed = known ? *known : scratch_->spans.place(t, e.node);
            p.node = {placed.at, placed.size};
            at = t.size();
            t += ",\"props\":";
            ui::writeJson(t, e.props);
            if (e.item)
                t += ",\"item\":";
            else if (form == RefsForm::Logic)
                t += ",\"item\":null";
            p.mid = mark(at);
            if (e.item) {
                placed = scratch_->spans.place(t, *e.item);
                p.item = {placed.at, placed.size};
            }
            at = t.size();
            if (e.index) {
                t += ",\"index\":";
                t += std::to_string(*e.index);
            } else if (form == RefsForm::Logic) {
                t += ",\"index\":null";
            }
            t += form == RefsForm::Logic ? ",\"resolved_text\":" : ",\"text\":";
            json::appendQuoted(t, e.text);
            t += '}';
            p.tail = mark(at);
            size_ += p.head.size + p.node.size + p.mid.size + p.item.size + p.tail.size;
        }
    } catch (...) {
        letGo();
        throw;
    }
}

RefsLayout::~RefsLayout() { letGo(); }

void RefsLayout::letGo() {
    if (scratch_ == nullptr)
        return;
    if (own_) {
        delete scratch_;
    } else {
        scratch_->trim();
        scratch_->taken = false;
    }
    scratch_ = nullptr;
}

template <class Out> void RefsLayout::write(Out &out) const {
    const char *t = scratch_->text.data();
    const char *u = scratch_->uiText.data();
    out.append("{", 1);
    for (const Scratch::Pieces &p : scratch_->pieces) {
        out.append(t + p.head.at, p.head.size);
        out.append((p.nodeInUi ? u : t) + p.node.at, p.node.size);
        out.append(t + p.mid.at, p.mid.size);
        out.append(t + p.item.at, p.item.size);
        out.append(t + p.tail.at, p.tail.size);
    }
    out.append("}", 1);
}

void RefsLayout::writeTo(std::string &out) const {
    out.reserve(out.size() + size_);
    write(out);
}

void RefsLayout::writeTo(MallocText &out) const { write(out); }

void writeRefs(std::string &out, const Snapshot &s, RefsForm form) { RefsLayout(s, form).writeTo(out); }

} // namespace tovra::snapshot
