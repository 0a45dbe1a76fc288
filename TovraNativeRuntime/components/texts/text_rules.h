// The toolkit-free rules of the text components: live "now" and "countdown" texts, colour
// words, code-highlight classes, heading levels, rich-text runs and the markdown plugin's
// request and reply. All pure, any thread, but the live clock.
#pragma once

#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

// Milliseconds since the epoch; the system clock unless a test set another. Main thread.
int64_t liveNowMs();
void setLiveClock(std::function<int64_t()> clock);

// A non-empty object with a string "op", else none.
std::optional<Object> liveDirective(const std::optional<Value> &v);

enum class LiveKind { plain, now, countdown };
// What a text prop shows: a live kind for a directive whose op is "now" or "countdown".
LiveKind liveKind(const std::optional<Object> &dir);
// The redraw period in ms: max(100, "interval"), 1000 without a number; at most one day.
int liveIntervalMs(const Object &dir);
// The text of a live directive at epochMs: "now" as epoch ms, epoch seconds or ISO 8601 UTC
// with milliseconds; "countdown" as the seconds left of its repeating "period".
std::string liveText(const Object &dir, int64_t epochMs);
// The ISO 8601 text of an instant: 2026-01-02T03:04:05.678Z.
std::string isoMillis(int64_t epochMs);

// Whether a value is a live directive ("now" or "countdown"), without copying it.
bool isLiveValue(const Value &v);
// The props a view shows live itself (a Text's, a Heading's and a Badge's content redraw only
// their label): left as directives.
bool drawsLiveItself(std::string_view type, std::string_view prop);
// Replaces each live directive among a node's props (but those its view draws live itself) by
// its text at epochMs; the shortest redraw period among them, 0 when none is live.
int withLiveTexts(std::string_view type, Object &props, int64_t epochMs);

// Text colour words, exact: secondary, danger/destructive, success, warning, primary; the
// label colour otherwise.
DynamicColor textColorFor(std::string_view word);
// The colour of a highlight class by its first point-separated word.
DynamicColor hlColor(std::string_view cls);

// The text style of a Text: footnote when muted, else caption, body or subheadline by size.
std::string_view textStyleFor(bool muted, std::string_view size);
struct HeadingFont {
    std::string_view style;
    bool bold = false, semibold = false;
};
// A heading level (truncated toward zero; NaN and out-of-range values as any other level).
HeadingFont headingFontFor(double level);

// The case a class list draws a text in: "uppercase", "lowercase" and "capitalize" (each
// word's first letter in capitals, the rest as written); as written for anything else.
enum class TextCase { asWritten, upper, lower, capitalized };
TextCase textCaseOf(const std::optional<std::string> &transform);

struct TextRun {
    std::string text;
    bool bold = false, italic = false, mono = false, strike = false;
    std::optional<std::string> hl;
    // Only hrefs a link may open (web and mail addresses) are kept.
    std::optional<std::string> href;
};
std::vector<TextRun> parseRuns(const std::vector<Object> &runs);

// The markdown plugin's request params: {"text": source}.
Object markdownParams(std::string_view source);
// The nodes of a "markdown.render" reply: none for no reply, an error envelope or no "nodes"
// list; else the decodable elements, each cut down to display nodes without handler props
// (a plugin's output never reaches the validator, so it must not carry actions or inputs).
std::optional<std::vector<NodePtr>> markdownNodes(const std::optional<std::string> &reply);
// The node types a plugin's nodes may use.
bool isPluginDisplayType(std::string_view type);

} // namespace tovra::native
