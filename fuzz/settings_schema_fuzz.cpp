// A tovra's settings schema comes from its manifest, which the host reads from the runtime:
// reading it must never crash, each block reads on its own, and what the rows make of any
// field (slider ranges and texts, colours, disabled state) stays within its bounds.
#include "Tovra/AppSettingsSheet/field_values.h"
#include "Tovra/AppSettingsSheet/settings_form.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tovra;
    using namespace tovra::host;
    std::string_view in(reinterpret_cast<const char *>(data), size);
    Arena a;
    auto v = json::parse(a, in);
    if (!v)
        return 0;
    for (const char *lang : {"en", "ja"}) {
        auto settings = decodeSettingsGroups(*v, "settings", lang);
        auto auth = decodeSettingsGroups(*v, "auth", lang);
        auto form = decodeFormGroups(*v, lang);
        if (form.size() != settings.size() + auth.size())
            std::abort();
        for (const FormGroup &g : form) {
            for (const FormField &f : g.fields) {
                SliderRange r = sliderRange(f.field);
                if (!(r.step > 0) || !(r.max >= r.min) || !std::isfinite(r.min) || !std::isfinite(r.max))
                    std::abort();
                double n = sliderNumber(f.field.defaultValue, f.field.defaultValue, r);
                if (n < r.min || n > r.max)
                    std::abort();
                (void)sliderText(n, r);
                if (f.field.min)
                    (void)sliderText(*f.field.min, r);
                if (f.field.defaultValue)
                    (void)colorFromHex(*f.field.defaultValue);
                if (f.field.typeOrText().empty() && !f.field.type)
                    std::abort();
            }
        }
    }
    (void)localizedName(v->isObject() ? v->find("name") : nullptr, "en");
    return 0;
}
