// Prop resolution and the class-name parser through the C interface.
#include "core/tovra.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string take(char *text) {
    if (text == nullptr)
        return "<null>";
    std::string s(text);
    tovra_free_string(text);
    return s;
}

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
