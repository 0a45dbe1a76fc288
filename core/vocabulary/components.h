// The component catalogue: one row per node type of the UI language, 66 rows in the order
// of the node types, with each type's props (name, required flag, kind), the renderers
// that offer it, whether it is a form widget and how its id is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovra::vocabulary {

enum class PropKind : uint8_t {
    Text = 0,
    Bool = 1,
    Number = 2,
    Object = 3,
    Handler = 4,
    Color = 5,
    Size = 6,
    ArrayText = 7,
    UnionBoolObj = 8,
    ArrayObject = 9,
};

struct PropRow {
    std::string_view name;
    bool required;
    PropKind kind;
};

enum class IdPolicy : uint8_t { None, Literal, StateBound };

struct ComponentRow {
    std::string_view type;
    std::span<const PropRow> props;
    bool web, apple, android, windows;
    bool formWidget;
    IdPolicy idPolicy;

    // The kind of a prop the row lists; text for any other.
    PropKind kindOf(std::string_view prop) const;
};

std::span<const ComponentRow> components();
// The row of a type name (byte for byte), or none.
const ComponentRow *findComponentRuntime(std::string_view type);

} // namespace tovra::vocabulary
