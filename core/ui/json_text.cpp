#include "core/ui/json_text.h"

#include "core/ui/number_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovra::ui {

namespace {

// A short text of printable ASCII without quote or backslash (member names, most values)
// goes out between quotes as it is; anything else takes the full escaping writer.
void appendQuotedText(std::string &out, std::string_view s) {
    if (s.size() <= 24) {
        bool plain = true;
        for (unsigned char c : s)
            plain &= c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        if (plain) {
            out += '"';
            out += s;
            out += '"';
            return;
        }
    }
    json::appendQuoted(out, s);
}

// Writes a scalar, or opens a container and returns true.
bool writeOpen(std::string &out, const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Null: out += "null"; return false;
    case json::Kind::Bool: out += v.asBool() ? "true" : "false"; return false;
    case json::Kind::Int: out += std::to_string(v.asInt()); return false;
    case json::Kind::Float:
        if (!std::isfinite(v.asFloat()))
            out += "null";
        else
            appendPlainDouble(out, v.asFloat());
        return false;
    case json::Kind::NumberText: out += v.asString(); return false;
    case json::Kind::String: appendQuotedText(out, v.asString()); return false;
    case json::Kind::Array: out += '['; return true;
    case json::Kind::Object: out += '{'; return true;
    }
    return false;
}

// An explicit stack instead of recursion: values built inside the core (state trees written
// path by path) are not bounded by the reader's depth limit.
void writeWith(std::string &out, const json::Value &v, WrittenSpans *spans) {
    struct Frame {
        const json::Value *container;
        size_t next;
        size_t at;
    };
    auto open = [&](const json::Value &c, std::vector<Frame> &stack) {
        if (spans && c.size() > 0) {
            if (const WrittenSpans::Span *s = spans->find(c)) {
                out.append(out, s->at, s->size);
                return;
            }
        }
        size_t at = out.size();
        if (writeOpen(out, c))
            stack.push_back({&c, 0, at});
    };
    std::vector<Frame> stack;
    open(v, stack);
    while (!stack.empty()) {
        Frame &f = stack.back();
        const json::Value &c = *f.container;
        if (f.next == c.size()) {
            out += c.isArray() ? ']' : '}';
            if (spans && c.size() > 0)
                spans->add(c, {f.at, out.size() - f.at});
            stack.pop_back();
            continue;
        }
        if (f.next > 0)
            out += ',';
        const json::Value *child;
        if (c.isArray()) {
            child = &c[f.next];
        } else {
            const json::Member &m = c.memberBegin()[f.next];
            appendQuotedText(out, m.name);
            out += ':';
            child = &m.value;
        }
        ++f.next;
        open(*child, stack); // f is not used after this
    }
}

} // namespace

void writeJson(std::string &out, const json::Value &v) { writeWith(out, v, nullptr); }

WrittenSpans::Span WrittenSpans::place(std::string &out, const json::Value &v) {
    if (const Span *s = find(v))
        return *s;
    size_t at = out.size();
    writeWith(out, v, this);
    return {at, out.size() - at};
}

void WrittenSpans::clear(size_t keepBytes) {
    if (slots_.capacity() * sizeof(Slot) > keepBytes)
        std::vector<Slot>().swap(slots_);
    else
        std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
}

bool WrittenSpans::keyOf(const json::Value &c, const void *&items, uint32_t &size) {
    if (c.size() == 0)
        return false;
    items = c.isArray() ? static_cast<const void *>(&c[0]) : static_cast<const void *>(c.memberBegin());
    size = uint32_t(c.size());
    return true;
}

size_t WrittenSpans::slotOf(const void *items, uint32_t size) const {
    size_t mask = slots_.size() - 1;
    size_t h = (reinterpret_cast<uintptr_t>(items) >> 3) * 0x9e3779b97f4a7c15ull + size;
    size_t i = (h ^ (h >> 29)) & mask;
    while (slots_[i].items != nullptr && (slots_[i].items != items || slots_[i].size != size))
        i = (i + 1) & mask;
    return i;
}

const WrittenSpans::Span *WrittenSpans::find(const json::Value &c) const {
    const void *items;
    uint32_t size;
    if (slots_.empty() || !keyOf(c, items, size))
        return nullptr;
    const Slot &s = slots_[slotOf(items, size)];
    return s.items == nullptr ? nullptr : &s.span;
}

void WrittenSpans::add(const json::Value &c, Span span) {
    const void *items;
    uint32_t size;
    if (!keyOf(c, items, size))
        return;
    // At most half full, so probes stay short and a free slot always ends them.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
        used_ = 0;
        for (const Slot &o : old)
            if (o.items != nullptr) {
                slots_[slotOf(o.items, o.size)] = o;
                ++used_;
            }
    }
    Slot &s = slots_[slotOf(items, size)];
    if (s.items != nullptr)
        return;
    s = {items, size, span};
    ++used_;
}

} // namespace tovra::ui
