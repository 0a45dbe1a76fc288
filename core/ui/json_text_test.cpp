#include "core/ui/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tovra;

// Texts of every shape come out of the UI writer as the core's own quoting writes them, as
// member names and as values, short and long.
TEST(JsonText, TextsAreQuotedAsTheCoreQuotesThem) {
    std::vector<std::string> texts = {"", "plain", "with space", "q\"uote", "back\\slash", "tab\there",
                                      "line\nfeed", std::string("nul\0byte", 8), "\x01\x1f", "del\x7f",
                                      "caf\xc3\xa9", "\xed\xa0\x80", std::string(24, 'a'), std::string(25, 'a'),
                                      std::string(23, 'a') + "\"", std::string(30, 'b') + "\n"};
    Arena a;
    for (const std::string &t : texts) {
        json::Value obj = json::Value::object();
        obj.append(a, t, json::Value::string(a, t));
        std::string got;
        ui::writeJson(got, obj);
        std::string want = "{";
        json::appendQuoted(want, t);
        want += ':';
        json::appendQuoted(want, t);
        want += '}';
        EXPECT_EQ(got, want) << t;
    }
}
