// Build tool: writes the host's icon set as SVG files, one per symbol name, from the glyphs
// of the Material Icons font. Usage: tovra-icon-gen <font.ttf> <codepoints.css> <symbols.tsv> <out dir>
#include <QFile>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace {

// ".material-icons.<name>:before { content: "\e8b6"; }" → name → code point.
std::map<QString, char32_t> codepoints(const QString &cssPath) {
    std::map<QString, char32_t> out;
    QFile f(cssPath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QString css = QString::fromUtf8(f.readAll());
    static const QRegularExpression rule(R"re(\.material-icons\.([A-Za-z0-9_]+):before\s*\{\s*content:\s*"\\([0-9a-fA-F]+)")re");
    for (auto it = rule.globalMatch(css); it.hasNext();) {
        auto m = it.next();
        QString name = m.captured(1);
        if (name.startsWith('_')) // names starting with a digit carry an underscore in the style sheet
            name.remove(0, 1);
        out.emplace(name, static_cast<char32_t>(m.captured(2).toUInt(nullptr, 16)));
    }
    return out;
}

QString num(qreal v) { return QString::number(v, 'f', 2).remove(QRegularExpression("\\.?0+$")); }

// The glyph's outline as SVG path data in a 24 × 24 box.
QString pathData(const QPainterPath &p) {
    QString d;
    for (int i = 0; i < p.elementCount(); ++i) {
        QPainterPath::Element e = p.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: d += "M" + num(e.x) + " " + num(e.y); break;
        case QPainterPath::LineToElement: d += "L" + num(e.x) + " " + num(e.y); break;
        case QPainterPath::CurveToElement: {
            QPainterPath::Element c2 = p.elementAt(i + 1), end = p.elementAt(i + 2);
            d += "C" + num(e.x) + " " + num(e.y) + " " + num(c2.x) + " " + num(c2.y) + " " + num(end.x) + " " + num(end.y);
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return d;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <font.ttf> <codepoints.css> <symbols.tsv> <out dir>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QRawFont font(QString::fromLocal8Bit(argv[1]), 24);
    if (!font.isValid()) {
        std::fprintf(stderr, "tovra-icon-gen: cannot load %s\n", argv[1]);
        return 1;
    }
    auto points = codepoints(QString::fromLocal8Bit(argv[2]));
    QFile table(QString::fromLocal8Bit(argv[3]));
    if (points.empty() || !table.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tovra-icon-gen: no code points or no symbol table\n");
        return 1;
    }
    QString outDir = QString::fromLocal8Bit(argv[4]);
    int written = 0, missing = 0;
    QTextStream in(&table);
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList cols = line.split('\t');
        auto it = cols.size() == 2 ? points.find(cols[1]) : points.end();
        if (it == points.end()) {
            std::fprintf(stderr, "tovra-icon-gen: no glyph for %s\n", qPrintable(line));
            ++missing;
            continue;
        }
        char32_t cp = it->second;
        QVector<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(&cp, 1));
        if (glyphs.size() != 1 || glyphs[0] == 0) {
            std::fprintf(stderr, "tovra-icon-gen: the font lacks %s\n", qPrintable(cols[1]));
            ++missing;
            continue;
        }
        // Glyph outlines sit on the baseline; the icons fill the em box above it.
        QPainterPath path = font.pathForGlyph(glyphs[0]).translated(0, font.ascent());
        QFile out(outDir + "/" + cols[0] + ".svg");
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "tovra-icon-gen: cannot write %s\n", qPrintable(out.fileName()));
            return 1;
        }
        out.write(QString(R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                          R"(<path fill="#000" d="%1"/></svg>)"
                          "\n")
                      .arg(pathData(path))
                      .toUtf8());
        ++written;
    }
    std::printf("tovra-icon-gen: %d icons written\n", written);
    return missing == 0 ? 0 : 1;
}
