#include "core/runtime/error_codes.h"

#include <array>

namespace tovra::runtime {

namespace {

struct Row {
    Error error;
    std::string_view code;
};

// Error names that keep a code of their own. Everything else is INTERNAL.
constexpr std::array<Row, 18> kOwnCodes{{
    {Error::ValidationManifest, "VALIDATION_MANIFEST"},
    {Error::ValidationUi, "VALIDATION_UI"},
    {Error::ValidationQuery, "VALIDATION_QUERY"},
    {Error::ValidationRecord, "VALIDATION_RECORD"},
    {Error::NotFoundTovra, "NOT_FOUND_TOVRA"},
    {Error::NotFoundCollection, "NOT_FOUND_COLLECTION"},
    {Error::NotFoundRecord, "NOT_FOUND_RECORD"},
    {Error::NotFoundField, "NOT_FOUND_FIELD"},
    {Error::NotFoundPlugin, "NOT_FOUND_PLUGIN"},
    {Error::PluginVersionUnsatisfied, "PLUGIN_VERSION_UNSATISFIED"},
    {Error::ConflictDuplicateId, "CONFLICT_DUPLICATE_ID"},
    {Error::ConflictStaleUpdate, "CONFLICT_STALE_UPDATE"},
    {Error::PermissionDenied, "PERMISSION_DENIED"},
    {Error::PermissionUnknown, "PERMISSION_UNKNOWN"},
    {Error::ResourceTooLarge, "RESOURCE_TOO_LARGE"},
    {Error::FeatureNotAvailable, "FEATURE_NOT_AVAILABLE"},
    {Error::PluginDispatch, "PLUGIN_DISPATCH"},
    {Error::NoSession, "NO_SESSION"},
}};

constexpr std::array<std::string_view, 22> kCodes{
    "VALIDATION_MANIFEST", "VALIDATION_UI",         "VALIDATION_QUERY",     "VALIDATION_RECORD",
    "NOT_FOUND_TOVRA",     "NOT_FOUND_COLLECTION",  "NOT_FOUND_RECORD",     "NOT_FOUND_FIELD",
    "NOT_FOUND_PLUGIN",    "PLUGIN_VERSION_UNSATISFIED", "CONFLICT_DUPLICATE_ID", "CONFLICT_STALE_UPDATE",
    "PERMISSION_DENIED",   "PERMISSION_UNKNOWN",    "RESOURCE_TOO_LARGE",   "FEATURE_NOT_AVAILABLE",
    "PLUGIN_DISPATCH",     "NO_SESSION",            "INTERNAL",             "SCRIPT_ERROR",
    "UNKNOWN_VERB",        "BAD_HANDLER",
};

} // namespace

std::span<const std::string_view> runtimeCodes() { return kCodes; }

std::string_view errorCode(Error e) {
    for (const Row &r : kOwnCodes)
        if (r.error == e)
            return r.code;
    return "INTERNAL";
}

std::string upperSnake(std::string_view camel) {
    std::string out;
    out.reserve(camel.size() + 8);
    for (size_t i = 0; i < camel.size(); ++i) {
        char c = camel[i];
        if (c >= 'A' && c <= 'Z') {
            if (i > 0)
                out.push_back('_');
            out.push_back(c);
        } else if (c >= 'a' && c <= 'z') {
            out.push_back(static_cast<char>(c - 'a' + 'A'));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace tovra::runtime
