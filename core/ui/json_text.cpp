#include "core/ui/json_text.h"

#include "core/ui/number_text.h"

#include <cmath>

namespace tovra::ui {

void writeJson(std::string &out, const json::Value &v) {
    switch (v.kind()) {
    case json::Kind::Null: out += "null"; return;
    case json::Kind::Bool: out += v.asBool() ? "true" : "false"; return;
    case json::Kind::Int: out += std::to_string(v.asInt()); return;
    case json::Kind::Float:
        if (!std::isfinite(v.asFloat()))
            out += "null";
        else
            appendPlainDouble(out, v.asFloat());
        return;
    case json::Kind::NumberText: out += v.asString(); return;
    case json::Kind::String: json::appendQuoted(out, v.asString()); return;
    case json::Kind::Array: {
        out += '[';
        bool first = true;
        for (const json::Value &item : v) {
            if (!first)
                out += ',';
            first = false;
            writeJson(out, item);
        }
        out += ']';
        return;
    }
    case json::Kind::Object: {
        out += '{';
        bool first = true;
        for (const json::Member *m = v.memberBegin(); m != v.memberEnd(); ++m) {
            if (!first)
                out += ',';
            first = false;
            json::appendQuoted(out, m->name);
            out += ':';
            writeJson(out, m->value);
        }
        out += '}';
        return;
    }
    }
}

} // namespace tovra::ui
