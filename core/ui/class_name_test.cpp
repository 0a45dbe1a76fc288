#include "core/ui/class_name.h"

#include "core/ui/json_text.h"
#include "core/ui/testing/empty_class_record.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovra;
using namespace tovra::ui;
using style::Target;

namespace {

const char *kEmptyRecord = fixtures::kEmptyClassRecord;

// The members of a record that differ from the empty record, as "name=value" in order.
std::string changed(std::string_view classes, Target target = Target::Apple) {
    Arena arena;
    std::string text = tailwind::parseClassName(classes, target);
    auto rec = json::parse(arena, text);
    auto empty = json::parse(arena, kEmptyRecord);
    if (!rec || !rec->isObject() || rec->size() != 55)
        return "not a record: " + text;
    std::string out;
    for (size_t i = 0; i < 55; ++i) {
        const json::Member &m = rec->memberBegin()[i];
        const json::Member &e = empty->memberBegin()[i];
        if (m.name != e.name)
            return "member order broken at " + std::string(m.name);
        std::string v, ev;
        writeJson(v, m.value);
        writeJson(ev, e.value);
        if (v == ev)
            continue;
        if (!out.empty())
            out += ' ';
        out += std::string(m.name) + "=" + v;
    }
    return out;
}

TEST(ClassName, EmptyAndNullGiveTheEmptyRecord) {
    EXPECT_EQ(tailwind::parseClassName("", Target::Web), kEmptyRecord);
    EXPECT_EQ(tailwind::parseClassName(" \t\n ", Target::Apple), kEmptyRecord);
}

TEST(ClassName, IssueExampleIsByteExact) {
    std::string want = kEmptyRecord;
    auto put = [&](std::string_view member, std::string_view value) {
        std::string key = "\"" + std::string(member) + "\":null";
        size_t at = want.find(key);
        ASSERT_NE(at, std::string::npos) << member;
        want.replace(at, key.size(), "\"" + std::string(member) + "\":" + std::string(value));
    };
    put("bg", "[43,127,255,255]");
    put("bg_semantic", "\"systemBlue\"");
    put("font_size_semantic", "\"caption1\"");
    put("p", "4");
    put("pr", "2");
    put("pl", "2");
    put("font_size", R"({"size_px":14,"line_px":20})");
    EXPECT_EQ(tailwind::parseClassName("p-4 px-2 text-sm bg-blue-500", Target::Apple), want);
}

struct Case {
    const char *classes;
    Target target;
    const char *want; // the changed members
};

constexpr Target A = Target::Apple, D = Target::Android, W = Target::Web;

TEST(ClassName, Tokens) {
    const Case cases[] = {
        {"!p-4", A, "p=4"},
        {"hover:bg-red-500 md:p-4 [mask:none] [x]", A, ""},
        {"!!p-4", A, ""},
        {"p-4\tm-2\nflex", A, "p=4 m=2 flex=true"},
        {"p-4\r", A, ""},
        {"p-\x01" "4 bg-\x7f", A, ""},
        {"p-4 px-2", A, "p=4 pr=2 pl=2"},
        {"p-1.5 p-[3px]", A, ""},
        {"p-2 p-3", A, "p=3"},
        {"py-1 mx-2 mt-3 mr-4 mb-5 ml-6 pt-7", A, "pt=7 pb=1 mt=3 mr=4 mb=5 ml=6"},
        {"p-+5 m-1_000 mt--0 mb--1 ml-_1 mr-1_", A, "p=5 m=1000 mt=0"},
        {"p-4294967295 m-4294967296", A, "p=4294967295"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, Dimensions) {
    const Case cases[] = {
        {"w-full", A, R"(w="full")"},
        {"w-md", A, R"(w={"px":448})"},
        {"w-[2rem]", A, R"(w={"px":32})"},
        {"w-[2.5rem]", A, R"(w={"px":40})"},
        {"w-12", A, R"(w={"spacing":12})"},
        {"w-1/2", A, ""},
        {"h-screen min-w-fit max-w-7xl min-h-auto max-h-[10.5px]", A,
         R"(h="screen" min_w="fit" max_w={"px":1280} min_h="auto" max_h={"px":10.5})"},
        {"w-[10em] w-[px] w-[infpx] w-[nanrem] w-[3e38rem]", A, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, Typography) {
    const Case cases[] = {
        {"text-sm", A, R"(font_size_semantic="caption1" font_size={"size_px":14,"line_px":20})"},
        {"text-sm", D, R"(font_size_semantic="labelMedium" font_size={"size_px":14,"line_px":20})"},
        {"text-sm", W, R"(font_size={"size_px":14,"line_px":20})"},
        {"text-5xl", A, R"(font_size={"size_px":48,"line_px":48})"},
        {"text-sm text-[20px]", A, R"(font_size_semantic="caption1" font_size={"size_px":20,"line_px":26})"},
        {"text-[20px] text-sm", A, R"(font_size_semantic="caption1" font_size={"size_px":20,"line_px":26})"},
        {"text-[0px] text-[-3px]", A, ""},
        {"text-[13px]", A, R"(font_size={"size_px":13,"line_px":17})"},
        // Its line height (1.3 times) would overflow a 32-bit float and write no JSON number.
        {"text-[3e38px] text-[3e38rem] text-[infpx]", A, ""},
        {"text-[2e38px]", A,
         R"(font_size={"size_px":200000000000000000000000000000000000000,"line_px":259999990000000000000000000000000000000})"},
        {"text-[15px]", A, R"(font_size={"size_px":15,"line_px":20})"},
        {"text-[45px]", A, R"(font_size={"size_px":45,"line_px":58})"},
        {"text-center text-red-500", A, R"(fg=[251,44,54,255] fg_semantic="systemRed" text_align="center")"},
        {"font-bold font-mono", A, R"(font_weight=700 font_family="mono")"},
        {"font-black font-wide", A, R"(font_weight=900)"},
        {"tracking-tight", A, R"(letter_spacing=-0.025)"},
        {"tracking-widest", A, R"(letter_spacing=0.1)"},
        {"whitespace-pre-wrap", A, R"(whitespace="pre_wrap")"},
        {"uppercase underline", A, R"(text_decoration="underline" text_transform="uppercase")"},
        {"line-through normal-case", A, R"(text_decoration="line_through" text_transform="none")"},
        {"tabular-nums", A, R"(tabular_nums=true)"},
        {"tabular-nums proportional-nums", A, ""},
        {"truncate", A, R"(truncate=true)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, Colours) {
    const Case cases[] = {
        {"bg-blue-500", A, R"(bg=[43,127,255,255] bg_semantic="systemBlue")"},
        {"bg-blue-500", D, R"(bg=[43,127,255,255] bg_semantic="primary")"},
        {"bg-blue-500", W, R"(bg=[43,127,255,255])"},
        {"bg-[var(--tv-surface)]", W, R"(bg=[0,0,0,255] bg_semantic="surface")"},
        {"bg-[var(--tv-surface)]", A, R"(bg=[0,0,0,255] bg_semantic="surface")"},
        {"text-[var(--tv-danger)] border-[var(--tv-surface-2)]", D,
         R"(fg=[0,0,0,255] border_color=[0,0,0,255] fg_semantic="danger" border_semantic="surface-2")"},
        {"from-[var(--tv-bg)] shadow-[var(--tv-bg)]", A, R"(shadow={"radius":3,"y":1,"opacity":0.1})"},
        {"bg-[var(--tv-fg-muted)]", D, R"(bg=[0,0,0,255] bg_semantic="fg-muted")"},
        {"bg-[var(--tv-nope)] bg-black/50 bg-blue-500/50 bg-blue-550 bg-azure-500", A, ""},
        {"bg-[#f00]", A, R"(bg=[255,0,0,255])"},
        {"bg-[#0f08]", A, R"(bg=[0,255,0,136])"},
        {"bg-[#11223380]", A, R"(bg=[17,34,51,128])"},
        {"bg-[#12345] bg-[#ggg] bg-[f00]", A, ""},
        {"bg-white text-transparent", A, R"(bg=[255,255,255,255] fg=[0,0,0,0])"},
        {"bg-zinc-950", A, R"(bg=[9,9,11,255] bg_semantic="labelColor")"},
        {"bg-neutral-500", D, R"(bg=[115,115,115,255] bg_semantic="surfaceContainerHigh")"},
        {"bg-gray-50", A, R"(bg=[249,250,251,255])"},
        {"bg-red-500 bg-amber-50", A, R"(bg=[255,251,235,255])"},
        {"bg-emerald-500", A, R"(bg=[0,188,125,255])"},
        {"border", A, R"(border_width=1)"},
        {"border-2", A, R"(border_width=2)"},
        {"border-red-500", D, R"(border_color=[251,44,54,255] border_semantic="error")"},
        {"border-t border-x-2", A, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, GradientsShadowsRadii) {
    const Case cases[] = {
        {"from-red-500", A, R"(gradient={"dir":"r","from":[251,44,54,255],"via":null,"to":null})"},
        {"to-blue-500", A, R"(gradient={"dir":"r","from":null,"via":null,"to":[43,127,255,255]})"},
        {"bg-gradient-to-b from-red-500 to-blue-500", A,
         R"(gradient={"dir":"b","from":[251,44,54,255],"via":null,"to":[43,127,255,255]})"},
        {"from-red-500 bg-linear-to-tl via-[#fff]", A,
         R"(gradient={"dir":"tl","from":[251,44,54,255],"via":[255,255,255,255],"to":null})"},
        {"bg-gradient-to-x from-nope bg-gradient-radial", A, ""},
        {"bg-gradient-to-x", A, ""},
        {"shadow", A, R"(shadow={"radius":3,"y":1,"opacity":0.1})"},
        {"shadow-black/10", A, R"(shadow={"radius":3,"y":1,"opacity":0.1})"},
        {"shadow-red-500", A, R"(shadow={"radius":3,"y":1,"opacity":0.1})"},
        {"shadow-[0_0_1px]", A, R"(shadow={"radius":3,"y":1,"opacity":0.1})"},
        {"shadow-none", A, R"(shadow={"radius":0,"y":0,"opacity":0})"},
        {"shadow-2xl", A, R"(shadow={"radius":50,"y":25,"opacity":0.25})"},
        {"shadow-sm", A, R"(shadow={"radius":2,"y":1,"opacity":0.05})"},
        {"shadow-huge", A, ""},
        {"rounded", A, R"(rounded={"px":4,"is_pill":false})"},
        {"rounded-full", A, R"(rounded={"px":9999,"is_pill":true})"},
        {"rounded-none", A, R"(rounded={"px":0,"is_pill":false})"},
        {"rounded-[var(--tv-radius-lg)]", A, R"(rounded={"px":8,"is_pill":false})"},
        {"rounded-t-lg", A, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, LayoutAndFlags) {
    const Case cases[] = {
        {"opacity-150", A, "opacity=100"},
        {"opacity-40", A, "opacity=40"},
        {"flex-1", A, "flex_grow=1"},
        {"flex-none", A, "flex_grow=0"},
        {"flex-grow", A, "flex=true"},
        {"flex-col", A, R"(flex=true flex_direction="col")"},
        {"flex-row-reverse", A, R"(flex=true flex_direction="row_reverse")"},
        {"flex-wrap-reverse", A, R"(flex=true flex_wrap="wrap_reverse")"},
        {"items-center justify-between gap-3", A, R"(justify="between" align="center" gap=3)"},
        {"items-middle justify-left gap-x", A, ""},
        {"overflow-scroll hidden", A, R"(hidden=true overflow="scroll")"},
        {"select-none", A, "user_select_none=true"},
        {"select-none select-text", A, ""},
        {"mx-auto", A, "mx_auto=true"},
        {"m-auto", A, "mx_auto=true my_auto=true"},
        {"absolute top-2 right-0 bottom-1 left-3 inset-0 z-10 z", A,
         R"(position="absolute" inset_top=2 inset_right=0 inset_bottom=1 inset_left=3)"},
        {"top-auto", A, ""},
        {"transition duration-150 ease-in delay-75 animate-spin shrink grow-0 leading-6 ring ring-2", A, ""},
        {"duration", A, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(changed(c.classes, c.target), c.want) << c.classes;
}

TEST(ClassName, LongAndHostileInputsStayRecords) {
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "p-" + std::to_string(i % 7) + " bg-[#" + std::string(i % 9, 'f') + "] ";
    EXPECT_EQ(changed(many), "bg=[255,255,255,255] p=1"); // the last tokens: p-1 bg-[#ffff]
    std::string junk(4096, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = char(i * 37 % 256);
    EXPECT_NE(changed(junk).rfind("not a record", 0), 0u);
}

} // namespace
