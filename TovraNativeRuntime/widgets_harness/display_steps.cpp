#include "TovraNativeRuntime/widgets_harness/display_steps.h"

#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/texts/runs_label.h"

#include <QWidget>

#include <stdexcept>

namespace tovra::native::harness {

bool runDisplayStep(const std::function<QWidget *(const std::string &)> &find, const std::string &name,
                    const Value &arg) {
    if (name != "link")
        return false;
    if (!arg.isList() || arg.asList().size() != 2 || !arg.asList()[0].isString() || !arg.asList()[1].isNumber() ||
        arg.asList()[1].asDouble() < 0 || arg.asList()[1].asDouble() > 1e6)
        throw std::runtime_error("link must be [key, n]");
    auto *rich = dynamic_cast<RunsLabel *>(find(arg.asList()[0].asString()));
    if (!rich)
        throw std::runtime_error("link: the widget shows no runs");
    // A link that is not there is not clicked; the census shows nothing opened.
    rich->activateLink(size_t(arg.asList()[1].asDouble()));
    return true;
}

void addDisplayFields(QWidget *w, Object &entry) {
    if (QVariant v = w->property("tovraFraction"); v.isValid())
        entry.set("value", Value(v.toDouble()));
    if (QVariant img = w->property("tovraImage"); img.isValid()) {
        const QSize s = img.toSize();
        entry.set("image", Value(List{Value(s.width()), Value(s.height())}));
    }
    auto *rich = dynamic_cast<RunsLabel *>(w);
    if (!rich || rich->runs().empty())
        return;
    const QString plain = w->palette().color(QPalette::WindowText).name();
    List runs;
    for (const TextRun &r : rich->runs()) {
        Object o;
        o.append("text", Value(r.text));
        o.append("bold", Value(r.bold));
        o.append("italic", Value(r.italic));
        o.append("mono", Value(r.mono));
        o.append("strike", Value(r.strike));
        const QString fg = r.hl ? toQColor(hlColor(*r.hl)).name() : r.href ? tokenColor("accent").name() : plain;
        o.append("fg", Value(fg.toStdString()));
        o.append("href", r.href ? Value(*r.href) : Value());
        runs.push_back(Value(std::move(o)));
    }
    entry.set("runs", Value(std::move(runs)));
}

} // namespace tovra::native::harness
