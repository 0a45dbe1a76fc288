// The walk's state and the helpers that the frame and the prop checks share. Internal to
// the UI tree validator.
#pragma once

#include "core/vocabulary/components.h"
#include "core/ui/tree_validator.h"

#include <string>
#include <vector>

namespace tovra::ui::validator {

struct PendingRef {
    std::string_view field; // borrowed from the tree
    size_t formIndex;       // the innermost DataForm open when the reference was met
};

struct State {
    std::vector<NameSet> forms; // innermost last
    uint32_t itemDepth = 0;
    std::vector<PendingRef> pending;
    std::string path = "ui";
    NameSet stateBoundIds;
    int32_t line = 0;
    int32_t col = 0;
    uint64_t nodeCount = 0;
};

// The catalogue row of a node type (the type's value is its row), or null when the
// catalogue lacks it.
const vocabulary::ComponentRow *rowOf(NodeType type);

// Fills the failure record (when the context has one) and returns ValidationUi.
Status fail(const Context &ctx, const State &st, std::string_view message, std::string_view kind);

// The prop text when present and a string.
std::optional<std::string_view> getString(const json::Value *props, std::string_view name);

Status validateProps(const Context &ctx, State &st, NodeType type, const json::Value *props);
Status declareFormField(const Context &ctx, State &st, const json::Value *props);
Status walkTemplateValue(const Context &ctx, State &st, std::string_view prop, const json::Value &value);
Status checkRef(const Context &ctx, State &st, std::string_view prop, std::string_view ref, bool itemBinding);
Status validateCollection(const Context &ctx, State &st, std::string_view name);
Status applyIdRules(const Context &ctx, State &st, NodeType type, const json::Value &props);

} // namespace tovra::ui::validator
