// The vocabulary of the UI description language as enumerations with text raw values, the
// same texts in the same order as the core's own lists: component types, render targets,
// scope names, expression operators (without "bind_route_param"), host verbs and prop kinds.
// A raw value matches byte for byte; the ordinal is the position in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovra::native {

#define TOVRA_NODE_TYPES(F) \
    F(page, "Page") F(router, "Router") F(section, "Section") F(card, "Card") F(hStack, "HStack") \
    F(vStack, "VStack") F(grid, "Grid") F(spacer, "Spacer") F(divider, "Divider") F(tabs, "Tabs") F(tab, "Tab") \
    F(modal, "Modal") F(drawer, "Drawer") F(menu, "Menu") F(menuItem, "MenuItem") F(tooltip, "Tooltip") \
    F(popover, "Popover") F(heading, "Heading") F(text, "Text") F(markdown, "Markdown") \
    F(codeBlock, "CodeBlock") F(emptyState, "EmptyState") F(image, "Image") F(badge, "Badge") F(tag, "Tag") \
    F(alert, "Alert") F(progress, "Progress") F(avatar, "Avatar") F(skeleton, "Skeleton") F(meter, "Meter") \
    F(button, "Button") F(link, "Link") F(pagination, "Pagination") F(breadcrumb, "Breadcrumb") \
    F(breadcrumbItem, "BreadcrumbItem") F(input, "Input") F(textarea, "Textarea") F(select, "Select") \
    F(combobox, "Combobox") F(numberField, "NumberField") F(option, "Option") F(switch_, "Switch") \
    F(checkbox, "Checkbox") F(datePicker, "DatePicker") F(radioGroup, "RadioGroup") F(radio, "Radio") \
    F(slider, "Slider") F(segmentedControl, "SegmentedControl") F(dataList, "DataList") F(for_, "For") \
    F(dataScope, "DataScope") F(chart, "Chart") F(tray, "Tray") F(icon, "Icon") F(sparkline, "Sparkline") \
    F(trayLabel, "TrayLabel") F(trayPopover, "TrayPopover") F(trayMenu, "TrayMenu") \
    F(trayMenuItem, "TrayMenuItem") F(map, "Map") F(dataForm, "DataForm") F(table, "Table") F(column, "Column") \
    F(accordion, "Accordion") F(accordionItem, "AccordionItem") F(show, "Show")
#define TOVRA_RENDER_TARGETS(F) \
    F(web, "web") F(apple, "apple") F(android, "android") F(windows, "windows")
#define TOVRA_SCOPE_NAMES(F) \
    F(form, "form") F(item, "item") F(settings, "settings") F(state, "state") F(t, "t") F(data, "data")
#define TOVRA_DIRECTIVE_OPS(F) \
    F(state, "state") F(bindState, "bind_state") F(bindItem, "bind_item") F(data, "data") F(now, "now") \
    F(countdown, "countdown") F(template_, "template") F(i18n, "i18n") F(cond, "cond") F(if_, "if") \
    F(expr, "expr") F(each, "each") F(math, "math") F(switch_, "switch") F(sum, "sum") F(avg, "avg") \
    F(min, "min") F(max, "max") F(upper, "upper") F(lower, "lower") F(trim, "trim") F(slice, "slice") \
    F(replace, "replace") F(split, "split") F(dateAdd, "dateAdd") F(dateDiff, "dateDiff") F(startOf, "startOf") \
    F(coalesce, "coalesce") F(eq, "eq") F(ne, "ne") F(gt, "gt") F(lt, "lt") F(ge, "ge") F(le, "le") \
    F(concat, "concat") F(merge, "merge") F(not_, "not") F(and_, "and") F(or_, "or") F(count, "count") \
    F(pluralize, "pluralize") F(join, "join") F(format, "format")
#define TOVRA_HOST_VERBS(F) \
    F(notificationPost, "host.notification.post") F(notificationCancel, "host.notification.cancel") \
    F(notificationList, "host.notification.list") F(notificationStatus, "host.notification.status") \
    F(notificationRequestPermission, "host.notification.request_permission") \
    F(menubarSetTitle, "host.menubar.set_title") F(trayUpsert, "host.tray.upsert") \
    F(trayRemove, "host.tray.remove") F(navigatorOpen, "host.navigator.open") F(secretsSet, "host.secrets.set") \
    F(secretsGet, "host.secrets.get") F(secretsDelete, "host.secrets.delete") \
    F(secretsList, "host.secrets.list") F(installConfirm, "host.install.confirm") \
    F(windowOpen, "host.window.open") F(windowClose, "host.window.close") F(windowReload, "host.window.reload") \
    F(windowScreenshot, "host.window.screenshot") F(windowEval, "host.window.eval") \
    F(windowTap, "host.window.tap") F(windowFill, "host.window.fill") F(windowScroll, "host.window.scroll") \
    F(windowOpenRemote, "host.window.open_remote") F(daemonSpawn, "host.daemon.spawn") \
    F(daemonStop, "host.daemon.stop") F(schedulerRearm, "host.scheduler.rearm")
#define TOVRA_PROP_KINDS(F) \
    F(text, "text") F(bool_, "bool") F(number, "number") F(object, "object") F(handler, "handler") \
    F(color, "color") F(size, "size") F(array_text, "array_text") F(union_bool_obj, "union_bool_obj") \
    F(array_object, "array_object")

#define TOVRA_ENUM_CASE(c, raw) c,
enum class NodeType : uint8_t { TOVRA_NODE_TYPES(TOVRA_ENUM_CASE) };
enum class RenderTarget : uint8_t { TOVRA_RENDER_TARGETS(TOVRA_ENUM_CASE) };
enum class ScopeName : uint8_t { TOVRA_SCOPE_NAMES(TOVRA_ENUM_CASE) };
enum class DirectiveOp : uint8_t { TOVRA_DIRECTIVE_OPS(TOVRA_ENUM_CASE) };
enum class HostVerb : uint8_t { TOVRA_HOST_VERBS(TOVRA_ENUM_CASE) };
enum class PropKind : uint8_t { TOVRA_PROP_KINDS(TOVRA_ENUM_CASE) };
#undef TOVRA_ENUM_CASE

// The raw values of an enumeration in ordinal order (for all but PropKind also the list of
// its cases: case i is E(i)).
template <class E> std::span<const std::string_view> rawValues();

template <class E> std::string_view rawValue(E e) { return rawValues<E>()[size_t(e)]; }

template <class E> std::optional<E> fromRaw(std::string_view text) {
    auto all = rawValues<E>();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == text)
            return E(i);
    return std::nullopt;
}

} // namespace tovra::native
