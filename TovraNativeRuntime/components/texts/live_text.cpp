#include "TovraNativeRuntime/components/texts/live_text.h"

#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace tovra::native {

namespace {

// An apostrophe neither starts nor ends a word: "don't" is one word, "'quoted'" starts one.
bool isApostrophe(QChar c) { return c == u'\'' || c == QChar(0x2019); }

} // namespace

QString withTextCase(const QString &text, TextCase c, bool *wordStart) {
    switch (c) {
    case TextCase::upper: return text.toUpper();
    case TextCase::lower: return text.toLower();
    case TextCase::asWritten: return text;
    case TextCase::capitalized: break;
    }
    bool start = wordStart ? *wordStart : true;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // A pair of surrogates is one letter: cased whole.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const QString pair = text.mid(i, 2);
            const char32_t code = QChar::surrogateToUcs4(ch, text[i + 1]);
            out += start && QChar::isLetter(code) ? pair.toUpper() : pair;
            start = !(QChar::isLetterOrNumber(code) || QChar::isMark(code));
            ++i;
            continue;
        }
        out += start && ch.isLetter() ? QString(ch).toUpper() : QString(ch);
        if (!isApostrophe(ch))
            start = !(ch.isLetterOrNumber() || ch.isMark());
    }
    if (wordStart)
        *wordStart = start;
    return out;
}

std::string withTextCase(std::string_view text, TextCase c, bool *wordStart) {
    if (c == TextCase::asWritten)
        return std::string(text);
    return withTextCase(QString::fromUtf8(text.data(), qsizetype(text.size())), c, wordStart).toStdString();
}

LiveText::LiveText(QLabel *label) : QObject(label), label_(label), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void LiveText::set(const std::optional<Value> &raw, const std::string &fallback) {
    auto dir = liveDirective(raw);
    if (liveKind(dir) == LiveKind::plain) {
        dir_.reset();
        timer_->stop();
        show(fallback);
        return;
    }
    dir_ = std::move(dir);
    timer_->start(liveIntervalMs(*dir_));
    tick();
}

int LiveText::intervalMs() const {
    return timer_->isActive() ? timer_->interval() : 0;
}

void LiveText::show(const std::string &text) {
    if (case_ == TextCase::asWritten)
        setPlainText(label_, text);
    else
        setPlainText(label_, withTextCase(std::string_view(text), case_));
}

void LiveText::tick() {
    if (dir_)
        show(liveText(*dir_, liveNowMs()));
}

} // namespace tovra::native
