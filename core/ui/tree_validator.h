// The UI tree validator: one depth-first walk over a package's `ui` value that accepts the
// tree or stops at the first broken rule (node types and children policies, slots, form and
// item scopes, ids of state-bound components, collection references, node limits, and each
// node's props and handlers against the component catalogue).
//
// A pure function of its inputs: it keeps nothing between calls, touches the context only
// to read it (and to fill the failure record), and may run on several threads at once.
#pragma once

#include "core/base/arena.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/vocabulary/limits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

namespace tovra::ui::validator {

// The 66 node types; the value is also the type's row in the component catalogue.
enum class NodeType : uint8_t {
    Page, Router, Section, Card, HStack, VStack, Grid, Spacer, Divider, Tabs, Tab, Modal, Drawer, Menu, MenuItem,
    Tooltip, Popover, Heading, Text, Markdown, CodeBlock, EmptyState, Image, Badge, Tag, Alert, Progress, Avatar,
    Skeleton, Meter, Button, Link, Pagination, Breadcrumb, BreadcrumbItem, Input, Textarea, Select, Combobox,
    NumberField, Option, Switch, Checkbox, DatePicker, RadioGroup, Radio, Slider, SegmentedControl, DataList, For,
    DataScope, Chart, Tray, Icon, Sparkline, TrayLabel, TrayPopover, TrayMenu, TrayMenuItem, Map, DataForm, Table,
    Column, Accordion, AccordionItem, Show,
};
inline constexpr size_t kNodeTypeCount = 66;

std::string_view nodeTypeName(NodeType t);
// A type name, byte for byte; none for any other text.
std::optional<NodeType> parseNodeType(std::string_view name);
// The type of a value that is an object whose `type` is a known type name.
std::optional<NodeType> expectNodeType(const json::Value &v);

using NameSet = std::unordered_set<std::string_view>;

// Where and why the tree broke a rule. The texts live in the context's arena. line and col
// are those of the last `_loc` read before the failure (0 when none was).
struct FailureRecord {
    std::string_view path;
    std::string_view message;
    std::string_view kind;
    int32_t line = 0;
    int32_t col = 0;
    // The did-you-mean value of an enumeration failure (also in the message); "" for none.
    std::string_view suggestion;
};

struct Context {
    Arena &arena;
    // Member names of manifest.collections; null: collection references are not checked.
    const NameSet *collections = nullptr;
    // The `plugin` texts of manifest.requires; null: no plugin action is allowed.
    const NameSet *pluginNamespaces = nullptr;
    const vocabulary::Limits &limits = vocabulary::kDefaultLimits;
    // "web", "native", "auto" or "" (a plugin manifest). Only "web" restricts components.
    std::string_view renderer;
    FailureRecord *failure = nullptr;
};

// Errors: ValidationUi after a rule failure (the record, when given, filled);
// ResourceTooDeep past the nesting limit and ResourceTooLarge past the node count (no
// record written); OutOfMemory.
Status validate(const Context &ctx, const json::Value &ui);

} // namespace tovra::ui::validator

namespace tovra::ui::text_suggest {

// The first candidate at the smallest byte-wise edit distance below 3 from text, skipping
// candidates whose length differs by 3 or more; empty when none qualifies.
std::string_view closest(std::string_view text, std::span<const std::string_view> candidates);

} // namespace tovra::ui::text_suggest
