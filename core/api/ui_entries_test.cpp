// Prop resolution and the class-name parser through the C interface.
#include "core/tovra.h"

#include "core/api/test_support.h"
#include "core/ui/testing/empty_class_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using tovra::api::test_support::take;
using tovra::api::test_support::tempDir;

namespace {


class UiEntries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tovra-ui-entries-XXXXXX";
        dir_ = mkdtemp(tmpl);
        handle_ = tovra_open(dir_.c_str());
        ASSERT_NE(handle_, nullptr);
    }
    static void TearDownTestSuite() {
        tovra_close(handle_);
        std::filesystem::remove_all(dir_);
    }
    static inline std::string dir_;
    static inline void *handle_ = nullptr;
};

TEST_F(UiEntries, ResolvePropsTable) {
    struct Case {
        const char *type, *props, *state, *now, *want;
    } cases[] = {
        {"HStack", R"({"gap":"4px"})", "null", nullptr, R"({"gap":0})"},
        {"HStack", R"({"gap":"4"})", "null", nullptr, R"({"gap":4})"},
        {"HStack", "{}", "{}", nullptr, "{}"},
        {"HStack", R"({"gap":1e999})", "{}", nullptr, R"({"gap":null})"},
        {"Button", R"({"label":{"op":"template","tpl":"Hi ${/state/name}"},"disabled":"false"})",
         R"({"state":{"name":"Ann"}})", nullptr, R"({"label":"Hi Ann","disabled":true})"},
        {"Text", R"({"content":{"op":"now"}})", "{}", "2026-12-27T12:00:00.000Z",
         R"({"content":"2026-12-27T12:00:00.000Z"})"},
        {"Text", R"({"content":{"op":"math","math":"divide","a":7,"b":2}})", "{}", nullptr, R"({"content":"3.5"})"},
        {"Text", R"({"content":{"op":"format","kind":"bytes","value":1536}})", "{}", nullptr,
         R"({"content":"1.5 KB"})"},
        {"Text", R"({"content":{"op":"nope"}})", "{}", nullptr, "<null>"},
        {"Text", R"({"content":{"op":"state"}})", "{}", nullptr, "<null>"},
        {"Text", "[]", "{}", nullptr, "<null>"},
        {"Text", R"("props")", "{}", nullptr, "<null>"},
        {"Text", "{", "{}", nullptr, "<null>"},
        {"Text", "{}", "not json", nullptr, "<null>"},
        {"Text", R"({"a":1,"a":2})", "{}", nullptr, "<null>"},
        {"Text", "{\"content\":\"\xff\"}", "{}", nullptr, "<null>"},
        {"Text", "{\"content\":\"a\x01" "b\"}", "{}", nullptr, "<null>"},
        {"Text", R"({"content":"a\u0001\u001fb","muted":"\u0000"})", "{}", nullptr,
         R"({"content":"a\u0001\u001fb","muted":true})"},
        {"Text", R"({"content":{"op":"state","path":"/state/s"}})", R"({"state":{"s":"tab\there"}})", nullptr,
         R"({"content":"tab\there"})"},
        {"Nope", R"({"a":true,"b":3,"c":2.5})", "7", nullptr, R"({"a":"true","b":"3","c":"2.5"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(tovra_resolve_props(handle_, c.type, c.props, c.state, c.now)), c.want)
            << c.type << " " << c.props;
}

TEST_F(UiEntries, ResolvePropsRefusesNullArguments) {
    EXPECT_EQ(tovra_resolve_props(nullptr, "HStack", R"({"gap":"4px"})", "null", nullptr), nullptr);
    EXPECT_EQ(tovra_resolve_props(handle_, nullptr, "{}", "{}", nullptr), nullptr);
    EXPECT_EQ(tovra_resolve_props(handle_, "Text", nullptr, "{}", nullptr), nullptr);
    EXPECT_EQ(tovra_resolve_props(handle_, "Text", "{}", nullptr, nullptr), nullptr);
    tovra_free_string(nullptr);
}

TEST_F(UiEntries, ResolvePropsDeepInputIsRefusedNotOverflowed) {
    std::string deep(100000, '[');
    EXPECT_EQ(tovra_resolve_props(handle_, "Text", ("{\"a\":" + deep + "}").c_str(), "{}", nullptr), nullptr);
    EXPECT_EQ(tovra_resolve_props(handle_, "Text", "{}", deep.c_str(), nullptr), nullptr);
}

TEST_F(UiEntries, ResolvePropsFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string state = R"({"state":{"n":)" + std::to_string(i) + "}}";
                std::string got = take(tovra_resolve_props(
                    handle_, "Grid", R"({"cols":{"op":"state","path":"/state/n"}})", state.c_str(), nullptr));
                ok[t] += got == R"({"cols":)" + std::to_string(i) + "}";
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int n : ok)
        EXPECT_EQ(n, 200);
}

constexpr const char *kEmptyRecord = tovra::ui::fixtures::kEmptyClassRecord;

TEST(UiEntriesClassName, RecordsAreByteExact) {
    EXPECT_EQ(take(tovra_parse_class_name(nullptr, 0)), kEmptyRecord);
    EXPECT_EQ(take(tovra_parse_class_name("", 1)), kEmptyRecord);
    EXPECT_EQ(take(tovra_parse_class_name("p-4 px-2 text-sm bg-blue-500", 1)),
              R"({"bg":[43,127,255,255],"fg":null,"border_color":null,"bg_semantic":"systemBlue","fg_semantic":null,)"
              R"("border_semantic":null,"font_size_semantic":"caption1","w":null,"h":null,"min_w":null,"max_w":null,)"
              R"("min_h":null,"max_h":null,"p":4,"pt":null,"pr":2,"pb":null,"pl":2,"m":null,"mt":null,"mr":null,)"
              R"("mb":null,"ml":null,"font_size":{"size_px":14,"line_px":20},"font_weight":null,"text_align":null,)"
              R"("truncate":false,"rounded":null,"border_width":null,"opacity":null,"flex":false,)"
              R"("flex_direction":null,"flex_wrap":null,"justify":null,"align":null,"gap":null,"hidden":false,)"
              R"("overflow":null,"user_select_none":false,"text_decoration":null,"text_transform":null,)"
              R"("whitespace":null,"font_family":null,"tabular_nums":false,"letter_spacing":null,"flex_grow":null,)"
              R"("mx_auto":false,"my_auto":false,"shadow":null,"gradient":null,"position":null,"inset_top":null,)"
              R"("inset_right":null,"inset_bottom":null,"inset_left":null})");
    // Malformed classes and control characters inside tokens change nothing.
    EXPECT_EQ(take(tovra_parse_class_name("bg-black/50 w-1/2 p-\x01\x02 \x7f bg-blue-500\x1b text-[3e38px]", 1)),
              kEmptyRecord);
}

TEST(UiEntriesClassName, RecordAndTargets) {
    std::string apple = take(tovra_parse_class_name("p-4 px-2 text-sm bg-blue-500", 1));
    EXPECT_NE(apple.find(R"("bg":[43,127,255,255],)"), std::string::npos);
    EXPECT_NE(apple.find(R"("bg_semantic":"systemBlue",)"), std::string::npos);
    EXPECT_NE(apple.find(R"("p":4,"pt":null,"pr":2,"pb":null,"pl":2,)"), std::string::npos);
    EXPECT_NE(take(tovra_parse_class_name("bg-blue-500", 2)).find(R"("bg_semantic":"primary")"), std::string::npos);
    for (uint8_t web : {0, 3, 255})
        EXPECT_NE(take(tovra_parse_class_name("bg-blue-500", web)).find(R"("bg_semantic":null)"), std::string::npos);

    std::string empty = take(tovra_parse_class_name(nullptr, 0));
    EXPECT_EQ(empty, take(tovra_parse_class_name("", 1)));
    EXPECT_EQ(empty.find("true"), std::string::npos);
    size_t falses = 0;
    for (size_t at = empty.find(":false"); at != std::string::npos; at = empty.find(":false", at + 1))
        ++falses;
    EXPECT_EQ(falses, 7u);
    EXPECT_EQ(empty, take(tovra_parse_class_name("bg-black/50 w-1/2 p-\x01\x02 \x7f", 1)));
}

} // namespace
