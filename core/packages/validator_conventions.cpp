#include "core/packages/validator_report.h"

namespace tovra::validator {

using detail::Reporter;

bool inList(std::string_view text, std::span<const std::string_view> table) {
    for (std::string_view entry : table)
        if (entry == text)
            return true;
    return false;
}

bool isSemverish(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    bool point = false;
    char prev = 0;
    for (char c : text) {
        if (c == '.') {
            if (prev == '.')
                return false;
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
        prev = c;
    }
    return point;
}

bool isHttpUrl(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

bool isRelativeAssetPath(std::string_view text) {
    if (text.empty() || text.size() > 256 || text.front() == '/')
        return false;
    if (text.find("..") != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return false;
    auto endsWithFolded = [&](std::string_view ext) {
        if (text.size() < ext.size())
            return false;
        std::string_view tail = text.substr(text.size() - ext.size());
        for (size_t i = 0; i < ext.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != ext[i])
                return false;
        }
        return true;
    };
    for (std::string_view ext : {".png", ".jpg", ".jpeg", ".webp", ".svg", ".gif", ".avif"})
        if (endsWithFolded(ext))
            return true;
    return false;
}

Result<std::optional<std::string_view>> extractI18nDefault(Arena &arena, const json::Value *value,
                                                           Diagnostic *diagnostic, std::string_view path) {
    Reporter r{arena, diagnostic};
    if (!value)
        return std::optional<std::string_view>{};
    if (value->isString())
        return std::optional<std::string_view>{value->asString()};
    if (!value->isObject())
        return std::unexpected(r.fail(path, "must be a string or i18n object { default, ja, zh, ... }").error());
    const json::Value *def = value->find("default");
    if (!def)
        return std::unexpected(r.fail(path, "i18n object missing \"default\" key").error());
    if (!def->isString())
        return std::unexpected(r.fail(path, "i18n .default is not a string").error());
    return std::optional<std::string_view>{def->asString()};
}

} // namespace tovra::validator
