#include "TovraNativeRuntime/core/vocabulary.h"

namespace tovra::native {

#define TOVRA_RAW(c, raw) raw,
namespace {
constexpr std::string_view kNodeTypes[] = {TOVRA_NODE_TYPES(TOVRA_RAW)};
constexpr std::string_view kRenderTargets[] = {TOVRA_RENDER_TARGETS(TOVRA_RAW)};
constexpr std::string_view kScopeNames[] = {TOVRA_SCOPE_NAMES(TOVRA_RAW)};
constexpr std::string_view kDirectiveOps[] = {TOVRA_DIRECTIVE_OPS(TOVRA_RAW)};
constexpr std::string_view kHostVerbs[] = {TOVRA_HOST_VERBS(TOVRA_RAW)};
constexpr std::string_view kPropKinds[] = {TOVRA_PROP_KINDS(TOVRA_RAW)};
} // namespace
#undef TOVRA_RAW

static_assert(std::size(kNodeTypes) == 66 && std::size(kDirectiveOps) == 43 && std::size(kHostVerbs) == 26);

template <> std::span<const std::string_view> rawValues<NodeType>() { return kNodeTypes; }
template <> std::span<const std::string_view> rawValues<RenderTarget>() { return kRenderTargets; }
template <> std::span<const std::string_view> rawValues<ScopeName>() { return kScopeNames; }
template <> std::span<const std::string_view> rawValues<DirectiveOp>() { return kDirectiveOps; }
template <> std::span<const std::string_view> rawValues<HostVerb>() { return kHostVerbs; }
template <> std::span<const std::string_view> rawValues<PropKind>() { return kPropKinds; }

} // namespace tovra::native
