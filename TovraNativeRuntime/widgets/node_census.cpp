#include "TovraNativeRuntime/widgets/node_census.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRect>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <algorithm>
#include <vector>

namespace tovra::native {

namespace {

bool isNode(const QWidget *w) { return w->property("tovraRendererId").isValid(); }

// A part of the host's own drawn over the nodes (the confirm card) that the census lists while
// it shows, under a key and type of its own.
bool isListedPart(const QWidget *w) { return w->property("tovraCensusKey").isValid(); }

QString plain(const QString &t) { return Qt::mightBeRichText(t) ? QTextDocumentFragment::fromHtml(t).toPlainText() : t; }

QString lineText(const QLineEdit *e) {
    if (e->echoMode() != QLineEdit::Normal)
        return e->text().isEmpty() ? e->placeholderText() : QStringLiteral("[hidden]");
    return e->text().isEmpty() ? e->placeholderText() : e->text();
}

// What one widget draws as text itself (not its children).
void ownTexts(const QWidget *w, std::vector<QString> &out) {
    if (auto *l = qobject_cast<const QLabel *>(w))
        out.push_back(plain(l->text()));
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        out.push_back(b->text());
    else if (auto *e = qobject_cast<const QLineEdit *>(w))
        out.push_back(lineText(e));
    else if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        out.push_back(p->toPlainText().isEmpty() ? p->placeholderText() : p->toPlainText());
    else if (auto *t = qobject_cast<const QTextEdit *>(w))
        out.push_back(t->toPlainText().isEmpty() ? t->placeholderText() : t->toPlainText());
    else if (auto *c = qobject_cast<const QComboBox *>(w); c && !c->isEditable())
        out.push_back(c->currentText());
    else if (auto *g = qobject_cast<const QGroupBox *>(w))
        out.push_back(g->title());
    else if (auto *bar = qobject_cast<const QTabBar *>(w))
        for (int i = 0; i < bar->count(); ++i)
            out.push_back(bar->tabText(i));
}

// The widget's own texts and those of its children that belong to no node of their own; a
// spin box's and a combo box's inner line edit speak for them.
void gather(const QWidget *w, const QWidget *node, std::vector<QString> &out, std::vector<QString> &icons) {
    if (!w->isVisibleTo(node) && w != node)
        return;
    if (QVariant t = w->property("tovraText"); t.isValid())
        out.push_back(t.toString());
    else
        ownTexts(w, out);
    if (QVariant i = w->property("tovraIcon"); i.isValid() && !i.toString().isEmpty())
        icons.push_back(i.toString());
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<const QWidget *>(o);
        if (!c || isNode(c) || isListedPart(c) || c->isWindow())
            continue;
        gather(c, node, out, icons);
    }
}

std::string joined(const std::vector<QString> &parts) {
    QStringList seen;
    for (const QString &p : parts) {
        QString t = p.trimmed();
        if (!t.isEmpty() && !seen.contains(t))
            seen.push_back(t);
    }
    return seen.join('\n').toStdString();
}

// An editor drawn inside the node's frame speaks for its enabled state.
const QWidget *editorOf(const QWidget *w) {
    if (auto *e = qobject_cast<const QWidget *>(w->property("tovraTextWidget").value<QObject *>()))
        return e;
    return w;
}

} // namespace

std::string nodeKey(const QWidget *w) {
    if (!w->objectName().isEmpty())
        return w->objectName().toStdString();
    if (QVariant row = w->property("tovraRowKey"); row.isValid())
        return row.toString().toStdString();
    return w->property("tovraAxPath").toString().toStdString();
}

std::string widgetText(const QWidget *w) {
    std::vector<QString> texts;
    ownTexts(w, texts);
    return joined(texts);
}

std::string nodeText(const QWidget *w) {
    std::vector<QString> texts, icons;
    gather(w, w, texts, icons);
    return joined(texts);
}

Object nodeRecord(const QWidget *w, const QWidget &origin) {
    std::vector<QString> texts, icons;
    gather(w, w, texts, icons);
    QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin.mapToGlobal(QPoint(0, 0));
    QSize size = w->size();
    bool visible = w->isVisibleTo(w->window());
    // A menu's item is drawn by the menu, while it shows, where the menu puts it.
    if (auto *menu = qobject_cast<const QMenu *>(w->property("tovraShownIn").value<QObject *>())) {
        visible = menu->isVisible();
        if (auto *a = qobject_cast<QAction *>(w->property("tovraAction").value<QObject *>())) {
            QRect g = menu->actionGeometry(a);
            at = menu->mapToGlobal(g.topLeft()) - origin.mapToGlobal(QPoint(0, 0));
            size = visible ? g.size() : QSize();
            if (texts.empty())
                texts.push_back(a->text());
        }
    }
    Object o;
    o.append("key", Value(isListedPart(w) ? w->property("tovraCensusKey").toString().toStdString() : nodeKey(w)));
    QVariant type = w->property(isListedPart(w) ? "tovraCensusType" : "tovraType");
    o.append("type", Value(type.toString().toStdString()));
    o.append("text", Value(joined(texts)));
    o.append("visible", Value(visible));
    o.append("enabled", Value(editorOf(w)->isEnabled()));
    o.append("frame", Value(List{Value(at.x()), Value(at.y()), Value(size.width()), Value(size.height())}));
    if (!icons.empty()) {
        QStringList unique;
        for (const QString &i : icons)
            if (!unique.contains(i))
                unique.push_back(i);
        o.append("icon", Value(unique.join(' ').toStdString()));
    }
    return o;
}

namespace {

// A node that draws no container of its own (a loop, a scope, a condition) holds its place with
// a hidden empty widget: it reads as the nodes drawn for it, shown when one of them is, framed
// by their union.
void readThroughTransparent(const std::vector<const QWidget *> &widgets, List &records) {
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (!widgets[i]->property("tovraTransparent").toBool())
            continue;
        std::string prefix = widgets[i]->property("tovraAxPath").toString().toStdString() + ".";
        bool visible = false;
        QRect frame;
        for (size_t j = 0; j < widgets.size(); ++j) {
            if (j == i || !widgets[j]->property("tovraAxPath").toString().toStdString().starts_with(prefix))
                continue;
            const Object &r = records[j].asObject();
            if (!r.find("visible")->asBool())
                continue;
            const List &f = r.find("frame")->asList();
            visible = true;
            frame |= QRect(int(f[0].asDouble()), int(f[1].asDouble()), int(f[2].asDouble()), int(f[3].asDouble()));
        }
        if (!visible)
            continue;
        Object r = records[i].asObject();
        r.set("visible", Value(true));
        r.set("frame", Value(List{Value(frame.x()), Value(frame.y()), Value(frame.width()), Value(frame.height())}));
        records[i] = Value(std::move(r));
    }
}

void collect(const QWidget *w, std::vector<const QWidget *> &out, std::vector<const QWidget *> &away) {
    for (QObject *o : w->children())
        if (auto *c = qobject_cast<const QWidget *>(o)) {
            if (isNode(c) || (isListedPart(c) && c->isVisibleTo(c->window())))
                out.push_back(c);
            if (c->property("tovraListOf").isValid())
                away.push_back(c);
            collect(c, out, away);
        }
}

// What a node draws away from its widget while it shows (a combobox's list over the window,
// "No match" in it) is read as the node's own text.
void readDrawnAway(const std::vector<const QWidget *> &widgets, const std::vector<const QWidget *> &away,
                   List &records) {
    for (const QWidget *part : away) {
        if (!part->isVisible())
            continue;
        auto *owner = qobject_cast<QWidget *>(part->property("tovraListOf").value<QObject *>());
        auto at = std::find(widgets.begin(), widgets.end(), owner);
        if (owner == nullptr || at == widgets.end())
            continue;
        Object r = records[size_t(at - widgets.begin())].asObject();
        std::vector<QString> texts{QString::fromStdString(r.find("text")->asString())}, icons;
        gather(part, part, texts, icons);
        r.set("text", Value(joined(texts)));
        records[size_t(at - widgets.begin())] = Value(std::move(r));
    }
}

} // namespace

List censusNodes(const QWidget *root, const QWidget &origin,
                 const std::function<void(const QWidget *, Object &)> &extra) {
    std::vector<const QWidget *> widgets, away;
    if (root && isNode(root))
        widgets.push_back(root);
    if (root)
        collect(root, widgets, away);
    List out;
    for (const QWidget *w : widgets) {
        Object record = nodeRecord(w, origin);
        if (extra)
            extra(w, record);
        out.push_back(Value(std::move(record)));
    }
    readThroughTransparent(widgets, out);
    readDrawnAway(widgets, away, out);
    return out;
}

} // namespace tovra::native
