#include "core/ui/json_text.h"

#include "core/ui/number_text.h"

#include <cmath>
#include <vector>

namespace tovra::ui {

namespace {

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
    case json::Kind::String: json::appendQuoted(out, v.asString()); return false;
    case json::Kind::Array: out += '['; return true;
    case json::Kind::Object: out += '{'; return true;
    }
    return false;
}

} // namespace

// An explicit stack instead of recursion: values built inside the core (state trees written
// path by path) are not bounded by the reader's depth limit.
void writeJson(std::string &out, const json::Value &v) {
    struct Frame {
        const json::Value *container;
        size_t next;
    };
    if (!writeOpen(out, v))
        return;
    std::vector<Frame> stack{{&v, 0}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        const json::Value &c = *f.container;
        if (f.next == c.size()) {
            out += c.isArray() ? ']' : '}';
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
            json::appendQuoted(out, m.name);
            out += ':';
            child = &m.value;
        }
        ++f.next;
        if (writeOpen(out, *child))
            stack.push_back({child, 0}); // f is not used after this
    }
}

} // namespace tovra::ui
