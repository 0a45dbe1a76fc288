// What the form controls decide without a toolkit: the state path of a control's props, the
// two-way bindings over a scope, the field metrics, the choices of the pickers, and the write
// rules of the number field, the slider and the date picker. Main thread only (the scope is).
#pragma once

#include "TovraNativeRuntime/core/data_controller.h"
#include "TovraNativeRuntime/core/eval_ctx.h"
#include "TovraNativeRuntime/core/node.h"
#include "TovraNativeRuntime/core/scope.h"
#include "TovraNativeRuntime/core/value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::native {

// A non-empty string "bind" as it is; else a non-empty string "name" under /form/; else none.
std::optional<std::string> bindPath(const Object &props);

// The value at a path of a state tree, read as the bindings and pickers read it.
std::optional<Value> valueAt(const Value &tree, const std::optional<std::string> &path);

// Reads the value at the path as text (absent and null as ""), or the fallback without a
// path; writes text as a JSON string. Holds no value of its own.
class StringBinding {
public:
    StringBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path, std::string fallback);
    bool bound() const { return path_.has_value(); }
    const std::optional<std::string> &path() const { return path_; }
    // From the scope as it is now, or from a tree already taken for this pass.
    std::string get() const;
    std::string get(const Value &tree) const;
    void set(const std::string &text) const;

private:
    std::shared_ptr<ScopeRegistry> scope_;
    std::optional<std::string> path_;
    std::string fallback_;
};
StringBinding stringBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path,
                            std::string fallback);

// Reads truthy() of the value at the path (absent is false), or the fallback without a path;
// writes a JSON boolean.
class BoolBinding {
public:
    BoolBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path, bool fallback);
    bool bound() const { return path_.has_value(); }
    bool get() const;
    bool get(const Value &tree) const;
    void set(bool on) const;

private:
    std::shared_ptr<ScopeRegistry> scope_;
    std::optional<std::string> path_;
    bool fallback_;
};
BoolBinding boolBinding(std::shared_ptr<ScopeRegistry> scope, std::optional<std::string> path, bool fallback);

// Paddings in px and the text style of a field's size ("sm", "lg", else "md"; case matters).
struct FieldMetrics {
    int hPad = 11, vPad = 7;
    std::string_view font = "callout";
    bool operator==(const FieldMetrics &) const = default;
};
FieldMetrics tvFieldMetrics(const std::optional<std::string> &size);

// One choice of a picker: the value written when picked and the label shown.
struct OptionSpec {
    std::string value, label;
    bool operator==(const OptionSpec &) const = default;
};

// The choices of the direct children of exactly that type, each resolved against ctx: a
// non-empty string value, the label when it is a string, else the value.
std::vector<OptionSpec> optionSpecs(const std::optional<std::vector<NodePtr>> &children, std::string_view type,
                                    const EvalCtx &ctx);

// One row as a choice: a non-empty object with a non-empty value field; an empty label
// becomes the value.
std::optional<OptionSpec> rowOption(const Value &row, std::string_view valueField, std::string_view labelField);

// A picker's choices: from the collection's rows when a collection is named (the children
// are then ignored), else from its Option children resolved against the state.
struct OptionSource {
    std::optional<std::string> collection;
    std::string optionValue, optionLabel;
    std::optional<Object> optionQuery;
};
std::vector<OptionSpec> selectOptions(const OptionSource &source, const std::optional<std::vector<NodePtr>> &children,
                                      const Value &stateTree, const DataController *data);

// A segmented control's segments: elements with a string value (an empty one too), labelled
// by a string label, else the value.
std::vector<OptionSpec> segmentSpecs(const std::vector<Object> &options);

// The number a number field stores for an edit: none for a non-finite one (it is not
// written), else clamped, the lower bound first.
std::optional<double> numberFieldWrite(double x, std::optional<double> lo, std::optional<double> hi);

// A stored number: whole numbers within 2^53 as JSON integers (10, not 10.0), others as
// they are.
Value jsonNumber(double x);

// A slider over integer ticks. The track runs from min to max(min, max); a tick is `tick`
// wide, which is the snapping step (0.01 when the step is 0 or less) unless the range would
// need more than kMaxTicks of them.
struct SliderTrack {
    static constexpr int kMaxTicks = 100000;
    double min = 0, max = 0, step = 0;
    double tick = 0.01;
    int ticks = 0; // the last tick's index

    static SliderTrack make(double min, double max, double step);
    int tickOf(double value) const;
    double valueOf(int tick) const;
    // What a drag to x stores: snapped to the step counted from min (halves away from
    // zero), then clamped to min and max, the lower bound first; non-finite gives none.
    std::optional<double> write(double x) const;
};

// The stored text form of a date picker's mode ("date" for an empty mode).
struct DateMode {
    enum class Kind { Date, DateTime, Time };
    Kind kind = Kind::Date;
    // The pattern of the stored text, in the platform date-format letters.
    std::string_view pattern = "yyyy-MM-dd";
    // Only mode "date" writes today when shown over a path without a text.
    bool seeds = false;
};
DateMode dateMode(std::string_view mode);

} // namespace tovra::native
