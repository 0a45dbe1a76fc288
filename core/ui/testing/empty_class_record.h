// The class-name record of an empty class list, byte for byte: every member null but the
// seven flags, which are false. Shared by the parser's tests and the C entry's tests.
#pragma once

namespace tovra::ui::fixtures {

inline constexpr const char *kEmptyClassRecord =
    R"({"bg":null,"fg":null,"border_color":null,"bg_semantic":null,"fg_semantic":null,"border_semantic":null,)"
    R"("font_size_semantic":null,"w":null,"h":null,"min_w":null,"max_w":null,"min_h":null,"max_h":null,"p":null,)"
    R"("pt":null,"pr":null,"pb":null,"pl":null,"m":null,"mt":null,"mr":null,"mb":null,"ml":null,"font_size":null,)"
    R"("font_weight":null,"text_align":null,"truncate":false,"rounded":null,"border_width":null,"opacity":null,)"
    R"("flex":false,"flex_direction":null,"flex_wrap":null,"justify":null,"align":null,"gap":null,"hidden":false,)"
    R"("overflow":null,"user_select_none":false,"text_decoration":null,"text_transform":null,"whitespace":null,)"
    R"("font_family":null,"tabular_nums":false,"letter_spacing":null,"flex_grow":null,"mx_auto":false,)"
    R"("my_auto":false,"shadow":null,"gradient":null,"position":null,"inset_top":null,"inset_right":null,)"
    R"("inset_bottom":null,"inset_left":null})";

} // namespace tovra::ui::fixtures
