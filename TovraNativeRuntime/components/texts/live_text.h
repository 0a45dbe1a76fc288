// A label's text that may be live: a "now" or "countdown" directive redraws only the text on a
// timer of max(100 ms, interval); anything else shows the fallback. The clock can be replaced
// for tests. Main thread.
#pragma once

#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/core/value.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QTimer;

namespace tovra::native {

// The text in a case. wordStart: whether the text begins a word (capitalized), and on return
// whether what follows it would, so that runs drawn one after another are cased as one text.
QString withTextCase(const QString &text, TextCase c, bool *wordStart = nullptr);
std::string withTextCase(std::string_view text, TextCase c, bool *wordStart = nullptr);

class LiveText : public QObject {
public:
    // Owned by the label.
    explicit LiveText(QLabel *label);
    // raw: the prop as resolved (a directive stays an object); fallback: its text.
    void set(const std::optional<Value> &raw, const std::string &fallback);
    // The case the text is drawn in from the next set on.
    void setTextCase(TextCase c) { case_ = c; }
    // The redraw period, 0 while the text is plain.
    int intervalMs() const;

private:
    void tick();
    void show(const std::string &text);
    QLabel *label_;
    QTimer *timer_;
    std::optional<Object> dir_;
    TextCase case_ = TextCase::asWritten;
};

} // namespace tovra::native
