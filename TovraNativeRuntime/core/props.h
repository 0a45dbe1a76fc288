// The props records: one plain value per component type, `<type>Props`, decoded from a
// node's resolved props. A field reads the key of its own name; a value that does not fit the
// field's kind gives the default. Flags also take the numbers 0 and 1, numbers also take the
// booleans, text is never read as a number or a flag.
//
// The records are generated from the tables below: one line per record, fields in order.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native::props {

// Field kinds.
struct Text;       // std::string, default ""
struct OptText;    // std::optional<std::string>
struct Number;     // double, default 0
struct OptNumber;  // std::optional<double>
struct Flag;       // bool, default false
struct FlagOn;     // bool, default true
struct Raw;        // std::optional<Value>: any JSON, a present null included
struct OptObject;  // std::optional<Object>
struct OptTexts;   // std::optional<std::vector<std::string>>: every element a string
struct OptObjects; // std::optional<std::vector<Object>>: every element an object
struct Objects;    // std::vector<Object>, default empty

template <class Kind> struct Field;
#define TOVRA_PROPS_FIELD(K, T, INIT)                                                                                  \
    template <> struct Field<K> {                                                                                      \
        using Type = T;                                                                                                \
        static Type initial() { return INIT; }                                                                          \
        static void read(const Value *v, Type &out);                                                                   \
        static void write(Object &o, std::string_view name, const Type &v);                                            \
    };
TOVRA_PROPS_FIELD(Text, std::string, std::string())
TOVRA_PROPS_FIELD(OptText, std::optional<std::string>, std::nullopt)
TOVRA_PROPS_FIELD(Number, double, 0.0)
TOVRA_PROPS_FIELD(OptNumber, std::optional<double>, std::nullopt)
TOVRA_PROPS_FIELD(Flag, bool, false)
TOVRA_PROPS_FIELD(FlagOn, bool, true)
TOVRA_PROPS_FIELD(Raw, std::optional<Value>, std::nullopt)
TOVRA_PROPS_FIELD(OptObject, std::optional<Object>, std::nullopt)
TOVRA_PROPS_FIELD(OptTexts, std::optional<std::vector<std::string>>, std::nullopt)
TOVRA_PROPS_FIELD(OptObjects, std::optional<std::vector<Object>>, std::nullopt)
TOVRA_PROPS_FIELD(Objects, std::vector<Object>, {})
#undef TOVRA_PROPS_FIELD

#define TOVRA_PROPS_PAGE(F) F(title, OptText) F(className, OptText) F(path, OptText) F(presentation, OptText) \
    F(detents, OptText) F(dismissable, FlagOn) F(scrollProgress, Flag) F(onEnter, Raw) F(onLeave, Raw)

#define TOVRA_PROPS_ROUTER(F) F(initial, OptText) F(className, OptText)

#define TOVRA_PROPS_SECTION(F) F(title, OptText) F(className, OptText)

#define TOVRA_PROPS_CARD(F) F(title, OptText) F(description, OptText) F(className, OptText)

#define TOVRA_PROPS_HSTACK(F) F(gap, OptNumber) F(align, OptText) F(justify, OptText) F(className, OptText)

#define TOVRA_PROPS_VSTACK(F) F(gap, OptNumber) F(align, OptText) F(justify, OptText) F(className, OptText)

#define TOVRA_PROPS_GRID(F) F(cols, Number) F(gap, OptNumber) F(className, OptText)

#define TOVRA_PROPS_SPACER(F) F(size, OptText) F(className, OptText)

#define TOVRA_PROPS_DIVIDER(F) F(className, OptText)

#define TOVRA_PROPS_TABS(F) F(defaultValue, Text) F(position, Text) F(id, Text) F(className, OptText)

#define TOVRA_PROPS_TAB(F) F(value, Text) F(label, Text) F(icon, OptText) F(badge, OptText) F(className, OptText)

#define TOVRA_PROPS_MODAL(F) F(title, Text) F(description, OptText) F(dismissable, FlagOn) F(confirm, Flag) \
    F(confirmLabel, Text) F(cancelLabel, Text) F(color, Text) F(onConfirm, Raw) F(onCancel, Raw) \
    F(className, OptText)

#define TOVRA_PROPS_DRAWER(F) F(id, Text) F(title, OptText) F(description, OptText) F(side, Text) \
    F(dismissable, FlagOn) F(className, OptText)

#define TOVRA_PROPS_MENU(F) F(id, Text) F(placement, OptText) F(size, Text) F(on, OptText) F(className, OptText)

#define TOVRA_PROPS_MENUITEM(F) F(label, OptText) F(icon, OptText) F(onClick, Raw) F(disabled, Flag) \
    F(danger, Flag) F(separator, Flag) F(value, OptText) F(className, OptText)

#define TOVRA_PROPS_TOOLTIP(F) F(content, Text) F(placement, OptText) F(delay, OptNumber) F(className, OptText)

#define TOVRA_PROPS_POPOVER(F) F(id, Text) F(placement, OptText) F(className, OptText)

#define TOVRA_PROPS_HEADING(F) F(content, Text) F(level, Number) F(color, Text) F(className, OptText)

#define TOVRA_PROPS_TEXT(F) F(content, OptText) F(runs, OptObjects) F(muted, Flag) F(color, Text) F(size, Text) \
    F(className, OptText)

#define TOVRA_PROPS_MARKDOWN(F) F(source, Text) F(className, OptText)

#define TOVRA_PROPS_CODEBLOCK(F) F(code, Text) F(lang, OptText) F(className, OptText)

#define TOVRA_PROPS_EMPTYSTATE(F) F(title, OptText) F(description, OptText) F(icon, OptText) F(className, OptText)

#define TOVRA_PROPS_IMAGE(F) F(src, Text) F(alt, OptText) F(width, OptNumber) F(height, OptNumber) F(fit, Text) \
    F(className, OptText)

#define TOVRA_PROPS_BADGE(F) F(content, Text) F(color, Text) F(size, Text) F(dot, Flag) F(icon, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_TAG(F) F(label, Text) F(color, Text) F(size, Text) F(removable, Flag) F(icon, OptText) \
    F(onRemove, Raw) F(className, OptText)

#define TOVRA_PROPS_ALERT(F) F(title, OptText) F(description, OptText) F(color, Text) F(icon, OptText) \
    F(dismissable, Flag) F(onDismiss, Raw) F(className, OptText)

#define TOVRA_PROPS_PROGRESS(F) F(value, Number) F(max, Number) F(indeterminate, Flag) F(label, OptText) \
    F(color, Text) F(bands, OptObject) F(size, Text) F(width, OptNumber) F(height, OptNumber) \
    F(className, OptText)

#define TOVRA_PROPS_AVATAR(F) F(src, OptText) F(name, OptText) F(alt, OptText) F(shape, Text) F(size, Text) \
    F(color, Text) F(className, OptText)

#define TOVRA_PROPS_SKELETON(F) F(shape, Text) F(size, Text) F(width, OptNumber) F(height, OptNumber) \
    F(lines, Number) F(className, OptText)

#define TOVRA_PROPS_METER(F) F(value, Number) F(min, Number) F(max, Number) F(label, OptText) F(color, Text) \
    F(bands, OptObject) F(size, Text) F(width, OptNumber) F(height, OptNumber) F(className, OptText)

#define TOVRA_PROPS_BUTTON(F) F(label, OptText) F(color, Text) F(variant, Text) F(size, Text) F(onClick, Raw) \
    F(icon, OptText) F(leftIcon, OptText) F(rightIcon, OptText) F(loading, Flag) F(disabled, Flag) \
    F(pressed, Flag) F(className, OptText) F(value, OptText)

#define TOVRA_PROPS_LINK(F) F(label, Text) F(href, OptText) F(onClick, Raw) F(icon, OptText) F(className, OptText)

#define TOVRA_PROPS_PAGINATION(F) F(collection, OptText) F(pageSize, OptNumber) F(size, Text) F(className, OptText)

#define TOVRA_PROPS_BREADCRUMB(F) F(separator, OptText) F(size, Text) F(className, OptText)

#define TOVRA_PROPS_BREADCRUMBITEM(F) F(label, Text) F(href, OptText) F(onClick, Raw) F(icon, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_INPUT(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(type, Text) \
    F(required, Flag) F(error, OptText) F(prefix, OptText) F(suffix, OptText) F(size, OptText) F(bind, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_TEXTAREA(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(rows, OptNumber) \
    F(maxRows, OptNumber) F(autoResize, Flag) F(required, Flag) F(error, OptText) F(size, OptText) \
    F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_SELECT(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(required, Flag) \
    F(error, OptText) F(multi, Flag) F(size, Text) F(collection, OptText) F(optionValue, Text) \
    F(optionLabel, Text) F(optionQuery, OptObject) F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_COMBOBOX(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(required, Flag) \
    F(error, OptText) F(multi, Flag) F(size, Text) F(collection, OptText) F(optionValue, Text) \
    F(optionLabel, Text) F(optionQuery, OptObject) F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_NUMBERFIELD(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(min, OptNumber) \
    F(max, OptNumber) F(step, Number) F(required, Flag) F(error, OptText) F(size, OptText) F(bind, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_OPTION(F) F(value, Text) F(label, Text) F(className, OptText)

#define TOVRA_PROPS_SWITCH(F) F(name, Text) F(label, OptText) F(checked, Flag) F(disabled, Flag) F(bind, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_CHECKBOX(F) F(name, Text) F(label, OptText) F(checked, Flag) F(disabled, Flag) \
    F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_DATEPICKER(F) F(name, Text) F(label, OptText) F(placeholder, OptText) F(min, OptText) \
    F(max, OptText) F(required, Flag) F(error, OptText) F(size, OptText) F(mode, Text) F(bind, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_RADIOGROUP(F) F(name, Text) F(label, OptText) F(orientation, Text) F(bind, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_RADIO(F) F(value, Text) F(label, Text) F(className, OptText)

#define TOVRA_PROPS_SLIDER(F) F(name, Text) F(label, OptText) F(min, Number) F(max, Number) F(step, Number) \
    F(showValue, Flag) F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_SEGMENTEDCONTROL(F) F(name, Text) F(label, OptText) F(options, Objects) F(size, OptText) \
    F(bind, OptText) F(className, OptText)

#define TOVRA_PROPS_DATALIST(F) F(collection, Text) F(query, OptObject) F(empty, OptObject) F(paginate, Raw) \
    F(className, OptText)

#define TOVRA_PROPS_FOR(F) F(each, OptObject) F(collection, OptText) F(query, OptObject) F(className, OptText)

#define TOVRA_PROPS_DATASCOPE(F) F(alias, Text) F(collection, Text) F(query, OptObject) F(latest, Flag) \
    F(className, OptText)

#define TOVRA_PROPS_CHART(F) F(collection, Text) F(query, OptObject) F(kind, Text) F(xField, Text) \
    F(yField, OptText) F(series, OptObject) F(stacked, Flag) F(yUnit, OptText) F(height, OptNumber) \
    F(sparkline, Flag) F(color, OptText) F(yMin, OptNumber) F(yMax, OptNumber) F(baseline, OptNumber) \
    F(threshold, OptNumber) F(thresholdColor, OptText) F(xFormat, Text) F(className, OptText)

#define TOVRA_PROPS_TRAY(F) F(id, Text) F(onClick, OptText) F(className, OptText)

#define TOVRA_PROPS_ICON(F) F(symbol, Text) F(color, OptText) F(size, Text) F(className, OptText)

#define TOVRA_PROPS_SPARKLINE(F) F(collection, Text) F(field, Text) F(query, OptObject) F(limit, OptNumber) \
    F(color, OptText) F(className, OptText)

#define TOVRA_PROPS_TRAYLABEL(F) F(className, OptText)

#define TOVRA_PROPS_TRAYPOPOVER(F) F(className, OptText)

#define TOVRA_PROPS_TRAYMENU(F) F(className, OptText)

#define TOVRA_PROPS_TRAYMENUITEM(F) F(label, Text) F(onSelect, OptText) F(quit, Flag) F(open, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_MAP(F) F(collection, Text) F(query, OptObject) F(latField, Text) F(lngField, Text) \
    F(labelField, OptText) F(polyline, Flag) F(height, OptNumber) F(className, OptText)

#define TOVRA_PROPS_DATAFORM(F) F(collection, Text) F(id, OptText) F(className, OptText)

#define TOVRA_PROPS_TABLE(F) F(collection, Text) F(query, OptObject) F(empty, OptObject) F(paginate, Raw) \
    F(className, OptText)

#define TOVRA_PROPS_COLUMN(F) F(key, Text) F(label, Text) F(align, Text) F(width, OptNumber) F(sticky, Flag) \
    F(className, OptText)

#define TOVRA_PROPS_ACCORDION(F) F(id, Text) F(openMultiple, Flag) F(defaultOpen, OptTexts) F(className, OptText)

#define TOVRA_PROPS_ACCORDIONITEM(F) F(header, Text) F(value, OptText) F(disabled, Flag) F(icon, OptText) \
    F(className, OptText)

#define TOVRA_PROPS_SHOW(F) F(when, Flag) F(unless, Flag) F(className, OptText)

#define TOVRA_PROPS_MEMBER(name, K) Field<K>::Type name = Field<K>::initial();
#define TOVRA_PROPS_READ(name, K) Field<K>::read(props.find(#name), r.name);
#define TOVRA_PROPS_WRITE(name, K) Field<K>::write(o, #name, name);
#define TOVRA_PROPS_RECORD(R, FIELDS)                                                                                  \
    struct R {                                                                                                         \
        FIELDS(TOVRA_PROPS_MEMBER)                                                                                     \
        static R decode(const Object &props) {                                                                         \
            R r;                                                                                                       \
            FIELDS(TOVRA_PROPS_READ)                                                                                   \
            return r;                                                                                                  \
        }                                                                                                              \
        /* The fields in order, absent ones left out. */                                                               \
        Object toJSON() const {                                                                                        \
            Object o;                                                                                                  \
            FIELDS(TOVRA_PROPS_WRITE)                                                                                  \
            return o;                                                                                                  \
        }                                                                                                              \
    };
TOVRA_PROPS_RECORD(PageProps, TOVRA_PROPS_PAGE)
TOVRA_PROPS_RECORD(RouterProps, TOVRA_PROPS_ROUTER)
TOVRA_PROPS_RECORD(SectionProps, TOVRA_PROPS_SECTION)
TOVRA_PROPS_RECORD(CardProps, TOVRA_PROPS_CARD)
TOVRA_PROPS_RECORD(HStackProps, TOVRA_PROPS_HSTACK)
TOVRA_PROPS_RECORD(VStackProps, TOVRA_PROPS_VSTACK)
TOVRA_PROPS_RECORD(GridProps, TOVRA_PROPS_GRID)
TOVRA_PROPS_RECORD(SpacerProps, TOVRA_PROPS_SPACER)
TOVRA_PROPS_RECORD(DividerProps, TOVRA_PROPS_DIVIDER)
TOVRA_PROPS_RECORD(TabsProps, TOVRA_PROPS_TABS)
TOVRA_PROPS_RECORD(TabProps, TOVRA_PROPS_TAB)
TOVRA_PROPS_RECORD(ModalProps, TOVRA_PROPS_MODAL)
TOVRA_PROPS_RECORD(DrawerProps, TOVRA_PROPS_DRAWER)
TOVRA_PROPS_RECORD(MenuProps, TOVRA_PROPS_MENU)
TOVRA_PROPS_RECORD(MenuItemProps, TOVRA_PROPS_MENUITEM)
TOVRA_PROPS_RECORD(TooltipProps, TOVRA_PROPS_TOOLTIP)
TOVRA_PROPS_RECORD(PopoverProps, TOVRA_PROPS_POPOVER)
TOVRA_PROPS_RECORD(HeadingProps, TOVRA_PROPS_HEADING)
TOVRA_PROPS_RECORD(TextProps, TOVRA_PROPS_TEXT)
TOVRA_PROPS_RECORD(MarkdownProps, TOVRA_PROPS_MARKDOWN)
TOVRA_PROPS_RECORD(CodeBlockProps, TOVRA_PROPS_CODEBLOCK)
TOVRA_PROPS_RECORD(EmptyStateProps, TOVRA_PROPS_EMPTYSTATE)
TOVRA_PROPS_RECORD(ImageProps, TOVRA_PROPS_IMAGE)
TOVRA_PROPS_RECORD(BadgeProps, TOVRA_PROPS_BADGE)
TOVRA_PROPS_RECORD(TagProps, TOVRA_PROPS_TAG)
TOVRA_PROPS_RECORD(AlertProps, TOVRA_PROPS_ALERT)
TOVRA_PROPS_RECORD(ProgressProps, TOVRA_PROPS_PROGRESS)
TOVRA_PROPS_RECORD(AvatarProps, TOVRA_PROPS_AVATAR)
TOVRA_PROPS_RECORD(SkeletonProps, TOVRA_PROPS_SKELETON)
TOVRA_PROPS_RECORD(MeterProps, TOVRA_PROPS_METER)
TOVRA_PROPS_RECORD(ButtonProps, TOVRA_PROPS_BUTTON)
TOVRA_PROPS_RECORD(LinkProps, TOVRA_PROPS_LINK)
TOVRA_PROPS_RECORD(PaginationProps, TOVRA_PROPS_PAGINATION)
TOVRA_PROPS_RECORD(BreadcrumbProps, TOVRA_PROPS_BREADCRUMB)
TOVRA_PROPS_RECORD(BreadcrumbItemProps, TOVRA_PROPS_BREADCRUMBITEM)
TOVRA_PROPS_RECORD(InputProps, TOVRA_PROPS_INPUT)
TOVRA_PROPS_RECORD(TextareaProps, TOVRA_PROPS_TEXTAREA)
TOVRA_PROPS_RECORD(SelectProps, TOVRA_PROPS_SELECT)
TOVRA_PROPS_RECORD(ComboboxProps, TOVRA_PROPS_COMBOBOX)
TOVRA_PROPS_RECORD(NumberFieldProps, TOVRA_PROPS_NUMBERFIELD)
TOVRA_PROPS_RECORD(OptionProps, TOVRA_PROPS_OPTION)
TOVRA_PROPS_RECORD(SwitchProps, TOVRA_PROPS_SWITCH)
TOVRA_PROPS_RECORD(CheckboxProps, TOVRA_PROPS_CHECKBOX)
TOVRA_PROPS_RECORD(DatePickerProps, TOVRA_PROPS_DATEPICKER)
TOVRA_PROPS_RECORD(RadioGroupProps, TOVRA_PROPS_RADIOGROUP)
TOVRA_PROPS_RECORD(RadioProps, TOVRA_PROPS_RADIO)
TOVRA_PROPS_RECORD(SliderProps, TOVRA_PROPS_SLIDER)
TOVRA_PROPS_RECORD(SegmentedControlProps, TOVRA_PROPS_SEGMENTEDCONTROL)
TOVRA_PROPS_RECORD(DataListProps, TOVRA_PROPS_DATALIST)
TOVRA_PROPS_RECORD(ForProps, TOVRA_PROPS_FOR)
TOVRA_PROPS_RECORD(DataScopeProps, TOVRA_PROPS_DATASCOPE)
TOVRA_PROPS_RECORD(ChartProps, TOVRA_PROPS_CHART)
TOVRA_PROPS_RECORD(TrayProps, TOVRA_PROPS_TRAY)
TOVRA_PROPS_RECORD(IconProps, TOVRA_PROPS_ICON)
TOVRA_PROPS_RECORD(SparklineProps, TOVRA_PROPS_SPARKLINE)
TOVRA_PROPS_RECORD(TrayLabelProps, TOVRA_PROPS_TRAYLABEL)
TOVRA_PROPS_RECORD(TrayPopoverProps, TOVRA_PROPS_TRAYPOPOVER)
TOVRA_PROPS_RECORD(TrayMenuProps, TOVRA_PROPS_TRAYMENU)
TOVRA_PROPS_RECORD(TrayMenuItemProps, TOVRA_PROPS_TRAYMENUITEM)
TOVRA_PROPS_RECORD(MapProps, TOVRA_PROPS_MAP)
TOVRA_PROPS_RECORD(DataFormProps, TOVRA_PROPS_DATAFORM)
TOVRA_PROPS_RECORD(TableProps, TOVRA_PROPS_TABLE)
TOVRA_PROPS_RECORD(ColumnProps, TOVRA_PROPS_COLUMN)
TOVRA_PROPS_RECORD(AccordionProps, TOVRA_PROPS_ACCORDION)
TOVRA_PROPS_RECORD(AccordionItemProps, TOVRA_PROPS_ACCORDIONITEM)
TOVRA_PROPS_RECORD(ShowProps, TOVRA_PROPS_SHOW)
#undef TOVRA_PROPS_RECORD
#undef TOVRA_PROPS_WRITE
#undef TOVRA_PROPS_READ
#undef TOVRA_PROPS_MEMBER

#define TOVRA_PROPS_RECORDS(F) F(PageProps) F(RouterProps) F(SectionProps) F(CardProps) F(HStackProps) \
    F(VStackProps) F(GridProps) F(SpacerProps) F(DividerProps) F(TabsProps) F(TabProps) F(ModalProps) \
    F(DrawerProps) F(MenuProps) F(MenuItemProps) F(TooltipProps) F(PopoverProps) F(HeadingProps) F(TextProps) \
    F(MarkdownProps) F(CodeBlockProps) F(EmptyStateProps) F(ImageProps) F(BadgeProps) F(TagProps) F(AlertProps) \
    F(ProgressProps) F(AvatarProps) F(SkeletonProps) F(MeterProps) F(ButtonProps) F(LinkProps) F(PaginationProps) \
    F(BreadcrumbProps) F(BreadcrumbItemProps) F(InputProps) F(TextareaProps) F(SelectProps) F(ComboboxProps) \
    F(NumberFieldProps) F(OptionProps) F(SwitchProps) F(CheckboxProps) F(DatePickerProps) F(RadioGroupProps) \
    F(RadioProps) F(SliderProps) F(SegmentedControlProps) F(DataListProps) F(ForProps) F(DataScopeProps) \
    F(ChartProps) F(TrayProps) F(IconProps) F(SparklineProps) F(TrayLabelProps) F(TrayPopoverProps) \
    F(TrayMenuProps) F(TrayMenuItemProps) F(MapProps) F(DataFormProps) F(TableProps) F(ColumnProps) \
    F(AccordionProps) F(AccordionItemProps) F(ShowProps)

// Decodes props as the record named (such as "PageProps") and gives its fields in order;
// nullopt for a name that is no record.
std::optional<Object> decodeRecordJSON(std::string_view record, const Object &props);

} // namespace tovra::native::props
