// Any class list, for every target, must give a record that reads back as JSON with all 55
// members.
#include "core/base/json.h"
#include "core/ui/class_name.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using tovra::ui::style::Target;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    for (Target t : {Target::Web, Target::Apple, Target::Android}) {
        tovra::Arena arena;
        std::string record = tovra::ui::tailwind::parseClassName(text, t);
        auto v = tovra::json::parse(arena, record);
        if (!v || !v->isObject() || v->size() != 55)
            std::abort();
    }
    return 0;
}
