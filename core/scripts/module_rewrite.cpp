#include "core/scripts/module_rewrite.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace tovra::scripts {

namespace {

struct ExportPair {
    std::string_view exported;
    std::string_view local;
};

constexpr std::array<std::string_view, 6> kNamedPrefixes = {
    "export const ", "export let ", "export var ", "export function ", "export async function ", "export class ",
};

std::string_view trimBlanks(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool isImport(std::string_view t) {
    return t.starts_with("import ") || t.starts_with("import{") || t.starts_with("import '") ||
           t.starts_with("import \"");
}

// The exported name of a named export: up to the first space, "(", ":", "=" or "{".
std::string_view nameOf(std::string_view rest) { return rest.substr(0, rest.find_first_of(" (:={")); }

// "export { a, b as c }" on one line: the names between the first "{" and the next "}".
void collectList(std::string_view t, std::vector<ExportPair> &exports) {
    std::string_view inner = t.substr(t.find('{') + 1);
    inner = inner.substr(0, inner.find('}'));
    while (true) {
        size_t comma = inner.find(',');
        std::string_view piece = trimBlanks(inner.substr(0, comma));
        if (!piece.empty()) {
            size_t as = piece.find(" as ");
            if (as == std::string_view::npos)
                exports.push_back({piece, piece});
            else
                exports.push_back({trimBlanks(piece.substr(as + 4)), trimBlanks(piece.substr(0, as))});
        }
        if (comma == std::string_view::npos)
            break;
        inner.remove_prefix(comma + 1);
    }
}

// Appends the line's rewritten form and answers true, or answers false (the line stays as
// it is) having appended nothing. `flush` runs before anything is appended.
template <class Flush>
bool rewriteLine(std::string &out, std::string_view line, std::vector<ExportPair> &exports, Flush &flush) {
    size_t indentLen = 0;
    while (indentLen < line.size() && (line[indentLen] == ' ' || line[indentLen] == '\t'))
        ++indentLen;
    std::string_view t = line.substr(indentLen);
    // Every rule but the last needs a line that starts with "import" or "export".
    if (t.size() < 7 || (t[0] != 'i' && t[0] != 'e'))
        return false;
    std::string_view indent = line.substr(0, indentLen);

    if (isImport(t)) {
        flush();
        out += "// [scripts] dropped import: ";
        out += t;
        out += '\n';
        return true;
    }
    if (!t.starts_with("export"))
        return false;
    if (t == "export default" || t.starts_with("export default ")) {
        flush();
        out += indent;
        out += "globalThis.__tovra_scripts_default = ";
        out += t.substr(std::min<size_t>(t.size(), 15));
        out += '\n';
        return true;
    }
    for (std::string_view prefix : kNamedPrefixes) {
        if (!t.starts_with(prefix))
            continue;
        std::string_view rest = t.substr(prefix.size());
        std::string_view name = nameOf(rest);
        if (!rest.empty() && !name.empty()) {
            flush();
            out += indent;
            out += t.substr(7); // without "export "
            out += '\n';
            exports.push_back({name, name});
            return true;
        }
        break; // an unusable named export is not tried against the later prefixes
    }
    if (t.starts_with("export {") || t.starts_with("export{")) {
        flush();
        out += "// [scripts] export-list mounted at end\n";
        collectList(t, exports);
        return true;
    }
    return false;
}

} // namespace

std::string rewriteExportDefault(std::string_view module) {
    std::string out;
    out.reserve(module.size() + module.size() / 16 + 64);
    std::vector<ExportPair> exports;
    const char *p = module.data();
    const char *end = p + module.size();
    // Lines that stay as they are go out with their line feeds in one copy per run.
    const char *run = p;
    auto flush = [&] { out.append(run, size_t(p - run)); };
    while (true) {
        const char *nl = p == end ? nullptr : static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        if (rewriteLine(out, std::string_view(p, size_t(lineEnd - p)), exports, flush))
            run = nl ? nl + 1 : end;
        if (nl == nullptr)
            break;
        p = nl + 1;
    }
    // The last piece has no line feed of its own (it is empty when the text ends with one).
    p = end;
    if (run != end || module.empty() || module.back() == '\n') {
        flush();
        out += '\n';
    }
    size_t tail = kDefaultObjectFallback.size();
    for (const ExportPair &e : exports)
        tail += e.exported.size() + e.local.size() + 48;
    out.reserve(out.size() + tail);
    out += kDefaultObjectFallback;
    for (const ExportPair &e : exports) {
        out += "globalThis.__tovra_scripts_default[\"";
        out += e.exported;
        out += "\"] = ";
        out += e.local;
        out += ";\n";
    }
    return out;
}

void writeJsStringLit(std::string &out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    out += '"';
}

} // namespace tovra::scripts
