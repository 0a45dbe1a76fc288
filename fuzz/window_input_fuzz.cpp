// What the host's windows read from outside: the saved frames file, a window key, a tray
// label IR (with its data-URL images) as the runtime sends it. None may crash; frames that
// decode must encode and decode again, and keys must survive their own encoding. Label sizes
// are taken as the label gives them (negative or infinite included), so only crashes count.
#include "Tovra/TovraWindow/open_windows_store.h"
#include "Tovra/TovraWindow/tray_label.h"
#include "Tovra/TovraWindow/window_key.h"

#include <cstdlib>

namespace {

using namespace tovra::host;

// A pretend font: every line has ink, 7 × 9 points per character.
class Measurer final : public TrayLabelMeasurer {
public:
    std::optional<Size> inkTile(const std::string &line, double size, FontWeight, bool) override {
        return Size{double(line.size()) * 7 + 0 * size, 9};
    }
    std::optional<Size> imageSize(const std::string &bytes) override {
        if (bytes.size() < 2)
            return std::nullopt;
        return Size{double(uint8_t(bytes[0])), double(uint8_t(bytes[1]))};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    if (auto frames = OpenWindowsStore::decode(in)) {
        auto again = OpenWindowsStore::decode(OpenWindowsStore::encode(*frames));
        if (!again)
            std::abort();
    }
    if (auto key = TovraWindowKey::decode(in))
        if (TovraWindowKey::decode(key->encode()) != key)
            std::abort();
    if (auto v = tovra::native::parseJSON(in); v && v->isList()) {
        Measurer m;
        LabelBox root = TrayLabel::root(v->asList(), m);
        (void)TrayLabel::contentSize(v->asList(), 22, m);
        for (const LabelBox &k : root.kids)
            (void)TrayLabel::sparklinePoints(k);
    }
    if (in.rfind("data:", 0) == 0)
        (void)TrayLabel::decodeSrc(std::string(in));
    return 0;
}
