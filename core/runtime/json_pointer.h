// JSON-pointer paths over the core's JSON value, with the read rules of the UI language and
// the write rules of the native renderer, so that the core and a native window agree after
// the same write.
#pragma once

#include "core/base/json.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::runtime::pointer {

// The unescaped tokens of a pointer ("~0" → "~", "~1" → "/"). The empty pointer is the root
// (no tokens). None when the text is not a pointer: no leading "/", or a "~" not followed
// by "0" or "1".
std::optional<std::vector<std::string>> parse(std::string_view path);

// A write nests one level per token, so a pointer may have no more tokens than the JSON
// reader nests: every value the core holds stays one that it can read back and walk.
inline constexpr size_t kMaxWriteTokens = json::ParseOptions{}.maxDepth;

inline constexpr std::string_view kBadPath = "bad path";

// The tokens of a pointer to write at (not the root), or why it is refused: kBadPath, or
// a message naming kMaxWriteTokens. Counted before anything is split off, so an overlong
// path costs nothing.
std::expected<std::vector<std::string>, std::string> parseForWrite(std::string_view path);

// "a/b~c" → "a~1b~0c".
std::string escapeToken(std::string_view token);

// Read rules: objects by member name, arrays by an unsigned decimal index below the length.
const json::Value *get(const json::Value &root, const std::vector<std::string> &tokens);
const json::Value *get(const json::Value &root, std::string_view path); // none for a bad path

// Write rules (tokens must not be empty): a null, string, number or boolean met on the way
// becomes an object; on an array an index n pads with nulls up to n + 1 items; a token that
// is no index (or pads more than 10000 nulls) drops the write. The value is stored as given (the caller deep-copies it into
// the arena first). False when the write was dropped.
bool set(Arena &arena, json::Value &root, const std::vector<std::string> &tokens, json::Value value);

} // namespace tovra::runtime::pointer
