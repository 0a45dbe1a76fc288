// The members that describe a tovra to people: author, links, licence, icon, screenshots,
// category, locale and localised texts, keywords.
#include "core/packages/validator_report.h"

#include "core/vocabulary/catalog.h"

namespace tovra::validator::detail {

namespace {

Status checkAuthor(const Reporter &r, const json::Value *author) {
    if (!author)
        return {};
    if (author->isString()) {
        size_t n = author->asString().size();
        if (n == 0)
            return r.fail("manifest.author", "empty string");
        if (n > 128)
            return r.fail("manifest.author", "too long (max 128 chars)");
        return {};
    }
    if (!author->isObject())
        return r.fail("manifest.author", "must be string or { name, email?, url? }");
    const json::Value *name = author->findString("name");
    if (!name)
        return r.fail("manifest.author.name", "missing or not a string");
    if (name->asString().empty() || name->asString().size() > 128)
        return r.fail("manifest.author.name", "must be 1..128 chars");
    if (const json::Value *email = author->find("email")) {
        if (!email->isString())
            return r.fail("manifest.author.email", "not a string");
        if (email->asString().size() > 128)
            return r.fail("manifest.author.email", "too long");
    }
    if (const json::Value *url = author->find("url")) {
        if (!url->isString())
            return r.fail("manifest.author.url", "not a string");
        if (!isHttpUrl(url->asString()))
            return r.fail("manifest.author.url", "must start with http:// or https://");
    }
    return {};
}

Status checkLink(const Reporter &r, const json::Value &manifest, std::string_view member, std::string_view path) {
    const json::Value *v = manifest.find(member);
    if (!v)
        return {};
    if (!v->isString())
        return r.fail(path, "not a string");
    if (!isHttpUrl(v->asString()))
        return r.fail(path, "must start with http:// or https://");
    return {};
}

// A string member whose byte length must lie in [lo, hi].
Status checkBoundedString(const Reporter &r, const json::Value *v, std::string_view path, size_t lo, size_t hi,
                          std::string_view lengthMessage) {
    if (!v)
        return {};
    if (!v->isString())
        return r.fail(path, "not a string");
    size_t n = v->asString().size();
    if (n < lo || n > hi)
        return r.fail(path, lengthMessage);
    return {};
}

Status checkScreenshots(const Reporter &r, const json::Value *shots) {
    if (!shots)
        return {};
    if (!shots->isArray())
        return r.fail("manifest.screenshots", "not an array");
    if (shots->size() > 120)
        return r.fail("manifest.screenshots", "too many (max 120)");
    size_t i = 0;
    for (const json::Value &s : *shots) {
        if (!s.isObject())
            return r.fail(cat("manifest.screenshots[", i, ']'), "not an object");
        const json::Value *url = s.findString("url");
        if (!url)
            return r.fail(cat("manifest.screenshots[", i, "].url"), "missing or not a string");
        if (!isHttpUrl(url->asString()) && !isRelativeAssetPath(url->asString()))
            return r.fail(cat("manifest.screenshots[", i, "].url"), "must be http(s):// URL or relative path");
        if (const json::Value *caption = s.find("caption")) {
            if (!caption->isString())
                return r.fail(cat("manifest.screenshots[", i, "].caption"), "not a string");
            if (caption->asString().size() > 200)
                return r.fail(cat("manifest.screenshots[", i, "].caption"), "too long (max 200 chars)");
        }
        ++i;
    }
    return {};
}

Status checkStrings(const Reporter &r, const json::Value *strings) {
    if (!strings)
        return {};
    if (!strings->isObject())
        return r.fail("manifest.strings", "not an object");
    for (const json::Member *lang = strings->memberBegin(); lang != strings->memberEnd(); ++lang) {
        if (lang->name.empty() || lang->name.size() > 16)
            return r.fail(cat("manifest.strings.", lang->name), "lang tag must be 1..16 chars");
        if (!lang->value.isObject())
            return r.fail(cat("manifest.strings.", lang->name), "not an object");
        for (const json::Member *t = lang->value.memberBegin(); t != lang->value.memberEnd(); ++t) {
            if (!t->value.isString())
                return r.fail(cat("manifest.strings.", lang->name, '.', t->name), "value must be a string");
            if (t->value.asString().size() > 4096)
                return r.fail(cat("manifest.strings.", lang->name, '.', t->name), "too long (max 4096 chars)");
        }
    }
    return {};
}

Status checkKeywords(const Reporter &r, const json::Value *keywords) {
    if (!keywords)
        return {};
    if (!keywords->isArray())
        return r.fail("manifest.keywords", "not an array");
    if (keywords->size() > 10)
        return r.fail("manifest.keywords", "too many (max 10)");
    size_t i = 0;
    for (const json::Value &k : *keywords) {
        if (!k.isString())
            return r.fail(cat("manifest.keywords[", i, ']'), "not a string");
        if (k.asString().empty() || k.asString().size() > 32)
            return r.fail(cat("manifest.keywords[", i, ']'), "must be 1..32 chars");
        ++i;
    }
    return {};
}

} // namespace

Status checkPublishing(const Reporter &r, const json::Value &m) {
    TRY_STATUS(checkAuthor(r, m.find("author")));
    TRY_STATUS(checkLink(r, m, "homepage", "manifest.homepage"));
    TRY_STATUS(checkLink(r, m, "repository", "manifest.repository"));
    TRY_STATUS(checkBoundedString(r, m.find("license"), "manifest.license", 1, 64,
                                  "must be 1..64 chars (SPDX id or free-form)"));
    if (const json::Value *icon = m.find("icon")) {
        if (!icon->isString())
            return r.fail("manifest.icon", "not a string");
        if (!isHttpUrl(icon->asString()) && !isRelativeAssetPath(icon->asString()))
            return r.fail("manifest.icon",
                          "must be http(s):// URL or relative path (png/jpg/webp/svg/gif/avif; no '..')");
    }
    TRY_STATUS(checkScreenshots(r, m.find("screenshots")));
    if (const json::Value *category = m.find("category")) {
        if (!category->isString())
            return r.fail("manifest.category", "not a string");
        if (!inList(category->asString(), vocabulary::categories()))
            return r.fail("manifest.category",
                          cat("unknown category \"", category->asString(),
                              "\"; expected one of: productivity, developer-tools, utilities, data, media, social, "
                              "education, system, other"));
    }
    TRY_STATUS(checkBoundedString(r, m.find("default_locale"), "manifest.default_locale", 1, 16,
                                  "must be 1..16 chars (BCP47 tag)"));
    TRY_STATUS(checkStrings(r, m.find("strings")));
    return checkKeywords(r, m.find("keywords"));
}

} // namespace tovra::validator::detail
