// Avatar (a picture clipped to a circle or rounded square, the initials until and unless it
// loads) and Image (a picture fitted or filled into its frame, a neutral placeholder).
#include "TovraNativeRuntime/components/common/component_support.h"
#include "TovraNativeRuntime/components/display/display_rules.h"
#include "TovraNativeRuntime/components/display/display_support.h"
#include "TovraNativeRuntime/components/display/display_views.h"
#include "TovraNativeRuntime/components/display/picture_loader.h"
#include "TovraNativeRuntime/core/props.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <optional>

namespace tovra::native {

namespace {

// Holds the picture of one source; a reply for an older source is ignored.
class PictureSlot {
public:
    // True when src differs from the one asked for last (a new load started).
    template <class F> bool want(QObject *owner, const std::string &src, F &&arrived) {
        if (src == src_)
            return false;
        src_ = src;
        image_ = QImage();
        const uint64_t gen = ++generation_;
        if (!isLoadableURL(src))
            return true;
        loading_ = true;
        loadPicture(src, owner, [this, gen, arrived = std::forward<F>(arrived)](QImage img) {
            if (gen != generation_)
                return;
            loading_ = false;
            image_ = std::move(img);
            arrived();
        });
        return true;
    }
    const QImage &image() const { return image_; }
    bool loading() const { return loading_; }

private:
    std::string src_ = std::string("\x01", 1);
    QImage image_;
    uint64_t generation_ = 0;
    bool loading_ = false;
};

void markImage(QWidget *w, const QImage &img) {
    w->setProperty("tovraImage", img.isNull() ? QVariant() : QVariant(img.size()));
}

// Draws img into r, filling (cropped) or fitting (letterboxed).
void drawPicture(QPainter &p, const QRectF &r, const QImage &img, bool fit) {
    QSizeF s = img.size();
    s.scale(r.size(), fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    const QRectF target(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2, s.width(), s.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, img);
}

class AvatarWidget : public QLabel {
public:
    explicit AvatarWidget(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    PictureSlot picture;
    bool square = false;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath clip;
        if (square)
            clip.addRoundedRect(r, 6, 6);
        else
            clip.addEllipse(r);
        p.setClipPath(clip);
        if (!picture.image().isNull()) {
            drawPicture(p, r, picture.image(), false);
            return;
        }
        p.fillRect(r, tokenColor("accent", 0.25));
        QFont f = textFont(TextStyle::caption, font());
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(tokenColor("fg"));
        p.drawText(r, Qt::AlignCenter, text());
    }
};

class AvatarView final : public WidgetView<AvatarWidget> {
public:
    using WidgetView::WidgetView;
    void applyProps(const Object &props, const std::vector<std::string> &) override {
        const auto p = props::AvatarProps::decode(props);
        const int side = avatarSide(p.size);
        w()->setFixedSize(side, side);
        w()->square = p.shape == "square";
        // The initials stay the label's text, for automation, under a picture too.
        w()->setText(qs(avatarInitials(p.name.value_or(""))));
        QPointer<AvatarWidget> self(w());
        w()->picture.want(w(), p.src.value_or(""), [self] {
            if (!self)
                return;
            markImage(self, self->picture.image());
            self->update();
        });
        w()->update();
    }
};

class ImageWidget : public QLabel {
public:
    explicit ImageWidget(QWidget *parent) : QLabel(parent) {}
    PictureSlot picture;
    bool fit = false;
    // The sides the node fixes; a free side follows the picture's aspect.
    std::optional<int> width, height;

    QSize sizeHint() const override {
        const QSize img = picture.image().size();
        if (picture.image().isNull() || img.isEmpty())
            return QSize(width.value_or(64), height.value_or(64));
        auto scaled = [](int side, int num, int den) {
            return int(std::min<int64_t>(int64_t(side) * num / den, QWIDGETSIZE_MAX));
        };
        if (width && !height)
            return QSize(*width, scaled(*width, img.height(), img.width()));
        if (height && !width)
            return QSize(scaled(*height, img.width(), img.height()), *height);
        return QSize(width.value_or(std::min(img.width(), 4096)), height.value_or(std::min(img.height(), 4096)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.setClipRect(r);
        if (!picture.image().isNull()) {
            drawPicture(p, r, picture.image(), fit);
            return;
        }
        const QColor secondary = toQColor(systemColorByName("secondaryLabelColor").value_or(DynamicColor{}));
        QColor back = secondary;
        back.setAlphaF(0.15);
        p.fillRect(r, back);
        const int px = 20;
        const QPixmap photo = tovra::icons::iconPixmap("photo", px, secondary, devicePixelRatioF());
        p.drawPixmap(QPointF(r.center().x() - px / 2.0, r.center().y() - px / 2.0), photo);
    }
};

class ImageView final : public WidgetView<ImageWidget> {
public:
    explicit ImageView(QWidget *parent) : WidgetView(parent) { markIcon(w(), "photo"); }
    void applyProps(const Object &props, const std::vector<std::string> &changed) override {
        const auto p = props::ImageProps::decode(props);
        w()->fit = p.fit == "contain";
        w()->setAccessibleName(qs(p.alt.value_or("")));
        applyClassStyle(w(), props, changed, TextStyle::body);
        auto px = [](const std::optional<double> &v) {
            return v ? std::optional<int>(int(propInteger(*v, 0, QWIDGETSIZE_MAX))) : std::nullopt;
        };
        const auto width = px(p.width), height = px(p.height);
        w()->width = width;
        w()->height = height;
        if (width)
            w()->setFixedWidth(*width);
        if (height)
            w()->setFixedHeight(*height);
        // A side left free is the one the picture's aspect gives.
        w()->setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Preferred,
                           height || width ? QSizePolicy::Fixed : QSizePolicy::Preferred);
        w()->updateGeometry();
        QPointer<ImageWidget> self(w());
        w()->picture.want(w(), p.src, [self] {
            if (!self)
                return;
            markImage(self, self->picture.image());
            markIcon(self, self->picture.image().isNull() ? "photo" : "");
            self->updateGeometry();
            self->update();
        });
        w()->update();
    }
};

} // namespace

void registerPictureViews(DispatchTable &table) {
    table.registerFactory("Avatar", factoryOf<AvatarView>());
    table.registerFactory("Image", factoryOf<ImageView>());
}

} // namespace tovra::native
