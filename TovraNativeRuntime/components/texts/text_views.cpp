// Text, Heading and CodeBlock: labels in the text styles of the scale, plain text always;
// a Text's runs draw through char formats (RunsLabel), live texts through LiveText.
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/texts/live_text.h"
#include "TovraNativeRuntime/components/texts/runs_label.h"
#include "TovraNativeRuntime/components/texts/text_rules.h"
#include "TovraNativeRuntime/components/texts/text_views.h"
#include "TovraNativeRuntime/core/props.h"

#include <QPalette>

namespace tovra::native {

namespace {

bool anyChanged(const std::vector<std::string> &changed, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
        if (changedIn(changed, n))
            return true;
    return false;
}

std::optional<Value> propValue(const Object &props, std::string_view name) {
    const Value *v = props.find(name);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

// The label goes back to the colours of its surroundings.
void inheritForeground(QWidget *w) {
    if (w->property("tovraFg").isValid()) {
        w->setPalette(QPalette());
        w->setProperty("tovraFg", QVariant());
    }
}

class TextView final : public WidgetView<RunsLabel> {
public:
    explicit TextView(QWidget *parent) : WidgetView(parent), live_(new LiveText(w())) {
        w()->setWordWrap(true);
        w()->onLink = [this](const std::string &href) { openLink(context(), href); };
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (!anyChanged(changed, {"content", "runs", "muted", "color", "size", "className", kInheritedTextChanged}))
            return;
        const auto p = props::TextProps::decode(props);
        const bool styled = p.className && !p.className->empty();
        if (styled) {
            inheritForeground(w());
            applyClassStyle(w(), props, changed, TextStyle::body);
        } else {
            w()->setProperty("tovraClassApplied", QVariant());
            applyStyleOver(w(), TovraStyle{}, *textStyleNamed(textStyleFor(p.muted, p.size)));
            const DynamicColor c = p.muted && (p.color.empty() || p.color == "default")
                                       ? TvTheme::token("fg-muted").value_or(DynamicColor{})
                                       : textColorFor(p.color);
            markForeground(w(), toQColor(c));
        }
        // On one line cut at its tail when its classes or a container's say so.
        followTruncation(w(), context());
        // The case of its classes or a container's applies to the runs and the content alike.
        const TextCase textCase = textCaseOf(context().textTransform);
        live_->setTextCase(textCase);
        if (p.runs && !p.runs->empty()) {
            live_->set(std::nullopt, "");
            std::vector<TextRun> runs = parseRuns(*p.runs);
            bool wordStart = true;
            if (textCase != TextCase::asWritten)
                for (TextRun &r : runs)
                    r.text = withTextCase(std::string_view(r.text), textCase, &wordStart);
            w()->setRuns(std::move(runs), tokenColor("accent"));
        } else {
            w()->setRuns({}, QColor());
            live_->set(propValue(props, "content"), p.content.value_or(""));
        }
    }

private:
    LiveText *live_;
};

// A label that asks for the width of its unwrapped text and the height of its lines at the
// width it is given, as a Text's does.
class HeadingView final : public WidgetView<RunsLabel> {
public:
    explicit HeadingView(QWidget *parent) : WidgetView(parent), live_(new LiveText(w())) {}

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        const auto p = props::HeadingProps::decode(props);
        const bool styled = p.className && !p.className->empty();
        if (anyChanged(changed, {"level", "className", kInheritedTextChanged})) {
            if (styled) {
                applyClassStyle(w(), props, changed, TextStyle::body);
            } else {
                w()->setProperty("tovraClassApplied", QVariant());
                const HeadingFont hf = headingFontFor(p.level);
                applyStyleOver(w(), TovraStyle{}, *textStyleNamed(hf.style));
                QFont f = w()->font();
                if (hf.bold)
                    f.setWeight(QFont::Bold);
                else if (hf.semibold)
                    f.setWeight(QFont::DemiBold);
                w()->setFont(f);
            }
            followTruncation(w(), context());
        }
        if (anyChanged(changed, {"content", "className", kInheritedTextChanged})) {
            live_->setTextCase(textCaseOf(context().textTransform));
            live_->set(propValue(props, "content"), p.content);
        }
    }

private:
    LiveText *live_;
};

class CodeBlockView final : public WidgetView<QLabel> {
public:
    explicit CodeBlockView(QWidget *parent) : WidgetView(parent) {
        w()->setTextFormat(Qt::PlainText);
        w()->setWordWrap(true);
        w()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        w()->setFont(textFont(TextStyle::body, w()->font(), true));
        w()->setProperty("tovraBackgroundTint", true);
        restyle();
    }

    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        if (changedIn(changed, "code"))
            setPlainText(w(), props::CodeBlockProps::decode(props).code);
    }

private:
    void restyle() {
        const QColor bg = toQColor(systemColorByName("secondaryLabelColor").value_or(DynamicColor{}), 0.1);
        w()->setStyleSheet(QString("QLabel { background: rgba(%1,%2,%3,%4); border-radius: 6px; padding: 10px; }")
                               .arg(bg.red())
                               .arg(bg.green())
                               .arg(bg.blue())
                               .arg(bg.alpha()));
    }
};

} // namespace

void registerTextViews(DispatchTable &table) {
    table.registerFactory("Text", factoryOf<TextView>());
    table.registerFactory("Heading", factoryOf<HeadingView>());
    table.registerFactory("CodeBlock", factoryOf<CodeBlockView>());
}

} // namespace tovra::native
