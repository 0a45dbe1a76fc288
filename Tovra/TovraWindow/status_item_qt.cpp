#include "Tovra/TovraWindow/status_item_qt.h"

#include "Tovra/Runtime/host_log.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tovra::host {

using native::Value;

namespace {

constexpr double kScale = 2; // pixels per point of the drawn images

QFont labelFont(double size, FontWeight weight, bool mono) {
    // Tabular digits come from a font that has them: Qt 6.4 cannot ask for the feature.
    QFont f = mono ? QFont("DejaVu Sans Mono") : QApplication::font();
    f.setPointSizeF(std::max(1.0, size));
    switch (weight) {
    case FontWeight::regular: f.setWeight(QFont::Normal); break;
    case FontWeight::medium: f.setWeight(QFont::Medium); break;
    case FontWeight::semibold: f.setWeight(QFont::DemiBold); break;
    case FontWeight::bold: f.setWeight(QFont::Bold); break;
    }
    return f;
}

QColor colorOf(const std::optional<LabelColor> &c, const QColor &fallback) {
    if (!c)
        return fallback;
    switch (c->kind) {
    case LabelColor::Kind::accent: return QApplication::palette().color(QPalette::Highlight);
    case LabelColor::Kind::orange: return QColor(255, 149, 0);
    case LabelColor::Kind::red: return QColor(255, 59, 48);
    case LabelColor::Kind::green: return QColor(52, 199, 89);
    case LabelColor::Kind::secondary: return QColor(128, 128, 128);
    case LabelColor::Kind::rgb: return QColor(c->r, c->g, c->b);
    }
    return fallback;
}

QImage tinted(const QImage &src, const QColor &color) {
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), color);
    return out;
}

// y grows downwards here; top is the box's top edge.
void drawBox(QPainter &p, const LabelBox &b, double x, double top, const QColor &def) {
    if (b.kind == "text") {
        double y = top;
        for (size_t i = 0; i < b.lines.size(); ++i) {
            QImage tile = QtLabelMeasurer::inkImage(b.lines[i], b.fontSize, b.weight, b.mono);
            QRectF r(x + (b.w - b.tiles[i].width) / 2, y, b.tiles[i].width, b.tiles[i].height);
            p.drawImage(r, tinted(tile, colorOf(b.color, def)));
            y += b.tiles[i].height + 2;
        }
    } else if (b.kind == "image" && b.imageBytes) {
        QImage img;
        if (img.loadFromData(reinterpret_cast<const uchar *>(b.imageBytes->data()), int(b.imageBytes->size())))
            p.drawImage(QRectF(x, top, b.w, b.h), tinted(img, colorOf(b.color, def)));
    } else if (b.kind == "icon") {
        const Value *sym = b.node.find("symbol");
        QString name = sym && sym->isString() ? QString::fromStdString(TrayLabel::iconSymbol(sym->asString())) : QString();
        // A symbol that does not exist leaves its space empty.
        QPixmap px = tovra::icons::iconPixmap(name, int(std::ceil(b.w)), colorOf(b.color, def), kScale);
        if (!px.isNull())
            p.drawPixmap(QRectF(x, top, b.w, b.h), px, QRectF(px.rect()));
    } else if (b.kind == "bar") {
        QColor c = colorOf(b.color, def);
        double f = TrayLabel::fraction(b.node), h = b.h;
        QColor track = c;
        track.setAlphaF(0.22);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(QRectF(x, top, b.w, h), h / 2, h / 2);
        if (f > 0) {
            p.setBrush(c);
            p.drawRoundedRect(QRectF(x, top, std::max(h, f * b.w), h), h / 2, h / 2);
        }
    } else if (b.kind == "gauge") {
        QColor c = colorOf(b.color, def);
        double f = TrayLabel::fraction(b.node), size = b.w, lw = std::max(2.0, 0.2 * size);
        double r = (size - lw) / 2;
        QRectF ring(x + size / 2 - r, top + size / 2 - r, 2 * r, 2 * r);
        QColor track = c;
        track.setAlphaF(0.22);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(track, lw));
        p.drawEllipse(ring);
        if (f > 0) {
            p.setPen(QPen(c, lw, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring, 90 * 16, int(-360.0 * f * 16)); // from the top, clockwise
        }
    } else if (b.kind == "sparkline") {
        auto pts = TrayLabel::sparklinePoints(b);
        if (pts.size() >= 2) {
            QPainterPath path;
            for (size_t i = 0; i < pts.size(); ++i) {
                QPointF q(x + pts[i].first, top + b.h - pts[i].second);
                if (i == 0)
                    path.moveTo(q);
                else
                    path.lineTo(q);
            }
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(colorOf(b.color, def), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(path);
        }
    } else if (b.kind == "vstack") {
        const Value *g = b.node.find("gap");
        double gap = g && g->isNumber() ? g->asDouble() : 1, y = top;
        for (const LabelBox &k : b.kids) {
            drawBox(p, k, x + (b.w - k.w) / 2, y, def);
            y += k.h + gap;
        }
    } else if (b.kind == "hstack") {
        const Value *g = b.node.find("gap");
        double gap = g && g->isNumber() ? g->asDouble() : 3, cx = x;
        for (const LabelBox &k : b.kids) {
            drawBox(p, k, cx, top + (b.h - k.h) / 2, def);
            cx += k.w + gap;
        }
    }
}

// The colour words of tray images; others give the fallback.
QColor trayImageColor(std::string token, const QColor &fallback) {
    std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (token == "red" || token == "critical" || token == "danger")
        return QColor(255, 59, 48);
    if (token == "orange" || token == "warning")
        return QColor(255, 149, 0);
    if (token == "yellow")
        return QColor(255, 204, 0);
    if (token == "green" || token == "success")
        return QColor(52, 199, 89);
    if (token == "blue" || token == "info" || token == "primary")
        return QColor(0, 122, 255);
    return fallback;
}

// A square pixmap for the tray with the image centred in it.
QIcon squareIcon(const QImage &img) {
    int side = std::max(img.width(), img.height());
    QImage sq(std::max(1, side), std::max(1, side), QImage::Format_ARGB32_Premultiplied);
    sq.fill(Qt::transparent);
    QPainter p(&sq);
    p.drawImage((side - img.width()) / 2, (side - img.height()) / 2, img);
    return QIcon(QPixmap::fromImage(sq));
}

} // namespace

QImage QtLabelMeasurer::inkImage(const std::string &line, double fontSize, FontWeight weight, bool mono) {
    QFont font = labelFont(fontSize, weight, mono);
    QFontMetricsF fm(font);
    QString text = QString::fromStdString(line);
    QSizeF sz(fm.horizontalAdvance(text) + fontSize, fm.height());
    if (sz.width() < 1 || sz.height() < 1)
        return {};
    QImage img(int(std::ceil(sz.width() * kScale)), int(std::ceil(sz.height() * kScale)),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.scale(kScale, kScale);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(fontSize / 2, fm.ascent()), text);
    }
    int minX = img.width(), minY = img.height(), maxX = -1, maxY = -1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(row[x]) > 0.06 * 255) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    }
    if (maxX < 0)
        return {};
    return img.copy(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

std::optional<Size> QtLabelMeasurer::inkTile(const std::string &line, double fontSize, FontWeight weight, bool mono) {
    QImage ink = inkImage(line, fontSize, weight, mono);
    if (ink.isNull())
        return std::nullopt;
    return Size{ink.width() / kScale, ink.height() / kScale};
}

std::optional<Size> QtLabelMeasurer::imageSize(const std::string &bytes) {
    QImage img;
    if (!img.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size())))
        return std::nullopt;
    return Size{double(img.width()), double(img.height())};
}

QImage TrayLabelPainter::render(const std::vector<Value> &nodes, double barHeight, Size size, bool dark) {
    QtLabelMeasurer m;
    LabelBox root = TrayLabel::root(nodes, m);
    int w = std::max(1, int(std::ceil(size.width * kScale))), h = std::max(1, int(std::ceil(barHeight * kScale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    if (root.w < 1 || root.h < 1)
        return img;
    double s = TrayLabel::scaleFor(root, barHeight);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    p.translate((size.width - root.w * s) / 2, (barHeight - root.h * s) / 2);
    p.scale(s, s);
    drawBox(p, root, 0, 0, dark ? Qt::white : Qt::black);
    return img;
}

QImage TrayLabelPainter::renderTitle(const std::string &title, double barHeight) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= title.size()) {
        size_t nl = title.find('\n', start);
        std::string l = title.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!l.empty())
            lines.push_back(l);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    double H = std::ceil(barHeight);
    double k = double(std::max<size_t>(lines.size(), 1));
    double size = std::clamp((0.73 * H - 2 * (k - 1)) / k / 0.7, 8.0, 14.0);
    std::vector<QImage> tiles;
    for (const auto &l : lines)
        if (QImage t = QtLabelMeasurer::inkImage(l, size, FontWeight::semibold, true); !t.isNull())
            tiles.push_back(t);
    if (tiles.empty()) {
        QImage blank(int(kScale), int(H * kScale), QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    int W = 1, total = 0;
    for (const QImage &t : tiles) {
        W = std::max(W, t.width());
        total += t.height();
    }
    total += int(2 * kScale) * int(tiles.size() - 1);
    QImage img(W, int(H * kScale), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    int y = (img.height() - total) / 2;
    for (const QImage &t : tiles) {
        p.drawImage(0, y, t);
        y += t.height() + int(2 * kScale);
    }
    return img;
}

QImage TrayLabelPainter::renderSparkline(const std::string &json) {
    auto v = native::parseJSON(json);
    const Value *values = v && v->isObject() ? v->find("values") : nullptr;
    if (values == nullptr || !values->isList() || values->asList().size() < 2)
        return {};
    std::vector<double> pts;
    for (const Value &e : values->asList()) {
        if (!e.isNumber())
            return {};
        pts.push_back(e.asDouble());
    }
    const Value *c = v->find("color");
    QColor color = trayImageColor(c && c->isString() ? c->asString() : "",
                                  QApplication::palette().color(QPalette::Highlight));
    double n = double(pts.size()), width = std::clamp(n * 1.2, 20.0, 60.0), height = 16;
    auto [lo, hi] = std::minmax_element(pts.begin(), pts.end());
    double low = *lo, range = *hi - *lo < 0.001 ? 1 : *hi - *lo;
    QImage img(int(width * kScale), int(height * kScale), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    QPainterPath path;
    for (size_t i = 0; i < pts.size(); ++i) {
        QPointF q(double(i) / (n - 1) * (width - 2) + 1, height - ((pts[i] - low) / range * 12 + 2));
        if (i == 0)
            path.moveTo(q);
        else
            path.lineTo(q);
    }
    p.setPen(QPen(color, 1));
    p.drawPath(path);
    return img;
}

QtStatusItem::QtStatusItem(const TovraEntry &entry, std::shared_ptr<TovraClient> client, const std::string &scope,
                           TovraWindowRegistry *registry)
    : appId_(entry.id) {
    if (QSystemTrayIcon::isSystemTrayAvailable() && QGuiApplication::platformName() != "offscreen") {
        icon_ = new QSystemTrayIcon(this);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (controller_ && (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::Context))
                controller_->buttonPressed(r == QSystemTrayIcon::Context);
        });
        icon_->setIcon(QIcon::fromTheme("application-x-executable"));
        icon_->show();
    }
    popover_ = new QWidget(nullptr, Qt::Popup);
    popover_->setObjectName(QString::fromStdString("popover-" + entry.id));
    auto *layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new TovraContentView(entry, std::move(client), scope, true, std::nullopt, std::nullopt, registry,
                                           popover_));
    Size pref = entry.preferredSize();
    popover_->resize(int(pref.width), int(pref.height));
    popover_->installEventFilter(this);
}

QtStatusItem::~QtStatusItem() {
    delete popover_.data();
    delete menu_.data();
}

bool QtStatusItem::eventFilter(QObject *o, QEvent *e) {
    if (o == popover_ && controller_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
        controller_->popoverVisibilityChanged(e->type() == QEvent::Show);
    return QObject::eventFilter(o, e);
}

void QtStatusItem::setImage(QImage img) {
    image_ = std::move(img);
    if (icon_)
        icon_->setIcon(image_.isNull() ? QIcon::fromTheme("application-x-executable") : squareIcon(image_));
}

void QtStatusItem::applyTitle(const std::string &title) {
    // No text in a tray icon: every title is drawn, one line or two.
    setImage(title.empty() ? QImage() : TrayLabelPainter::renderTitle(title, barHeight()));
    if (icon_)
        icon_->setToolTip(plainToolTip(QString::fromStdString(title)));
}

bool QtStatusItem::setSparkline(const std::string &json) {
    QImage img = TrayLabelPainter::renderSparkline(json);
    if (img.isNull())
        return false;
    setImage(img);
    return true;
}

bool QtStatusItem::setSymbol(const std::string &name, const std::string &colorToken, const std::string &tooltip) {
    QString symbol = QString::fromStdString(name);
    if (!tovra::icons::hasIcon(symbol))
        return false; // a symbol that does not exist
    // Without a colour word the symbol follows the tray's own text colour (a template image).
    QColor colour = trayImageColor(colorToken, QApplication::palette().color(QPalette::WindowText));
    QImage img = tovra::icons::iconPixmap(symbol, 18, colour, kScale).toImage();
    setImage(img);
    if (icon_)
        icon_->setToolTip(plainToolTip(QString::fromStdString(tooltip)));
    return true;
}

void QtStatusItem::clearImage() { setImage(QImage()); }

void QtStatusItem::showLabel(const std::vector<Value> &nodes, Size contentSize) {
    bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    setImage(TrayLabelPainter::render(nodes, barHeight(), {std::max(1.0, contentSize.width), contentSize.height}, dark));
}

void QtStatusItem::hideLabel() { setImage(QImage()); }

void QtStatusItem::after(int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); }

void QtStatusItem::showPopover() {
    if (!popover_)
        return;
    QRect at = icon_ ? icon_->geometry() : QRect();
    QPoint pos = at.isEmpty() ? QCursor::pos() : at.bottomLeft();
    popover_->move(pos);
    popover_->show();
    popover_->activateWindow();
}

void QtStatusItem::closePopover() {
    if (popover_)
        popover_->hide();
}

bool QtStatusItem::popoverShown() const { return popover_ && popover_->isVisible(); }

void QtStatusItem::popupMenu(const std::vector<TrayMenuEntry> &entries, std::function<void(size_t)> chosen) {
    delete menu_.data();
    menu_ = new QMenu();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == TrayMenuEntry::Kind::separator) {
            menu_->addSeparator();
            continue;
        }
        QAction *a = menu_->addAction(literalTitle(QString::fromStdString(entries[i].title)));
        if (entries[i].kind == TrayMenuEntry::Kind::settings)
            a->setShortcut(QKeySequence("Ctrl+,"));
        connect(a, &QAction::triggered, this, [chosen, i] { chosen(i); });
    }
    // Not attached to the icon: the next left click reaches the click mode again.
    menu_->popup(QCursor::pos());
}

void QtStatusItem::remove() {
    removed_ = true;
    if (icon_)
        icon_->hide();
    closePopover();
}

} // namespace tovra::host
