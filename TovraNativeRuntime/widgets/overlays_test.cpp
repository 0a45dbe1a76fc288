// The overlays and the style effect offscreen: what a toast banner and the confirm card are
// made of, how their transitions start and end, and that shadows and opacity draw.
#include "TovraNativeRuntime/core/theme.h"
#include "TovraNativeRuntime/core/toast_store.h"
#include "TovraNativeRuntime/resources/icons/icons.h"
#include "TovraNativeRuntime/widgets/native_host_view.h"
#include "TovraNativeRuntime/widgets/overlays.h"
#include "TovraNativeRuntime/widgets/style_effect.h"
#include "TovraNativeRuntime/widgets/style_modifiers.h"
#include "TovraNativeRuntime/widgets/symbol_icon.h"
#include "TovraNativeRuntime/widgets/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tovra::native;

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void waitMs(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void savePng(QWidget &w, const char *name) {
    if (const char *out = getenv("TOVRA_WIDGETS_PNG_DIR"))
        w.grab().save(QString(out) + "/" + name);
}

std::unique_ptr<NativeHostView> host(const std::string &appId, const std::string &ui, int w = 480, int h = 400) {
    auto v = std::make_unique<NativeHostView>(appId, appId, ui, nullptr, nullptr, nullptr, nullptr, nullptr);
    v->resize(w, h);
    v->show();
    settle();
    return v;
}

QWidget *named(QWidget *root, const QString &name) {
    for (QWidget *w : root->findChildren<QWidget *>())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Switches the transitions on for one test.
struct Animated {
    Animated() { setOverlayAnimations(true); }
    ~Animated() { setOverlayAnimations(false); }
};

Value params(const char *json) { return *parseJSON(json); }

} // namespace

TEST(ToastBanner, SymbolTitleAndDescriptionInTheirStyles) {
    ToastStore::shared().clear();
    auto v = host("banner", R"({"type":"TestText","props":{"content":"below"}})");
    struct Case {
        const char *params;
        const char *symbol;
        QColor tint; // roughly; the platform's colours may be fed from the palette
    };
    const Case cases[] = {
        {R"({"title":"Saved","description":"All changes stored","color":"success","position":"top"})",
         "checkmark.circle.fill", QColor(52, 199, 89)},
        {R"({"title":"Careful","color":"warning","position":"top"})", "exclamationmark.triangle.fill",
         QColor(255, 149, 0)},
        {R"({"description":"Upload failed","color":"error","position":"bottom"})", "exclamationmark.octagon.fill",
         QColor(255, 59, 48)},
    };
    std::vector<int64_t> ids;
    for (const Case &c : cases) {
        EXPECT_EQ(toastSymbol("", params(c.params).find("color")->asString()), c.symbol);
        ids.push_back(*ToastStore::shared().push("banner", params(c.params)));
    }
    settle();
    savePng(*v, "toasts.png");

    QWidget *saved = named(v.get(), QString("toast:%1").arg(ids[0]));
    ASSERT_NE(saved, nullptr);
    auto labels = saved->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 3); // the symbol, the title, the description
    QLabel *title = labels[1], *desc = labels[2];
    EXPECT_EQ(title->text(), "Saved");
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(desc->font().pixelSize(), 12);
    EXPECT_LT(desc->geometry().top() - title->geometry().bottom(), 4); // one line under the other
    // The symbol is drawn in the tone's colour, left of the texts with 9 px between.
    QImage icon = labels[0]->pixmap().toImage();
    QColor mid = icon.pixelColor(icon.width() / 2, icon.height() / 6);
    EXPECT_NEAR(mid.red(), cases[0].tint.red(), 40);
    EXPECT_NEAR(mid.green(), cases[0].tint.green(), 40);
    EXPECT_EQ(title->geometry().left() - labels[0]->geometry().right() - 1, 9);
    // A shadow on the capsule, 14 and 10 px of padding around the row.
    auto *effect = qobject_cast<StyleEffect *>(saved->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->shadow());
    EXPECT_EQ(*effect->shadow(), (ShadowMetrics{10, 3, 0.18}));
    EXPECT_EQ(labels[0]->geometry().left(), 14);
    EXPECT_GE(title->geometry().top(), 10);
    // A description alone is the only text line; a tap removes only that toast.
    QWidget *failed = named(v.get(), QString("toast:%1").arg(ids[2]));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->findChildren<QLabel *>().size(), 2);
    QTest::mouseClick(failed, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return ToastStore::shared().toasts().size() == 2; }));
    settle();
    EXPECT_EQ(named(v.get(), QString("toast:%1").arg(ids[2])), nullptr);
    ToastStore::shared().clear();
}

TEST(ToastBanner, IconsComeFromTheSetAndToneSymbolsItLacksAreDrawn) {
    // A UI icon name goes through the icon table; a name outside it is the circle.
    EXPECT_EQ(toastSymbol("trash", "danger"), "trash");
    EXPECT_EQ(toastSymbol("no-such-icon", "danger"), "circle");
    EXPECT_EQ(toastSymbol("", "anything"), "info.circle.fill");
    QImage fromSet = tovra::icons::iconPixmap("trash", 32, Qt::red, 1).toImage();
    ASSERT_FALSE(fromSet.isNull());
    EXPECT_EQ(symbolPixmap("trash", 32, Qt::red).toImage(), fromSet);
    // The filled tone symbols are drawn here: round and in the tint, the info stem cut out.
    ASSERT_FALSE(tovra::icons::hasIcon("info.circle.fill"));
    QImage info = symbolPixmap("info.circle.fill", 32, Qt::red).toImage();
    EXPECT_EQ(info.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(info.pixelColor(16, 19).alpha(), 0);
    EXPECT_EQ(info.pixelColor(6, 16), QColor(Qt::red));
    QImage other = symbolPixmap("no.such.symbol", 32, Qt::red).toImage();
    EXPECT_EQ(other.pixelColor(16, 16), QColor(Qt::red));
}

TEST(ToastBanner, EntersFromItsEdgeAndLeavesTheSameWay) {
    ToastStore::shared().clear();
    auto v = host("glide", R"({"type":"TestText","props":{"content":"x"}})");
    Animated on;
    int64_t topId = *ToastStore::shared().push("glide", params(R"({"title":"Top","position":"top"})"));
    int64_t bottomId = *ToastStore::shared().push("glide", params(R"({"title":"Bottom","position":"bottom"})"));
    QWidget *top = named(v.get(), QString("toast:%1").arg(topId));
    QWidget *bottom = named(v.get(), QString("toast:%1").arg(bottomId));
    ASSERT_TRUE(top && bottom);
    // At the start of the transition: above the top edge and below the bottom one, unseen.
    EXPECT_LT(top->y(), 0);
    EXPECT_GE(bottom->y(), v->height());
    EXPECT_EQ(qobject_cast<StyleEffect *>(top->graphicsEffect())->opacity(), 0);
    auto *fade = qobject_cast<StyleEffect *>(top->graphicsEffect());
    ASSERT_TRUE(waitFor([&] { return fade->opacity() == 1; }));
    EXPECT_EQ(top->y(), 12);
    EXPECT_EQ(bottom->geometry().bottom() + 1, v->height() - 12);

    // A resize in the middle of a transition puts the banner in its place at once, for good.
    int64_t lateId = *ToastStore::shared().push("glide", params(R"({"title":"Late","position":"bottom"})"));
    QWidget *late = named(v.get(), QString("toast:%1").arg(lateId));
    ASSERT_NE(late, nullptr);
    v->resize(480, 300);
    EXPECT_EQ(late->geometry().bottom() + 1, 300 - 12);
    EXPECT_EQ(qobject_cast<StyleEffect *>(late->graphicsEffect())->opacity(), 1);
    waitMs(300);
    EXPECT_EQ(late->geometry().bottom() + 1, 300 - 12);

    // A leaving banner is no toast any more at once, and is gone after its transition.
    QPointer<QWidget> leaving = top;
    ToastStore::shared().remove(topId);
    EXPECT_FALSE(leaving->property("tovraType").isValid());
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(waitFor([&] { return leaving.isNull(); }));
    ToastStore::shared().clear();
}

TEST(ConfirmCard, TextStylesWrapAndTheShadow) {
    auto v = host("confirm-styles", R"({"type":"TestText","props":{"content":"below"}})", 600, 500);
    v->scope()->set("/state/_ui/_confirm",
                    params(R"({"show":true,"title":"Delete all seventeen notes of this notebook for good?",)"
                           R"("description":"They cannot be brought back once they are gone, not even from a backup.",)"
                           R"("confirmLabel":"Delete","cancelLabel":"Keep","color":"danger"})"));
    settle();
    savePng(*v, "confirm.png");
    QWidget *card = named(v.get(), "confirm:card");
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_LE(card->width(), 320);
    auto labels = card->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 2);
    QLabel *title = labels[0], *desc = labels[1];
    EXPECT_EQ(title->font().pixelSize(), 17);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(desc->font().pixelSize(), 15);
    EXPECT_EQ(desc->font().weight(), QFont::Normal);
    // The muted text is drawn lighter than the title (light palette offscreen).
    auto darkest = [](QWidget *w) {
        QImage img = w->grab().toImage();
        int least = 255;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                least = std::min(least, img.pixelColor(x, y).lightness());
        return least;
    };
    EXPECT_GT(darkest(desc), darkest(title) + 40);
    // Both texts wrap and are drawn whole inside the card, above the buttons.
    EXPECT_GT(title->height(), title->fontMetrics().height() * 3 / 2);
    EXPECT_GE(desc->height(), desc->heightForWidth(desc->width()));
    auto buttons = card->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_LT(desc->geometry().bottom(), buttons[0]->geometry().top());
    EXPECT_LE(buttons[0]->geometry().bottom(), card->height() - 20);
    for (QPushButton *b : buttons) {
        EXPECT_EQ(b->font().pixelSize(), 16);
        EXPECT_EQ(b->font().weight(), QFont::DemiBold);
    }
    auto *effect = qobject_cast<StyleEffect *>(card->graphicsEffect());
    ASSERT_TRUE(effect && effect->shadow());
    EXPECT_EQ(*effect->shadow(), (ShadowMetrics{24, 8, 0.25}));
}

// The confirm button is filled with its colour text's badge colour; a text that names no colour
// fills it with the accent rather than the label colour (black here, and in the dark as white
// as its caption).
TEST(ConfirmCard, ConfirmButtonFillFollowsItsColour) {
    auto v = host("confirm-tint", R"({"type":"TestText","props":{"content":"below"}})");
    auto rgb = [](const std::optional<DynamicColor> &c) {
        Rgba x = c->resolve(currentAppearance());
        return QColor::fromRgbF(float(x.r), float(x.g), float(x.b)).rgb();
    };
    struct Case {
        const char *color;
        QRgb want;
    };
    const Case cases[] = {{"danger", rgb(TvTheme::token("danger"))},
                          {"#22aa44", qRgb(0x22, 0xaa, 0x44)},
                          {"secondary", rgb(TvTheme::token("fg-muted"))},
                          {"red", rgb(TvTheme::token("accent"))},
                          {"", rgb(TvTheme::token("accent"))}};
    for (const Case &c : cases) {
        v->scope()->set("/state/_ui/_confirm", params((std::string(R"({"show":true,"title":"Sure?","color":")") +
                                                       c.color + R"("})").c_str()));
        v->passNow();
        settle();
        QWidget *card = named(v.get(), "confirm:card");
        ASSERT_TRUE(card && card->isVisible());
        QPushButton *ok = nullptr;
        for (QPushButton *b : card->findChildren<QPushButton *>())
            if (b->text() == "Confirm")
                ok = b;
        ASSERT_TRUE(ok);
        // Beside the caption, inside the rounded corners.
        QImage img = ok->grab().toImage();
        EXPECT_EQ(img.pixelColor(6, img.height() / 2).rgb(), c.want) << c.color;
    }
    savePng(*v, "confirm_tint.png");
}

TEST(ConfirmCard, FadesInAndOutOnlyWhenShowChanges) {
    auto v = host("confirm-fade", R"({"type":"TestText","props":{"content":"below"}})");
    QWidget *card = named(v.get(), "confirm:card");
    QWidget *overlay = card->parentWidget();
    Animated on;
    v->scope()->set("/state/_ui/_confirm", params(R"({"show":true,"title":"Sure?"})"));
    v->passNow();
    // Shown at once and transparent; opaque, without an effect of its own, when done.
    ASSERT_TRUE(overlay->isVisible());
    auto *fade = qobject_cast<StyleEffect *>(overlay->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(fade->opacity(), 1);
    ASSERT_TRUE(waitFor([&] { return overlay->graphicsEffect() == nullptr; }));
    // Another write that keeps "show" true starts no transition.
    v->scope()->set("/state/_ui/_confirm", params(R"({"show":true,"title":"Really sure?"})"));
    v->passNow();
    EXPECT_EQ(overlay->graphicsEffect(), nullptr);
    // Hiding fades out first, then hides.
    v->scope()->set("/state/_ui/_confirm", params(R"({"show":false})"));
    v->passNow();
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_TRUE(waitFor([&] { return !overlay->isVisible(); }));
    EXPECT_EQ(overlay->graphicsEffect(), nullptr);
}

TEST(StyleEffect, ShadowAndOpacityShareOneEffectThatGoesWithTheirClasses) {
    auto v = host("shadow", R"({"type":"TestStack","props":{"className":"p-8"},"children":[)"
                            R"({"type":"TestText","props":{"className":"p-4 bg-white shadow-2xl","content":"card"}}]})");
    QWidget *card = nullptr;
    for (QWidget *w : v->findChildren<QWidget *>())
        if (w->property("tovraAxPath").toString() == "ui.children[0]")
            card = w;
    ASSERT_NE(card, nullptr);
    auto *effect = qobject_cast<StyleEffect *>(card->graphicsEffect());
    ASSERT_TRUE(effect && effect->shadow());
    EXPECT_EQ(effect->opacity(), 1);
    savePng(*v, "shadow.png");
    // Below the card the shadow darkens the window; far away it does not.
    QImage img = v->grab().toImage();
    QRect g(card->mapTo(v.get(), QPoint(0, 0)), card->size());
    QColor under = img.pixelColor(g.center().x(), g.bottom() + 20);
    QColor far = img.pixelColor(g.center().x(), std::min(img.height() - 1, g.bottom() + 150));
    EXPECT_LT(under.lightness(), far.lightness() - 8);

    struct Case {
        const char *classes;
        bool effect, shadow;
        double opacity;
    };
    const Case cases[] = {
        {"shadow-2xl opacity-50", true, true, 0.5},
        {"opacity-50", true, false, 0.5},
        {"shadow-none opacity-100", false, false, 1},
        {"", false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.classes);
        auto s = parseTovraStyle(std::optional<std::string_view>(c.classes));
        applyTovraStyle(card, s);
        auto *e = qobject_cast<StyleEffect *>(card->graphicsEffect());
        ASSERT_EQ(e != nullptr, c.effect);
        if (e) {
            EXPECT_EQ(e->shadow().has_value(), c.shadow);
            EXPECT_DOUBLE_EQ(e->opacity(), c.opacity);
        }
    }
}

TEST(StyleModifiers, NamedTextStylesSizeTheFont) {
    QLabel l;
    struct Case {
        const char *classes;
        int px;
        QFont::Weight weight;
    };
    const Case cases[] = {
        {"", 17, QFont::Normal},
        {"text-sm", 12, QFont::Normal},              // caption1
        {"text-xl font-bold", 20, QFont::Bold},      // title3
        {"text-4xl", 34, QFont::Normal},             // largeTitle
        {"text-[20px]", 20, QFont::Normal},          // no style: the size itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.classes);
        applyTovraStyle(&l, parseTovraStyle(std::optional<std::string_view>(c.classes)));
        EXPECT_EQ(l.font().pixelSize(), c.px);
        EXPECT_EQ(l.font().weight(), c.weight);
    }
    EXPECT_FALSE(textStyleByName("headline2"));
    EXPECT_EQ(textStyleFont(QFont(), "headline").weight(), QFont::DemiBold);
}
