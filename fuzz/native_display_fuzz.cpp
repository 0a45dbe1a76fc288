// Any text through the display and text views' readers of outside input: a markdown plugin's
// reply, rich-text runs, colour texts and bands, URLs and picture sources, initials. None may
// crash; a plugin's nodes never keep a handler prop or a type that is not display.
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <cstdlib>
#include <functional>

namespace {

using namespace tovra::native;

void checkDisplayOnly(const NodePtr &n) {
    if (!isPluginDisplayType(n->type) || n->item || n->trigger || n->label || n->popover || n->fallback)
        std::abort();
    if (n->props)
        for (const auto &[k, v] : *n->props)
            if (k.size() > 2 && k[0] == 'o' && k[1] == 'n' && k[2] >= 'A' && k[2] <= 'Z')
                std::abort();
    if (n->children)
        for (const NodePtr &c : *n->children)
            checkDisplayOnly(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto nodes = markdownNodes(std::string(text)))
        for (const NodePtr &n : *nodes)
            checkDisplayOnly(n);
    if (auto v = parseJSON(text)) {
        if (v->isObject()) {
            (void)bandColorToken(50, v->asObject(), "primary");
            (void)liveText(v->asObject(), 1767225600123);
            (void)liveIntervalMs(v->asObject());
        }
        if (v->isList()) {
            std::vector<Object> runs;
            for (const Value &r : v->asList())
                if (r.isObject())
                    runs.push_back(r.asObject());
            for (const TextRun &r : parseRuns(runs))
                if (r.href && !mayOpenURL(*r.href))
                    std::abort();
        }
    }
    (void)colorFromHex(text);
    (void)badgeColor(text);
    (void)hlColor(text);
    (void)sfSymbol(text);
    if (avatarInitials(text).empty())
        std::abort();
    (void)mayOpenURL(text);
    (void)urlScheme(text);
    // Only URLs of the file scheme reach the file system; the rest is decided on the text.
    if (!text.starts_with("file:"))
        (void)pictureSource(text);
    return 0;
}
