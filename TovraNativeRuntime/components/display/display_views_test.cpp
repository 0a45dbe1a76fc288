// The display rows drawn offscreen under a host view: what each shows and what a click sends.
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/picture_loader.h"
#include "TovraNativeRuntime/components/display/tint_frame.h"
#include "TovraNativeRuntime/components/display/view_test_support.h"
#include "TovraNativeRuntime/widgets/style_effect.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QElapsedTimer>
#include <QLayout>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tovra::native;
using namespace tovra::native::testing;

namespace {

QString hex(const DynamicColor &c) {
    return toQColor(c).name();
}

QString fg(QWidget *w) {
    return w ? w->property("tovraFg").toString() : QString();
}

void click(QWidget *w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

// Clicks the named part of a view (its first).
void clickPart(Host &h, QWidget *view, const char *part) {
    auto parts = h.parts(view, part);
    ASSERT_FALSE(parts.empty()) << part;
    click(parts[0]);
}

// The first descendant of a class without its own meta-object (findChild cannot tell those).
template <class T> T *descendant(QWidget *w) {
    for (QWidget *c : w->findChildren<QWidget *>())
        if (auto *t = dynamic_cast<T *>(c))
            return t;
    return nullptr;
}

QLabel *labelIn(QWidget *w, const QString &text) {
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

} // namespace

TEST(DisplayViews, IconsBySizeAndColour) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Icon","props":{"symbol":"search","size":"LG"}},
        {"type":"Icon","props":{"symbol":"search","size":20}},
        {"type":"Icon","props":{"symbol":"gear-six","color":"Danger"}},
        {"type":"Icon","props":{"symbol":"Search","color":"accent"}},
        {"type":"Icon","props":{"symbol":""}}]})");
    struct Case {
        const char *path;
        int px;
        const char *symbol;
        QString fg;
    } cases[] = {
        {"ui.children[0]", 20, "magnifyingglass", ""},
        {"ui.children[1]", 16, "magnifyingglass", ""},
        {"ui.children[2]", 16, "gearshape.fill", hex(*systemColorByName("systemRed"))},
        {"ui.children[3]", 16, "circle", ""},
        {"ui.children[4]", 0, "", ""},
    };
    for (const auto &c : cases) {
        auto *w = h.at<QLabel>(c.path);
        ASSERT_NE(w, nullptr) << c.path;
        EXPECT_EQ(w->width(), c.px) << c.path;
        EXPECT_EQ(w->property("tovraIcon").toString().toStdString(), c.symbol) << c.path;
        EXPECT_EQ(fg(w), c.fg) << c.path;
    }
    // Without a colour word the icon is drawn in the colour around it.
    QImage img = h.at<QLabel>("ui.children[3]")->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QColor around = h.at("ui.children[3]")->palette().color(QPalette::WindowText);
    bool found = false;
    for (int y = 0; y < img.height() && !found; ++y)
        for (int x = 0; x < img.width() && !found; ++x)
            if (qAlpha(img.pixel(x, y)) > 200)
                found = QColor(img.pixel(x, y)).rgb() == around.rgb();
    EXPECT_TRUE(found);
}

TEST(DisplayViews, ProgressPercentagesAndBands) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Progress","props":{"value":1,"max":3,"label":"a","color":"primary"}},
        {"type":"Progress","props":{"value":1,"max":8,"label":"b"}},
        {"type":"Progress","props":{"value":1,"max":200,"label":"c"}},
        {"type":"Progress","props":{"value":30,"max":0,"label":"d"}},
        {"type":"Progress","props":{"value":60,"max":100,"color":"primary",
          "bands":[{"upTo":50,"color":"success"},{"upTo":80,"color":"warning"},{"color":"danger"}]}},
        {"type":"Meter","props":{"value":150,"min":0,"max":100,"label":"m"}}]})");
    struct Case {
        const char *path, *percent;
        double value;
    } cases[] = {{"ui.children[0]", "33%", 1 / 3.0},
                 {"ui.children[1]", "13%", 0.125},
                 {"ui.children[2]", "1%", 0.005},
                 {"ui.children[3]", "0%", 0}};
    for (const auto &c : cases) {
        QWidget *w = h.at(c.path);
        ASSERT_NE(w, nullptr) << c.path;
        auto parts = h.parts(w, "percent");
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(qobject_cast<QLabel *>(parts[0])->text().toStdString(), c.percent) << c.path;
        EXPECT_DOUBLE_EQ(w->property("tovraFraction").toDouble(), c.value) << c.path;
    }
    // No label: no caption row, so no percentage.
    EXPECT_FALSE(h.parts(h.at("ui.children[4]"), "percent")[0]->isVisibleTo(h.view.get()));
    EXPECT_EQ(fg(h.at("ui.children[4]")), hex(*TvTheme::token("warning")));
    EXPECT_EQ(fg(h.at("ui.children[0]")), hex(*TvTheme::token("accent")));
    EXPECT_DOUBLE_EQ(h.at("ui.children[5]")->property("tovraFraction").toDouble(), 1);
    // A new accent tints the bars again.
    ASSERT_TRUE(setSystemColour("controlAccentColor", DynamicColor{{1, 0, 1, 1}, {1, 0, 1, 1}}));
    AppearanceMonitor::shared().systemColorsChanged();
    EXPECT_EQ(fg(h.at("ui.children[0]")), "#ff00ff");
    setSystemColour("controlAccentColor", DynamicColor{{0, 122 / 255.0, 1, 1}, {10 / 255.0, 132 / 255.0, 1, 1}});
    AppearanceMonitor::shared().systemColorsChanged();
}

TEST(DisplayViews, CardsAreGroupBoxesOrShadowedPanels) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Card","props":{"title":"Plain","description":"box"},"children":[{"type":"TestText","props":{"content":"in"}}]},
        {"type":"Card","props":{"title":"Panel","className":"bg-white"},"children":[{"type":"TestText","props":{"content":"in"}}]},
        {"type":"Card","props":{"className":"bg-white p-2 rounded-lg opacity-50"}}]})");
    QWidget *plain = h.at("ui.children[0]"), *panel = h.at("ui.children[1]"), *small = h.at("ui.children[2]");
    ASSERT_TRUE(plain && panel && small);
    auto *box = plain->findChild<QGroupBox *>();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->layout()->contentsMargins(), QMargins(8, 6, 8, 6));
    EXPECT_NE(labelIn(box, "in"), nullptr);
    EXPECT_NE(labelIn(box, "box"), nullptr);
    EXPECT_FALSE(descendant<TintFrame>(plain)->isVisible());

    auto *frame = descendant<TintFrame>(panel);
    ASSERT_TRUE(frame && frame->isVisible());
    EXPECT_FALSE(panel->findChild<QGroupBox *>()->isVisible());
    EXPECT_EQ(frame->box()->contentsMargins(), QMargins(16, 14, 16, 14));
    // The shadow is the card's, so that it falls outside the panel that fills the card.
    auto *shadow = qobject_cast<StyleEffect *>(panel->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->shadow(), (ShadowMetrics{10, 3, 0.14}));
    EXPECT_EQ(frame->fill().name(), "#ffffff");
    EXPECT_NE(labelIn(frame, "in"), nullptr);
    EXPECT_EQ(descendant<TintFrame>(small)->box()->contentsMargins(), QMargins(8, 8, 8, 8));
    EXPECT_NE(small->graphicsEffect(), nullptr); // half opacity
    EXPECT_EQ(plain->graphicsEffect(), nullptr);
}

TEST(DisplayViews, AlertsTagsAndBadges) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Alert","props":{"title":"Careful","color":"warning"}},
        {"type":"Alert","props":{"title":"Capital","color":"Danger","dismissable":true}},
        {"type":"Alert","props":{"title":"Bare","color":"danger","icon":"","dismissable":true,
                                 "onDismiss":{"action":"state.set","path":"/state/gone","value":true}}},
        {"type":"Tag","props":{"label":"t","removable":true,"onRemove":{"action":"remove"}}},
        {"type":"Tag","props":{"label":"u","removable":true}},
        {"type":"Badge","props":{"content":3,"dot":true,"color":"success"}},
        {"type":"Badge","props":{"content":"new","icon":"star"}}]})");
    auto iconOf = [](QWidget *view) {
        for (QLabel *l : view->findChildren<QLabel *>())
            if (l->property("tovraIcon").isValid())
                return l;
        return static_cast<QLabel *>(nullptr);
    };
    QLabel *warn = iconOf(h.at("ui.children[0]"));
    ASSERT_NE(warn, nullptr);
    EXPECT_EQ(warn->property("tovraIcon").toString(), "exclamationmark.triangle");
    EXPECT_EQ(fg(warn), hex(*systemColorByName("systemOrange")));
    QLabel *capital = iconOf(h.at("ui.children[1]"));
    EXPECT_EQ(capital->property("tovraIcon").toString(), "info.circle");
    EXPECT_EQ(fg(capital), hex(*TvTheme::token("fg")));
    EXPECT_EQ(iconOf(h.at("ui.children[2]"))->property("tovraIcon").toString(), "");

    // Dismissing hides the alert, with or without a handler, and sends the raw handler.
    clickPart(h, h.at("ui.children[1]"), "dismiss");
    EXPECT_FALSE(h.at("ui.children[1]")->isVisible());
    EXPECT_TRUE(h.actions->seen.empty());
    clickPart(h, h.at("ui.children[2]"), "dismiss");
    EXPECT_FALSE(h.at("ui.children[2]")->isVisible());
    ASSERT_EQ(h.actions->seen.size(), 1u);
    EXPECT_EQ(toJSON(h.actions->seen[0]), R"({"action":"state.set","path":"/state/gone","value":true})");
    // A later pass keeps it hidden: the flag lives on the widget.
    h.view->passNow();
    EXPECT_FALSE(h.at("ui.children[2]")->isVisible());

    clickPart(h, h.at("ui.children[3]"), "remove");
    ASSERT_EQ(h.actions->seen.size(), 2u);
    EXPECT_EQ(toJSON(h.actions->seen[1]), R"({"action":"remove"})");
    clickPart(h, h.at("ui.children[4]"), "remove"); // a button without a handler does nothing
    EXPECT_EQ(h.actions->seen.size(), 2u);
    EXPECT_TRUE(h.at("ui.children[3]")->isVisible()); // a tag never hides itself

    QWidget *dot = h.at("ui.children[5]");
    EXPECT_EQ(dot->size(), QSize(8, 8));
    EXPECT_EQ(static_cast<TintFrame *>(dot)->fill().name(), hex(*TvTheme::token("success")));
    EXPECT_NE(labelIn(h.at("ui.children[6]"), "new"), nullptr);
}

TEST(DisplayViews, AvatarsSkeletonsAndBreadcrumbs) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Avatar","props":{"name":"Ada Lovelace"}},
        {"type":"Avatar","props":{"name":"Jean Paul Sartre","size":"lg","shape":"square"}},
        {"type":"Avatar","props":{"name":"   ","src":"photo.png"}},
        {"type":"Skeleton","props":{"lines":2.7}},
        {"type":"Skeleton","props":{"lines":1e9}},
        {"type":"Breadcrumb","children":[
            {"type":"BreadcrumbItem","props":{"label":"Home","href":"https://example.com"}},
            {"type":"BreadcrumbItem","props":{"label":"Docs","onClick":{"action":"go"},"href":"https://x.org"}},
            {"type":"BreadcrumbItem","props":{"label":"Here"}}]},
        {"type":"Breadcrumb","props":{"separator":""},"children":[{"type":"BreadcrumbItem","props":{"label":"One"}}]}]})");
    struct A {
        const char *path, *initials;
        int side;
    } avatars[] = {{"ui.children[0]", "AL", 36}, {"ui.children[1]", "JP", 56}, {"ui.children[2]", "?", 36}};
    for (const auto &a : avatars) {
        auto *w = h.at<QLabel>(a.path);
        ASSERT_NE(w, nullptr) << a.path;
        EXPECT_EQ(w->text().toStdString(), a.initials) << a.path;
        EXPECT_EQ(w->size(), QSize(a.side, a.side)) << a.path;
    }
    EXPECT_EQ(h.parts(h.at("ui.children[3]"), "bar").size(), 2u);
    EXPECT_EQ(h.parts(h.at("ui.children[4]"), "bar").size(), 100u);
    EXPECT_EQ(h.parts(h.at("ui.children[3]"), "bar")[0]->height(), 12);

    QWidget *crumbs = h.at("ui.children[5]");
    auto seps = h.parts(crumbs, "separator");
    ASSERT_EQ(seps.size(), 2u);
    EXPECT_EQ(qobject_cast<QLabel *>(seps[0])->text(), "/");
    EXPECT_TRUE(h.parts(h.at("ui.children[6]"), "separator").empty());
    click(h.at("ui.children[5].children[0]"));
    click(h.at("ui.children[5].children[1]"));
    click(h.at("ui.children[5].children[2]"));
    EXPECT_EQ(h.opened, std::vector<std::string>{"https://example.com"});
    ASSERT_EQ(h.actions->seen.size(), 1u);
    EXPECT_EQ(toJSON(h.actions->seen[0]), R"({"action":"go"})");
    EXPECT_EQ(fg(h.at("ui.children[5].children[2]")), hex(*TvTheme::token("fg")));
    EXPECT_EQ(fg(h.at("ui.children[5].children[0]")), hex(*TvTheme::token("accent")));
}

TEST(DisplayViews, LinksSendTheirHandlerOrOpenOnlyWebAndMailAddresses) {
    Host h(R"({"type":"TestStack","children":[
        {"type":"Link","props":{"label":"handled","href":"https://example.com/a","onClick":{"action":"tap"}}},
        {"type":"Link","props":{"label":"web","href":"https://example.com/b","icon":"star"}},
        {"type":"Link","props":{"label":"path","href":"/path","icon":"star"}},
        {"type":"Link","props":{"label":"file","href":"file:///etc/passwd"}},
        {"type":"Link","props":{"label":"mail","href":"mailto:ada@example.com"}},
        {"type":"Link","props":{"label":"app","href":"x-other://launch?evil=1"}}]})");
    for (int i = 0; i < 6; ++i)
        click(h.at(QString("ui.children[%1]").arg(i)));
    ASSERT_EQ(h.actions->seen.size(), 1u);
    EXPECT_EQ(toJSON(h.actions->seen[0]), R"({"action":"tap"})");
    EXPECT_EQ(h.opened, (std::vector<std::string>{"https://example.com/b", "mailto:ada@example.com"}));
    auto icons = [](QWidget *link) {
        QStringList out;
        for (QLabel *l : link->findChildren<QLabel *>())
            if (l->property("tovraIcon").isValid() && !l->property("tovraIcon").toString().isEmpty())
                out << l->property("tovraIcon").toString();
        return out;
    };
    EXPECT_EQ(icons(h.at("ui.children[1]")), QStringList{"arrow.up.right"}); // external: the arrow, no icon
    EXPECT_EQ(icons(h.at("ui.children[2]")), QStringList{"star"});
    EXPECT_EQ(icons(h.at("ui.children[4]")), QStringList{});
    EXPECT_EQ(qobject_cast<QAbstractButton *>(h.at("ui.children[1]"))->text(), "web");
    h.png("links.png");
}

namespace {

std::string pngFile(const std::filesystem::path &p, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    img.save(QString::fromStdString(p.string()));
    return "file://" + p.string();
}

} // namespace

TEST(DisplayViews, PicturesLoadOnlyFromRegularFilesWithinTheCap) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tovra-images-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string ok = pngFile(dir / "ok.png", 30, 20);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string ui = R"({"type":"TestStack","children":[
        {"type":"Image","props":{"src":")" + ok + R"(","width":120,"fit":"contain"}},
        {"type":"Image","props":{"src":"file:///dev/zero","width":40,"height":40,"alt":"zero"}},
        {"type":"Image","props":{"src":"file://)" + (dir / "fifo").string() + R"(","width":40,"height":40}},
        {"type":"Image","props":{"src":"photo.png","width":40,"height":40}},
        {"type":"Avatar","props":{"name":"Ada Lovelace","src":")" + ok + R"("}}]})";
    Host h(ui);
    ASSERT_TRUE(waitFor([&] { return h.at("ui.children[0]")->property("tovraImage").isValid(); }));
    EXPECT_EQ(h.at("ui.children[0]")->property("tovraImage").toSize(), QSize(30, 20));
    EXPECT_EQ(h.at("ui.children[0]")->width(), 120);
    ASSERT_TRUE(waitFor([&] { return h.at("ui.children[4]")->property("tovraImage").isValid(); }));
    // The device, the FIFO and the name without a scheme stay placeholders, and nothing hangs.
    settle();
    for (const char *p : {"ui.children[1]", "ui.children[2]", "ui.children[3]"}) {
        EXPECT_FALSE(h.at(p)->property("tovraImage").isValid()) << p;
        EXPECT_EQ(h.at(p)->property("tovraIcon").toString(), "photo") << p;
    }
    EXPECT_EQ(h.at("ui.children[1]")->accessibleName(), "zero");
    EXPECT_EQ(h.at<QLabel>("ui.children[4]")->text(), "AL");
    fs::remove_all(dir);
}

TEST(DisplayViews, DataURLsGiveTheBytesTheyHoldWithinTheCap) {
    const std::string big = "data:;base64," + QByteArray(kMaxPictureBytes + 3, 'x').toBase64().toStdString();
    struct Case {
        std::string url;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"data:image/png;base64,aGVsbG8=", QByteArray("hello")},
        {"DATA:text/plain;BASE64,aGk=", QByteArray("hi")},
        {"data:,a%20b%2Cc", QByteArray("a b,c")},
        {"data:;base64,aGk%3D", QByteArray("hi")}, // the escapes go first
        {"data:image/png;base64,@@@", std::nullopt},
        {"data:image/png;base64", std::nullopt}, // no comma
        {"data:,", std::nullopt},                // nothing held
        {"https://example.com/a.png", std::nullopt},
        {"data", std::nullopt},
        {big, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataURLBytes(c.url), c.bytes) << c.url.substr(0, 60);
}

TEST(DisplayViews, DataURLPicturesLoad) {
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    const std::string url = "data:image/png;base64," + png.toBase64().toStdString();
    Host h(R"({"type":"TestStack","children":[
        {"type":"Image","props":{"src":")" + url + R"(","width":40,"height":40}},
        {"type":"Avatar","props":{"name":"Ada Lovelace","src":")" + url + R"("}},
        {"type":"Image","props":{"src":"data:image/png;base64,bm90IGEgcGljdHVyZQ==","width":40,"height":40}}]})");
    for (const char *p : {"ui.children[0]", "ui.children[1]"}) {
        ASSERT_TRUE(waitFor([&] { return h.at(p)->property("tovraImage").isValid(); })) << p;
        EXPECT_EQ(h.at(p)->property("tovraImage").toSize(), QSize(7, 5)) << p;
    }
    // Bytes that are no picture leave the placeholder.
    settle();
    EXPECT_FALSE(h.at("ui.children[2]")->property("tovraImage").isValid());
    EXPECT_EQ(h.at("ui.children[2]")->property("tovraIcon").toString(), "photo");
}

namespace {

// A web server on the loopback for pictures: /ok.png a picture, /huge a body announced as
// 64 MiB that keeps coming, /away a redirect to a local file.
class PictureServer {
public:
    PictureServer() {
        QImage img(12, 9, QImage::Format_RGB32);
        img.fill(Qt::red);
        QBuffer b(&png_);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
        });
    }
    std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path; }

private:
    void answer(QTcpSocket *s) {
        const QByteArray req = s->readAll();
        if (req.startsWith("GET /ok.png")) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png_.size()) +
                     "\r\n\r\n" + png_);
        } else if (req.startsWith("GET /huge")) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 67108864\r\n\r\n");
            // Far more than the cap, written as the client reads.
            auto *more = new QTimer(s);
            QObject::connect(more, &QTimer::timeout, s, [s] {
                if (s->bytesToWrite() < (1 << 20))
                    s->write(QByteArray(1 << 20, 'x'));
            });
            more->start(1);
        } else {
            s->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/hosts\r\nContent-Length: 0\r\n\r\n");
        }
    }
    QTcpServer server_;
    QByteArray png_;
};

} // namespace

TEST(DisplayViews, WebPicturesLoadWithinTheCap) {
    PictureServer server;
    const std::string ui = R"({"type":"TestStack","children":[
        {"type":"Image","props":{"src":")" + server.url("/ok.png") + R"(","width":40,"height":40}},
        {"type":"Image","props":{"src":")" + server.url("/huge") + R"(","width":40,"height":40}},
        {"type":"Image","props":{"src":")" + server.url("/away") + R"(","width":40,"height":40}}]})";
    Host h(ui);
    ASSERT_TRUE(waitFor([&] { return h.at("ui.children[0]")->property("tovraImage").isValid(); }, 20000));
    EXPECT_EQ(h.at("ui.children[0]")->property("tovraImage").toSize(), QSize(12, 9));
    // The endless body is cut off at the cap and the redirect to a file is not followed: both
    // stay placeholders; waited for long enough that the cap was passed.
    QElapsedTimer t;
    t.start();
    waitFor([&] { return t.elapsed() > 1500; }, 3000);
    EXPECT_FALSE(h.at("ui.children[1]")->property("tovraImage").isValid());
    EXPECT_FALSE(h.at("ui.children[2]")->property("tovraImage").isValid());
}

TEST(DisplayViews, PictureOfTheDisplayComponents) {
    Host h(R"({"type":"TestStack","className":"p-4 gap-2","children":[
        {"type":"Card","props":{"title":"Card","description":"A group box"},"children":[
            {"type":"Progress","props":{"value":42,"max":100,"label":"Upload","color":"primary"}}]},
        {"type":"Card","props":{"title":"Panel","className":"bg-white"},"children":[
            {"type":"Meter","props":{"value":65,"min":0,"max":100,"label":"Disk",
              "bands":[{"upTo":50,"color":"success"},{"upTo":80,"color":"warning"},{"color":"danger"}]}}]},
        {"type":"Alert","props":{"title":"Heads up","description":"Something to know","color":"warning","dismissable":true}},
        {"type":"Alert","props":{"title":"Done","color":"success"}},
        {"type":"TestStack","children":[
            {"type":"Badge","props":{"content":"new","color":"primary","icon":"star"}},
            {"type":"Tag","props":{"label":"design","color":"#af52de","removable":true}},
            {"type":"Badge","props":{"content":"x","dot":true,"color":"danger"}}]},
        {"type":"Avatar","props":{"name":"Ada Lovelace","size":"lg"}},
        {"type":"Skeleton","props":{"lines":2}},
        {"type":"Link","props":{"label":"Open the site","href":"https://example.com"}},
        {"type":"Breadcrumb","children":[{"type":"BreadcrumbItem","props":{"label":"Home","icon":"house","href":"https://x.org"}},
            {"type":"BreadcrumbItem","props":{"label":"Here"}}]},
        {"type":"EmptyState","props":{"title":"Nothing yet","description":"Add an item","icon":"inbox"}},
        {"type":"Image","props":{"width":80,"height":48}}]})",
           480, 900);
    h.png("display.png");
    EXPECT_NE(h.at("ui.children[0]"), nullptr);
}
