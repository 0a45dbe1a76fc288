// Any text through the renderer's readers of outside input: the UI decoder, the style record
// decoder, the date reader and both pointer functions. None may crash, and a pointer write
// never grows a list by more than the pad bound.
#include "TovraNativeRuntime/core/format.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/style.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra::native;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto tree = Node::fromText(text); tree && *tree)
        (**tree)->assignAxPaths("ui");
    (void)decodeTovraStyleText(text);
    (void)parseDateInput(text);
    (void)formatDate(text, "YYYY-MM-DD HH:mm:ss");
    Object root;
    root.set("list", Value(List{Value(1)}));
    (void)jsonPointerGet(Value(root), text);
    Object out = jsonPointerSet(root, text, Value(true));
    if (const Value *list = out.find("list"); list && list->isList() && list->asList().size() > 1 + kMaxListPad + 1)
        std::abort();
    return 0;
}
