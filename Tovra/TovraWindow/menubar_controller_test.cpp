#include "Tovra/TovraWindow/menubar_controller.h"

#include "Tovra/TovraWindow/window_test_support.h"

#include <gtest/gtest.h>

namespace tovra::host {
namespace {

using native::Value;
using testing::FakeStatusItem;

std::string shownText(const FakeStatusItem::Log &log) {
    return native::toJSON(Value(native::List(log.shown)));
}

// Fires the one pending tick, as the platform's timer would.
void tick(FakeStatusItem::Log &log) {
    ASSERT_EQ(log.timers.size(), 1u);
    auto fn = std::move(log.timers.front().second);
    log.timers.clear();
    fn();
}

TEST(MenubarLabel, LiveTextsTickAtTheirIntervalAndRedrawOnlyWhenTheirTextChanges) {
    auto log = std::make_shared<FakeStatusItem::Log>();
    MenubarController c("clock", "default", std::make_unique<FakeStatusItem>(log));
    int64_t now = 1000;
    c.clock = [&] { return now; };
    c.labelIR = native::parseJSON(
                    R"([{"t":"hstack","gap":4,"children":[{"t":"icon","symbol":"clock"},)"
                    R"({"t":"text","s":"","live":{"op":"now","format":"epoch_seconds","interval":500}}]}])")
                    ->asList();
    ASSERT_TRUE(c.renderLabelIR());
    EXPECT_NE(shownText(*log).find(R"("s":"1")"), std::string::npos) << shownText(*log);
    ASSERT_EQ(log->timers.size(), 1u);
    EXPECT_EQ(log->timers[0].first, 500);
    EXPECT_EQ(c.layouts(), 1);

    now = 1400; // the same second: nothing to draw again, but the next tick is set
    tick(*log);
    EXPECT_EQ(c.layouts(), 1);
    now = 2100;
    tick(*log);
    EXPECT_EQ(c.layouts(), 2);
    EXPECT_NE(shownText(*log).find(R"("s":"2")"), std::string::npos);
    // A redraw asked between ticks does not start a second timer.
    c.renderLabelIR();
    EXPECT_EQ(log->timers.size(), 1u);

    // The label becomes a plain one: the pending tick finds nothing live and stops.
    c.labelIR = native::parseJSON(R"([{"t":"text","s":"done"}])")->asList();
    c.renderLabelIR();
    tick(*log);
    EXPECT_TRUE(log->timers.empty());
    EXPECT_EQ(shownText(*log), R"([{"t":"text","s":"done"}])");

    // Closed: a tick that was still pending draws nothing.
    c.labelIR = native::parseJSON(R"([{"t":"text","live":{"op":"countdown","period":5}}])")->asList();
    c.renderLabelIR();
    int layouts = c.layouts();
    c.close();
    now = 9000;
    tick(*log);
    EXPECT_EQ(c.layouts(), layouts);
    EXPECT_TRUE(log->timers.empty());
}

} // namespace
} // namespace tovra::host
