// tovra-icon-gen: writes the bundled icon set at build time. For each row of the symbol table
// it takes the named glyph's outline from the Material Icons font (the codepoint from the
// package's codepoint map) and writes <symbol>.svg, one filled path in a 24 by 24 box.
//
// usage: tovra-icon-gen TABLE CODEPOINTS FONT OUTDIR
// Fails, naming the row, when a glyph is missing, so a table edit cannot ship a blank icon.
#include <QFile>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

QString number(qreal v) {
    return QString::number(v, 'f', 2).remove(QRegularExpression("\\.?0+$"));
}

// The path as SVG path data; glyph outlines have only moves, lines and cubic curves.
QString pathData(const QPainterPath &p) {
    QString d;
    for (int i = 0; i < p.elementCount(); ++i) {
        const QPainterPath::Element e = p.elementAt(i);
        if (e.isMoveTo()) {
            d += "M" + number(e.x) + " " + number(e.y);
        } else if (e.isLineTo()) {
            d += "L" + number(e.x) + " " + number(e.y);
        } else if (e.isCurveTo() && i + 2 < p.elementCount()) {
            const QPainterPath::Element c2 = p.elementAt(i + 1), end = p.elementAt(i + 2);
            d += "C" + number(e.x) + " " + number(e.y) + " " + number(c2.x) + " " + number(c2.y) + " " +
                 number(end.x) + " " + number(end.y);
            i += 2;
        }
    }
    return d;
}

bool fail(const QString &what) {
    std::fprintf(stderr, "tovra-icon-gen: %s\n", qPrintable(what));
    return false;
}

bool run(const QStringList &args) {
    QFile table(args[1]), points(args[2]);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text) || !points.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read the table or the codepoint map");
    // Lines of the map read: <tab>"name": e8b6,
    QHash<QString, char32_t> codepoints;
    static const QRegularExpression entry("^\\s*\"([a-z0-9_]+)\":\\s*([0-9a-f]+),?\\s*$");
    for (QTextStream in(&points); !in.atEnd();)
        if (auto m = entry.match(in.readLine()); m.hasMatch())
            codepoints.insert(m.captured(1), char32_t(m.captured(2).toUInt(nullptr, 16)));
    constexpr qreal kBox = 24;
    QRawFont font(args[3], kBox);
    if (!font.isValid())
        return fail("cannot load the font " + args[3]);
    int written = 0;
    for (QTextStream in(&table); !in.atEnd();) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList cols = line.split('\t');
        if (cols.size() != 2)
            return fail("a table row needs two columns: " + line);
        auto cp = codepoints.find(cols[1]);
        if (cp == codepoints.end())
            return fail("no glyph named " + cols[1] + " for " + cols[0]);
        const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&*cp, 1));
        QPainterPath path = glyphs.size() == 1 && glyphs[0] ? font.pathForGlyph(glyphs[0]) : QPainterPath();
        if (path.isEmpty())
            return fail("the font draws nothing for " + cols[1]);
        // The glyph stands on the baseline; the font's em box is the icon's box.
        path.translate(0, font.ascent());
        QFile out(args[4] + "/" + cols[0] + ".svg");
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail("cannot write " + out.fileName());
        QTextStream svg(&out);
        svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
            << "<path fill-rule=\"" << (path.fillRule() == Qt::WindingFill ? "nonzero" : "evenodd") << "\" d=\""
            << pathData(path) << "\"/></svg>\n";
        ++written;
    }
    return written > 0 || fail("the table is empty");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tovra-icon-gen TABLE CODEPOINTS FONT OUTDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return run(app.arguments()) ? 0 : 1;
}
