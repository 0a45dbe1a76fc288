#include "core/vocabulary/components.h"

#include <iterator>

namespace tovra::vocabulary {

namespace {

using K = PropKind;

constexpr PropRow kPage[] = {
    {"dismissable", false, K::Bool}, {"scrollProgress", false, K::Bool}, {"onEnter", false, K::Handler},
    {"onLeave", false, K::Handler},  {"title", false, K::Text},          {"className", false, K::Text},
    {"path", false, K::Text},        {"presentation", false, K::Text},   {"detents", false, K::Text}};
constexpr PropRow kRouter[] = {{"initial", false, K::Text}};
constexpr PropRow kSection[] = {{"title", false, K::Text}};
constexpr PropRow kCard[] = {{"title", false, K::Text}, {"description", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kHStack[] = {
    {"gap", false, K::Number}, {"align", false, K::Text}, {"justify", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kVStack[] = {
    {"gap", false, K::Number}, {"align", false, K::Text}, {"justify", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kGrid[] = {{"cols", false, K::Number}, {"gap", false, K::Number}, {"className", false, K::Text}};
constexpr PropRow kSpacer[] = {{"size", false, K::Size}};
constexpr PropRow kTabs[] = {{"defaultValue", true, K::Text}, {"position", false, K::Text}, {"id", true, K::Text}};
constexpr PropRow kTab[] = {
    {"value", true, K::Text}, {"label", true, K::Text}, {"icon", false, K::Text}, {"badge", false, K::Text}};
constexpr PropRow kModal[] = {
    {"dismissable", false, K::Bool}, {"confirm", false, K::Bool},      {"onConfirm", false, K::Handler},
    {"onCancel", false, K::Handler}, {"color", false, K::Color},       {"title", true, K::Text},
    {"description", false, K::Text}, {"confirmLabel", false, K::Text}, {"cancelLabel", false, K::Text}};
constexpr PropRow kDrawer[] = {{"dismissable", false, K::Bool},
                               {"id", true, K::Text},
                               {"title", false, K::Text},
                               {"description", false, K::Text},
                               {"side", false, K::Text}};
constexpr PropRow kMenu[] = {
    {"size", false, K::Size}, {"id", true, K::Text}, {"placement", false, K::Text}, {"on", false, K::Text}};
constexpr PropRow kMenuItem[] = {{"disabled", false, K::Bool},  {"danger", false, K::Bool},
                                 {"separator", false, K::Bool}, {"onClick", false, K::Handler},
                                 {"label", false, K::Text},     {"icon", false, K::Text},
                                 {"value", false, K::Text}};
constexpr PropRow kTooltip[] = {{"delay", false, K::Number}, {"content", true, K::Text}, {"placement", false, K::Text}};
constexpr PropRow kPopover[] = {{"id", true, K::Text}, {"placement", false, K::Text}};
constexpr PropRow kHeading[] = {
    {"level", false, K::Number}, {"color", false, K::Color}, {"content", true, K::Text}, {"className", false, K::Text}};
constexpr PropRow kText[] = {{"muted", false, K::Bool},   {"color", false, K::Color},
                             {"size", false, K::Size},    {"runs", false, K::ArrayObject},
                             {"content", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kMarkdown[] = {{"source", true, K::Text}, {"className", false, K::Text}};
constexpr PropRow kCodeBlock[] = {{"code", true, K::Text}, {"lang", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kEmptyState[] = {
    {"title", false, K::Text}, {"description", false, K::Text}, {"icon", false, K::Text}};
constexpr PropRow kImage[] = {{"width", false, K::Number},
                              {"height", false, K::Number},
                              {"src", true, K::Text},
                              {"alt", false, K::Text},
                              {"fit", false, K::Text}};
constexpr PropRow kBadge[] = {{"dot", false, K::Bool},
                              {"color", false, K::Color},
                              {"size", false, K::Size},
                              {"content", true, K::Text},
                              {"icon", false, K::Text}};
constexpr PropRow kTag[] = {{"removable", false, K::Bool}, {"onRemove", false, K::Handler}, {"color", false, K::Color},
                            {"size", false, K::Size},      {"label", true, K::Text},        {"icon", false, K::Text}};
constexpr PropRow kAlert[] = {{"dismissable", false, K::Bool}, {"onDismiss", false, K::Handler},
                              {"color", false, K::Color},      {"title", false, K::Text},
                              {"description", false, K::Text}, {"icon", false, K::Text}};
constexpr PropRow kProgress[] = {
    {"indeterminate", false, K::Bool}, {"value", false, K::Number},  {"max", false, K::Number},
    {"width", false, K::Number},       {"height", false, K::Number}, {"bands", false, K::Object},
    {"color", false, K::Color},        {"size", false, K::Size},     {"label", false, K::Text}};
constexpr PropRow kAvatar[] = {{"color", false, K::Color}, {"size", false, K::Size}, {"src", false, K::Text},
                               {"name", false, K::Text},   {"alt", false, K::Text},  {"shape", false, K::Text}};
constexpr PropRow kSkeleton[] = {{"width", false, K::Number},
                                 {"height", false, K::Number},
                                 {"lines", false, K::Number},
                                 {"size", false, K::Size},
                                 {"shape", false, K::Text}};
constexpr PropRow kMeter[] = {{"value", false, K::Number}, {"min", false, K::Number},    {"max", false, K::Number},
                              {"width", false, K::Number}, {"height", false, K::Number}, {"bands", false, K::Object},
                              {"color", false, K::Color},  {"size", false, K::Size},     {"label", false, K::Text}};
constexpr PropRow kButton[] = {
    {"loading", false, K::Bool},    {"disabled", false, K::Bool},  {"pressed", false, K::Bool},
    {"onClick", false, K::Handler}, {"color", false, K::Color},    {"size", false, K::Size},
    {"label", false, K::Text},      {"variant", false, K::Text},   {"icon", false, K::Text},
    {"leftIcon", false, K::Text},   {"rightIcon", false, K::Text}, {"className", false, K::Text},
    {"value", false, K::Text}};
constexpr PropRow kLink[] = {
    {"onClick", false, K::Handler}, {"label", true, K::Text}, {"href", false, K::Text}, {"icon", false, K::Text}};
constexpr PropRow kPagination[] = {
    {"pageSize", false, K::Number}, {"size", false, K::Size}, {"collection", false, K::Text}};
constexpr PropRow kBreadcrumb[] = {{"size", false, K::Size}, {"separator", false, K::Text}};
constexpr PropRow kBreadcrumbItem[] = {
    {"onClick", false, K::Handler}, {"label", true, K::Text}, {"href", false, K::Text}, {"icon", false, K::Text}};
constexpr PropRow kInput[] = {{"required", false, K::Bool}, {"size", false, K::Size},        {"name", true, K::Text},
                              {"label", false, K::Text},    {"placeholder", false, K::Text}, {"type", false, K::Text},
                              {"error", false, K::Text},    {"prefix", false, K::Text},      {"suffix", false, K::Text},
                              {"bind", false, K::Text}};
constexpr PropRow kTextarea[] = {{"autoResize", false, K::Bool}, {"required", false, K::Bool},
                                 {"rows", false, K::Number},     {"maxRows", false, K::Number},
                                 {"size", false, K::Size},       {"name", true, K::Text},
                                 {"label", false, K::Text},      {"placeholder", false, K::Text},
                                 {"error", false, K::Text},      {"bind", false, K::Text}};
constexpr PropRow kSelect[] = {
    {"required", false, K::Bool},    {"multi", false, K::Bool},       {"optionQuery", false, K::Object},
    {"size", false, K::Size},        {"name", true, K::Text},         {"label", false, K::Text},
    {"placeholder", false, K::Text}, {"error", false, K::Text},       {"collection", false, K::Text},
    {"optionValue", false, K::Text}, {"optionLabel", false, K::Text}, {"bind", false, K::Text}};
constexpr PropRow kCombobox[] = {
    {"required", false, K::Bool},    {"multi", false, K::Bool},       {"optionQuery", false, K::Object},
    {"size", false, K::Size},        {"name", true, K::Text},         {"label", false, K::Text},
    {"placeholder", false, K::Text}, {"error", false, K::Text},       {"collection", false, K::Text},
    {"optionValue", false, K::Text}, {"optionLabel", false, K::Text}, {"bind", false, K::Text}};
constexpr PropRow kNumberField[] = {
    {"required", false, K::Bool}, {"min", false, K::Number}, {"max", false, K::Number}, {"step", false, K::Number},
    {"size", false, K::Size},     {"name", true, K::Text},   {"label", false, K::Text}, {"placeholder", false, K::Text},
    {"error", false, K::Text},    {"bind", false, K::Text}};
constexpr PropRow kOption[] = {{"value", true, K::Text}, {"label", true, K::Text}};
constexpr PropRow kSwitch[] = {{"checked", false, K::Bool},
                               {"disabled", false, K::Bool},
                               {"name", true, K::Text},
                               {"label", false, K::Text},
                               {"bind", false, K::Text}};
constexpr PropRow kCheckbox[] = {{"checked", false, K::Bool},
                                 {"disabled", false, K::Bool},
                                 {"name", true, K::Text},
                                 {"label", false, K::Text},
                                 {"bind", false, K::Text}};
constexpr PropRow kDatePicker[] = {
    {"required", false, K::Bool},    {"size", false, K::Size}, {"name", true, K::Text}, {"label", false, K::Text},
    {"placeholder", false, K::Text}, {"min", false, K::Text},  {"max", false, K::Text}, {"error", false, K::Text},
    {"mode", false, K::Text},        {"bind", false, K::Text}};
constexpr PropRow kRadioGroup[] = {
    {"name", true, K::Text}, {"label", false, K::Text}, {"orientation", false, K::Text}, {"bind", false, K::Text}};
constexpr PropRow kRadio[] = {{"value", true, K::Text}, {"label", true, K::Text}};
constexpr PropRow kSlider[] = {{"showValue", false, K::Bool}, {"min", false, K::Number}, {"max", false, K::Number},
                               {"step", false, K::Number},    {"name", true, K::Text},   {"label", false, K::Text},
                               {"bind", false, K::Text}};
constexpr PropRow kSegmentedControl[] = {{"size", false, K::Size},
                                         {"options", true, K::ArrayObject},
                                         {"name", true, K::Text},
                                         {"label", false, K::Text},
                                         {"bind", false, K::Text}};
constexpr PropRow kDataList[] = {{"query", false, K::Object},
                                 {"empty", false, K::Object},
                                 {"paginate", false, K::UnionBoolObj},
                                 {"collection", true, K::Text}};
constexpr PropRow kFor[] = {{"each", false, K::Object}, {"query", false, K::Object}, {"collection", false, K::Text}};
constexpr PropRow kDataScope[] = {
    {"latest", false, K::Bool}, {"query", false, K::Object}, {"alias", true, K::Text}, {"collection", true, K::Text}};
constexpr PropRow kChart[] = {
    {"stacked", false, K::Bool},        {"sparkline", false, K::Bool}, {"height", false, K::Number},
    {"yMin", false, K::Number},         {"yMax", false, K::Number},    {"baseline", false, K::Number},
    {"threshold", false, K::Number},    {"query", false, K::Object},   {"series", false, K::Object},
    {"collection", true, K::Text},      {"kind", false, K::Text},      {"xField", true, K::Text},
    {"yField", false, K::Text},         {"yUnit", false, K::Text},     {"color", false, K::Text},
    {"thresholdColor", false, K::Text}, {"xFormat", false, K::Text},   {"className", false, K::Text}};
constexpr PropRow kTray[] = {{"id", true, K::Text}, {"onClick", false, K::Text}};
constexpr PropRow kIcon[] = {
    {"color", false, K::Color}, {"size", false, K::Size}, {"symbol", true, K::Text}, {"className", false, K::Text}};
constexpr PropRow kSparkline[] = {{"limit", false, K::Number}, {"query", false, K::Object},
                                  {"color", false, K::Color},  {"collection", true, K::Text},
                                  {"field", true, K::Text},    {"className", false, K::Text}};
constexpr PropRow kTrayMenuItem[] = {
    {"quit", false, K::Bool}, {"label", true, K::Text}, {"onSelect", false, K::Text}, {"open", false, K::Text}};
constexpr PropRow kMap[] = {{"polyline", false, K::Bool},   {"height", false, K::Number}, {"query", false, K::Object},
                            {"collection", true, K::Text},  {"latField", true, K::Text},  {"lngField", true, K::Text},
                            {"labelField", false, K::Text}, {"className", false, K::Text}};
constexpr PropRow kDataForm[] = {{"collection", true, K::Text}, {"id", false, K::Text}};
constexpr PropRow kTable[] = {{"query", false, K::Object},
                              {"empty", false, K::Object},
                              {"paginate", false, K::UnionBoolObj},
                              {"collection", true, K::Text}};
constexpr PropRow kColumn[] = {{"sticky", false, K::Bool},
                               {"width", false, K::Number},
                               {"key", true, K::Text},
                               {"label", true, K::Text},
                               {"align", false, K::Text}};
constexpr PropRow kAccordion[] = {
    {"openMultiple", false, K::Bool}, {"defaultOpen", false, K::ArrayText}, {"id", true, K::Text}};
constexpr PropRow kAccordionItem[] = {
    {"disabled", false, K::Bool}, {"header", true, K::Text}, {"value", false, K::Text}, {"icon", false, K::Text}};
constexpr PropRow kShow[] = {{"when", false, K::Bool}, {"unless", false, K::Bool}};

constexpr ComponentRow kRows[] = {
    {"Page", kPage, true, true, false, false, false, IdPolicy::None},
    {"Router", kRouter, true, true, false, false, false, IdPolicy::None},
    {"Section", kSection, true, true, false, false, false, IdPolicy::None},
    {"Card", kCard, true, true, false, false, false, IdPolicy::None},
    {"HStack", kHStack, true, true, false, false, false, IdPolicy::None},
    {"VStack", kVStack, true, true, false, false, false, IdPolicy::None},
    {"Grid", kGrid, true, true, false, false, false, IdPolicy::None},
    {"Spacer", kSpacer, true, true, false, false, false, IdPolicy::None},
    {"Divider", {}, true, true, false, false, false, IdPolicy::None},
    {"Tabs", kTabs, true, true, false, false, false, IdPolicy::StateBound},
    {"Tab", kTab, true, true, false, false, false, IdPolicy::None},
    {"Modal", kModal, true, true, false, false, false, IdPolicy::None},
    {"Drawer", kDrawer, true, true, false, false, false, IdPolicy::StateBound},
    {"Menu", kMenu, true, true, false, false, false, IdPolicy::Literal},
    {"MenuItem", kMenuItem, true, true, false, false, false, IdPolicy::None},
    {"Tooltip", kTooltip, true, true, false, false, false, IdPolicy::None},
    {"Popover", kPopover, true, true, false, false, false, IdPolicy::Literal},
    {"Heading", kHeading, true, true, false, false, false, IdPolicy::None},
    {"Text", kText, true, true, false, false, false, IdPolicy::None},
    {"Markdown", kMarkdown, true, true, false, false, false, IdPolicy::None},
    {"CodeBlock", kCodeBlock, true, true, false, false, false, IdPolicy::None},
    {"EmptyState", kEmptyState, true, true, false, false, false, IdPolicy::None},
    {"Image", kImage, true, true, false, false, false, IdPolicy::None},
    {"Badge", kBadge, true, true, false, false, false, IdPolicy::None},
    {"Tag", kTag, true, true, false, false, false, IdPolicy::None},
    {"Alert", kAlert, true, true, false, false, false, IdPolicy::None},
    {"Progress", kProgress, true, true, false, false, false, IdPolicy::None},
    {"Avatar", kAvatar, true, true, false, false, false, IdPolicy::None},
    {"Skeleton", kSkeleton, true, true, false, false, false, IdPolicy::None},
    {"Meter", kMeter, true, true, false, false, false, IdPolicy::None},
    {"Button", kButton, true, true, false, false, false, IdPolicy::None},
    {"Link", kLink, true, true, false, false, false, IdPolicy::None},
    {"Pagination", kPagination, true, true, false, false, false, IdPolicy::None},
    {"Breadcrumb", kBreadcrumb, true, true, false, false, false, IdPolicy::None},
    {"BreadcrumbItem", kBreadcrumbItem, true, true, false, false, false, IdPolicy::None},
    {"Input", kInput, true, true, false, false, true, IdPolicy::None},
    {"Textarea", kTextarea, true, true, false, false, true, IdPolicy::None},
    {"Select", kSelect, true, true, false, false, true, IdPolicy::None},
    {"Combobox", kCombobox, true, true, false, false, true, IdPolicy::None},
    {"NumberField", kNumberField, true, true, false, false, true, IdPolicy::None},
    {"Option", kOption, true, true, false, false, false, IdPolicy::None},
    {"Switch", kSwitch, true, true, false, false, true, IdPolicy::None},
    {"Checkbox", kCheckbox, true, true, false, false, true, IdPolicy::None},
    {"DatePicker", kDatePicker, true, true, false, false, true, IdPolicy::None},
    {"RadioGroup", kRadioGroup, true, true, false, false, true, IdPolicy::None},
    {"Radio", kRadio, true, true, false, false, false, IdPolicy::None},
    {"Slider", kSlider, true, true, false, false, true, IdPolicy::None},
    {"SegmentedControl", kSegmentedControl, true, true, false, false, true, IdPolicy::None},
    {"DataList", kDataList, true, true, false, false, false, IdPolicy::None},
    {"For", kFor, true, true, false, false, false, IdPolicy::None},
    {"DataScope", kDataScope, true, true, false, false, false, IdPolicy::None},
    {"Chart", kChart, true, true, false, false, false, IdPolicy::None},
    {"Tray", kTray, true, true, false, false, false, IdPolicy::None},
    {"Icon", kIcon, true, true, false, false, false, IdPolicy::None},
    {"Sparkline", kSparkline, true, true, false, false, false, IdPolicy::None},
    {"TrayLabel", {}, true, true, false, false, false, IdPolicy::None},
    {"TrayPopover", {}, true, true, false, false, false, IdPolicy::None},
    {"TrayMenu", {}, true, false, false, false, false, IdPolicy::None},
    {"TrayMenuItem", kTrayMenuItem, true, false, false, false, false, IdPolicy::None},
    {"Map", kMap, true, true, false, false, false, IdPolicy::None},
    {"DataForm", kDataForm, true, true, false, false, false, IdPolicy::StateBound},
    {"Table", kTable, true, true, false, false, false, IdPolicy::None},
    {"Column", kColumn, true, true, false, false, false, IdPolicy::None},
    {"Accordion", kAccordion, true, true, false, false, false, IdPolicy::StateBound},
    {"AccordionItem", kAccordionItem, true, true, false, false, false, IdPolicy::None},
    {"Show", kShow, true, true, false, false, false, IdPolicy::None},
};

static_assert(std::size(kRows) == 66);

} // namespace

PropKind ComponentRow::kindOf(std::string_view prop) const {
    for (const PropRow &p : props)
        if (p.name == prop)
            return p.kind;
    return PropKind::Text;
}

std::span<const ComponentRow> components() { return kRows; }

const ComponentRow *findComponentRuntime(std::string_view type) {
    for (const ComponentRow &r : kRows)
        if (r.type == type)
            return &r;
    return nullptr;
}

} // namespace tovra::vocabulary
