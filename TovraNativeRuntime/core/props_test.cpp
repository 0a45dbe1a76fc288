#include "TovraNativeRuntime/core/props.h"

#include "TovraNativeRuntime/core/vocabulary.h"

#include <gtest/gtest.h>

using namespace tovra::native;
using namespace tovra::native::props;

namespace {

Object obj(std::string_view text) { return parseJSON(text)->asObject(); }

std::string fields(std::string_view record, std::string_view props) {
    auto o = decodeRecordJSON(record, obj(props));
    return o ? toJSON(Value(*o)) : "<no record>";
}

TEST(Props, EveryComponentTypeHasARecord) {
    for (std::string_view type : rawValues<NodeType>())
        EXPECT_TRUE(decodeRecordJSON(std::string(type) + "Props", {})) << type;
    EXPECT_FALSE(decodeRecordJSON("ConfirmProps", {}));
}

TEST(Props, DefaultsAndOrder) {
    EXPECT_EQ(fields("PageProps", "{}"), R"({"dismissable":true,"scrollProgress":false})");
    EXPECT_EQ(fields("ButtonProps", R"({"value":"v","className":"c","label":"L"})"),
              R"({"label":"L","color":"","variant":"","size":"","loading":false,"disabled":false,"pressed":false,"className":"c","value":"v"})");
    EXPECT_EQ(fields("ModalProps", "{}"),
              R"({"title":"","dismissable":true,"confirm":false,"confirmLabel":"","cancelLabel":"","color":""})");
    EXPECT_EQ(fields("MeterProps", "{}"), R"({"value":0.0,"min":0.0,"max":0.0,"color":"","size":""})");
    EXPECT_EQ(fields("ChartProps", R"({"collection":"c"})"),
              R"({"collection":"c","kind":"","xField":"","stacked":false,"sparkline":false,"xFormat":""})");
    EXPECT_EQ(fields("SegmentedControlProps", "{}"), R"({"name":"","options":[]})");
    EXPECT_EQ(fields("AlertProps", "{}"), R"({"color":"","dismissable":false})");
}

TEST(Props, Fits) {
    struct Case {
        std::string record, props, want;
    } cases[] = {
        {"PageProps", R"({"dismissable":"false"})", R"({"dismissable":true,"scrollProgress":false})"},
        {"PageProps", R"({"dismissable":0,"onEnter":null})", R"({"dismissable":false,"scrollProgress":false,"onEnter":null})"},
        {"GridProps", R"({"cols":"3"})", R"({"cols":0.0})"},
        {"GridProps", R"({"cols":3})", R"({"cols":3.0})"},
        {"GridProps", R"({"cols":3.0})", R"({"cols":3.0})"},
        {"GridProps", R"({"cols":true})", R"({"cols":1.0})"},
        {"HStackProps", R"({"gap":null})", R"({})"},
        {"VStackProps", R"({"gap":2,"align":1})", R"({"gap":2.0})"},
        {"AccordionProps", R"({"defaultOpen":["a",1]})", R"({"id":"","openMultiple":false})"},
        {"AccordionProps", R"({"defaultOpen":[]})", R"({"id":"","openMultiple":false,"defaultOpen":[]})"},
        {"SectionProps", R"({"title":42})", R"({})"},
        {"SectionProps", R"({"Title":"x"})", R"({})"},
        {"DataListProps", R"({"paginate":true,"query":[1]})", R"({"collection":"","paginate":true})"},
        {"TableProps", R"({"paginate":{"size":5},"query":{}})", R"({"collection":"","query":{},"paginate":{"size":5}})"},
        {"MapProps", R"({"height":"240"})", R"({"collection":"","latField":"","lngField":"","polyline":false})"},
        {"ChartProps", R"({"series":[{}],"height":240})",
         R"({"collection":"","kind":"","xField":"","stacked":false,"height":240.0,"sparkline":false,"xFormat":""})"},
        {"HeadingProps", R"({"level":"2","content":5})", R"({"content":"","level":0.0,"color":""})"},
        {"TextProps", R"({"runs":[{"t":"a"},"b"],"content":1})", R"({"muted":false,"color":"","size":""})"},
        {"ProgressProps", R"({"bands":[1]})", R"({"value":0.0,"max":0.0,"indeterminate":false,"color":"","size":""})"},
        {"TagProps", R"({"onRemove":[{"action":"a"}]})",
         R"({"label":"","color":"","size":"","removable":false,"onRemove":[{"action":"a"}]})"},
        {"CheckboxProps", R"({"checked":1})", R"({"name":"","checked":true,"disabled":false})"},
        {"SwitchProps", R"({"checked":2,"disabled":"true"})", R"({"name":"","checked":false,"disabled":false})"},
        {"NumberFieldProps", R"({"step":"0.5"})", R"({"name":"","step":0.0,"required":false})"},
        {"NumberFieldProps", R"({"step":0.5})", R"({"name":"","step":0.5,"required":false})"},
        {"SegmentedControlProps", R"({"options":["a"]})", R"({"name":"","options":[]})"},
        {"DatePickerProps", R"({"min":1})", R"({"name":"","required":false,"mode":""})"},
        {"ButtonProps", R"({"value":3,"onClick":[{"action":"a"},{"action":"b"}]})",
         R"({"color":"","variant":"","size":"","onClick":[{"action":"a"},{"action":"b"}],"loading":false,"disabled":false,"pressed":false})"},
        {"DrawerProps", R"({"dismissable":false})", R"({"id":"","side":"","dismissable":false})"},
        {"DrawerProps", R"({"dismissable":"false"})", R"({"id":"","side":"","dismissable":true})"},
        {"TooltipProps", R"({"delay":"300"})", R"({"content":""})"},
        {"TooltipProps", R"({"delay":300})", R"({"content":"","delay":300.0})"},
        {"MenuItemProps", R"({"separator":1.0,"onClick":null})",
         R"({"onClick":null,"disabled":false,"danger":false,"separator":true})"},
        {"ForProps", R"({"each":[1,2]})", R"({})"},
        {"TrayProps", R"({"onClick":{"action":"x"}})", R"({"id":""})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fields(c.record, c.props), c.want) << c.record << " " << c.props;
}

TEST(Props, TypedAccess) {
    auto grid = GridProps::decode(obj(R"({"cols":9007199254740993,"className":"p-2"})"));
    EXPECT_EQ(grid.cols, 9007199254740992.0);
    EXPECT_EQ(grid.className, "p-2");
    auto page = PageProps::decode({});
    EXPECT_TRUE(page.dismissable);
    EXPECT_FALSE(page.onEnter);
}

} // namespace
