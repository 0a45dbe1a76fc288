// What a natively drawn window shows, node by node: one record per drawn node of the UI tree,
// in drawing order, with its key, type, text, visibility, enabled state, frame and icons. The
// program's test reach and the harness read nodes through this one code, so a test reads a
// node the same way in both. Main thread.
#pragma once

#include "TovraNativeRuntime/core/value.h"

#include <functional>
#include <string>

class QWidget;

namespace tovra::native {

// A node's key: its automation name when it has one, else its path.
std::string nodeKey(const QWidget *w);
// The text one widget draws itself (a label's, a button's, an editor's value or placeholder),
// its children left out; a password field's value reads "[hidden]".
std::string widgetText(const QWidget *w);
// Every text the node shows (labels, titles, placeholders, an editor's value, a password as
// "[hidden]"), in drawing order, without the texts of the nodes drawn inside it.
std::string nodeText(const QWidget *w);
// {"key","type","text","visible","enabled","frame":[x,y,w,h]} and "icon" where the node draws
// icons; the frame in origin's coordinates, visibility relative to w's window.
Object nodeRecord(const QWidget *w, const QWidget &origin);
// The records of every node drawn below root (overlays and toolbar items included); extra,
// when given, adds members of its own to each record, with the record's widget.
List censusNodes(const QWidget *root, const QWidget &origin,
                 const std::function<void(const QWidget *, Object &)> &extra = {});

} // namespace tovra::native
