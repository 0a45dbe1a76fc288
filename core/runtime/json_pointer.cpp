#include "core/runtime/json_pointer.h"

#include <algorithm>
#include <limits>

namespace tovra::runtime::pointer {

namespace {

// A write may pad an array with nulls, but not without bound: one short path would
// otherwise allocate gigabytes.
constexpr size_t kMaxPad = 10000;

// An unsigned decimal index without sign or leading zeros; none for anything else and for
// indexes too large to be real.
std::optional<size_t> arrayIndex(std::string_view token) {
    if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0'))
        return std::nullopt;
    size_t n = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + size_t(c - '0');
    }
    return n;
}

// The slot a token names inside a container, created when absent; null when the write
// must be dropped.
json::Value *childSlot(Arena &arena, json::Value &node, const std::string &token) {
    if (node.isArray()) {
        auto idx = arrayIndex(token);
        if (!idx || *idx > node.size() + kMaxPad)
            return nullptr;
        while (node.size() <= *idx)
            node.push(arena, json::Value::null());
        return &node[*idx];
    }
    if (!node.isObject())
        node = json::Value::object();
    if (json::Value *existing = node.find(token))
        return existing;
    node.append(arena, token, json::Value::null());
    return node.find(token);
}

} // namespace

std::optional<std::vector<std::string>> parse(std::string_view path) {
    std::vector<std::string> tokens;
    if (path.empty())
        return tokens;
    if (path[0] != '/')
        return std::nullopt;
    size_t pos = 1;
    while (true) {
        size_t end = path.find('/', pos);
        std::string_view raw = path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::string token;
        token.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '~') {
                token.push_back(raw[i]);
                continue;
            }
            if (i + 1 >= raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1'))
                return std::nullopt;
            token.push_back(raw[i + 1] == '0' ? '~' : '/');
            ++i;
        }
        tokens.push_back(std::move(token));
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return tokens;
}

std::expected<std::vector<std::string>, std::string> parseForWrite(std::string_view path) {
    if (size_t(std::count(path.begin(), path.end(), '/')) > kMaxWriteTokens)
        return std::unexpected("path has more than " + std::to_string(kMaxWriteTokens) + " segments");
    auto tokens = parse(path);
    if (!tokens || tokens->empty())
        return std::unexpected(std::string(kBadPath));
    return std::move(*tokens);
}

std::string escapeToken(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    for (char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out.push_back(c);
    }
    return out;
}

const json::Value *get(const json::Value &root, const std::vector<std::string> &tokens) {
    const json::Value *node = &root;
    for (const std::string &t : tokens) {
        if (node->isObject()) {
            node = node->find(t);
        } else if (node->isArray()) {
            auto idx = arrayIndex(t);
            node = (idx && *idx < node->size()) ? &(*node)[*idx] : nullptr;
        } else {
            node = nullptr;
        }
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

const json::Value *get(const json::Value &root, std::string_view path) {
    auto tokens = parse(path);
    return tokens ? get(root, *tokens) : nullptr;
}

bool set(Arena &arena, json::Value &root, const std::vector<std::string> &tokens, json::Value value) {
    if (tokens.empty())
        return false;
    json::Value *node = &root;
    for (const std::string &t : tokens) {
        node = childSlot(arena, *node, t);
        if (node == nullptr)
            return false;
    }
    *node = value;
    return true;
}

} // namespace tovra::runtime::pointer
