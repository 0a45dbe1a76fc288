#include "Tovra/TovraWindow/host_window_qt.h"

#include "Tovra/Automation/automation_input.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace tovra::host {

void QtHostWindow::setTitle(const std::string &title) {
    if (w_)
        w_->setWindowTitle(QString::fromStdString(title));
}

void QtHostWindow::setMinimumSize(Size s) {
    if (w_)
        w_->setMinimumSize(int(s.width), int(s.height));
}

void QtHostWindow::setFrameless() {
    // The scene sets the flag before the window shows; changing it later hides the window.
    if (!w_ || (w_->windowFlags() & Qt::FramelessWindowHint))
        return;
    bool shown = w_->isVisible();
    w_->setWindowFlag(Qt::FramelessWindowHint, true);
    if (shown)
        QMetaObject::invokeMethod(w_.data(), "show", Qt::QueuedConnection);
}

void QtHostWindow::setDark(bool dark) {
    if (!w_)
        return;
    QPalette p = QApplication::style()->standardPalette();
    if (dark) {
        p.setColor(QPalette::Window, QColor(30, 30, 30));
        p.setColor(QPalette::WindowText, Qt::white);
        p.setColor(QPalette::Base, QColor(40, 40, 40));
        p.setColor(QPalette::Text, Qt::white);
        p.setColor(QPalette::Button, QColor(50, 50, 50));
        p.setColor(QPalette::ButtonText, Qt::white);
    }
    w_->setPalette(p);
}

// The saved frame is the frame geometry: the window's outer rectangle.
void QtHostWindow::setFrame(Frame f) {
    if (!w_)
        return;
    QRect inner = w_->geometry(), outer = w_->frameGeometry();
    int left = inner.x() - outer.x(), top = inner.y() - outer.y();
    int extraW = outer.width() - inner.width(), extraH = outer.height() - inner.height();
    w_->setGeometry(int(f.x) + left, int(f.y) + top, std::max(1, int(f.width) - extraW),
                    std::max(1, int(f.height) - extraH));
}

Frame QtHostWindow::frame() const {
    if (!w_)
        return {};
    QRect r = w_->frameGeometry();
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}

void QtHostWindow::setContentSize(Size s) {
    if (w_)
        w_->resize(int(s.width), int(s.height));
}

void QtHostWindow::center() {
    if (!w_)
        return;
    QScreen *screen = w_->screen() ? w_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    QRect r = w_->frameGeometry();
    w_->move(area.center() - QPoint(r.width() / 2, r.height() / 2));
}

void QtHostWindow::bringToFront() {
    if (!w_)
        return;
    w_->show();
    w_->raise();
    w_->activateWindow();
}

bool QtHostWindow::closable() const { return w_ && !(w_->windowFlags() & Qt::FramelessWindowHint); }

void QtHostWindow::performClose() {
    if (w_)
        w_->close();
}

void QtHostWindow::close() {
    if (w_)
        w_->close();
}

TovraMainWindow::TovraMainWindow(QWidget *content) : host_(std::make_shared<QtHostWindow>(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content)
        layout->addWidget(content);
}

void TovraMainWindow::setContent(TovraContentView *c) {
    content_ = c;
    layout()->addWidget(c);
}

void TovraMainWindow::moveEvent(QMoveEvent *e) {
    QWidget::moveEvent(e);
    if (host_->observer && host_->observer->moved && isVisible())
        host_->observer->moved();
}

void TovraMainWindow::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    if (host_->observer && host_->observer->moved && isVisible())
        host_->observer->moved();
}

void TovraMainWindow::closeEvent(QCloseEvent *e) {
    QWidget::closeEvent(e);
    if (host_->observer && host_->observer->willClose) {
        auto f = host_->observer->willClose; // the handler drops the observer
        f();
    }
    e->accept();
}

void TovraMainWindow::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        reportVisibility();
}

void TovraMainWindow::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    reportVisibility();
}

void TovraMainWindow::hideEvent(QHideEvent *e) {
    QWidget::hideEvent(e);
    reportVisibility();
}

void TovraMainWindow::reportVisibility() {
    bool visible = isVisible() && !isMinimized();
    if (lastVisible_ == visible)
        return;
    lastVisible_ = visible;
    if (host_->observer && host_->observer->visibility)
        host_->observer->visibility(visible);
}

void TovraWindowScene::openWindow(const TovraWindowKey &key) {
    if (auto it = windows_.find(key); it != windows_.end() && it->second) {
        it->second->host()->bringToFront();
        return;
    }
    auto *w = new TovraMainWindow();
    auto ctx = registry_.context(key);
    if (!ctx) {
        // A window without its context (one recreated on its own) shows nothing.
        w->resize(1, 1);
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->show();
        return;
    }
    auto *content = new TovraContentView(ctx->app, ctx->client, ctx->scope, false, ctx->renderer, ctx->locale,
                                         &registry_, w);
    std::weak_ptr<QtHostWindow> weak = w->host();
    TovraWindowRegistry *reg = &registry_;
    content->onWindowFound = [reg, weak, key] {
        if (auto h = weak.lock())
            reg->registerWindow(h, key);
    };
    w->setContent(content);
    if (ctx->frameless)
        w->setWindowFlag(Qt::FramelessWindowHint, true);
    auto *settings = new QShortcut(QKeySequence("Ctrl+,"), w);
    connect(settings, &QShortcut::activated, w, [this, w] {
        if (onSettingsCommand)
            onSettingsCommand(w);
    });
    windows_[key] = w;
    w->show();
}

namespace {

TovraWindowScene *currentScene = nullptr;

std::map<std::string, TovraWindowScene::NamedContent> &namedContent() {
    static auto *makers = new std::map<std::string, TovraWindowScene::NamedContent>();
    return *makers;
}

} // namespace

TovraWindowScene::TovraWindowScene(TovraWindowRegistry &registry) : registry_(registry) { currentScene = this; }

TovraWindowScene::~TovraWindowScene() {
    if (currentScene == this)
        currentScene = nullptr;
}

void TovraWindowScene::setNamedContent(const std::string &id, NamedContent make) { namedContent()[id] = std::move(make); }

TovraWindowScene *TovraWindowScene::current() { return currentScene; }

void TovraWindowScene::openNamed(const std::string &id, const std::string &value) {
    std::string slot = id + '\x02' + value;
    if (auto it = named_.find(slot); it != named_.end() && it->second) {
        it->second->show();
        it->second->raise();
        it->second->activateWindow();
        return;
    }
    // Filled by the settings, store and onboarding windows; until then, their titles.
    static const std::map<std::string, std::string> titles = {
        {"settings", "Settings"}, {"store", "Tovras"}, {"onboarding", "Welcome"}, {"tovra-settings", "Settings"}};
    auto t = titles.find(id);
    if (t == titles.end())
        return;
    QWidget *w = nullptr;
    if (auto m = namedContent().find(id); m != namedContent().end() && m->second) {
        w = m->second(value);
        if (w == nullptr)
            return;
    } else {
        w = new QWidget();
        w->setWindowTitle(QString::fromStdString(t->second));
        w->resize(480, 360);
    }
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QString::fromStdString("window-" + id));
    named_[slot] = w;
    w->show();
}

TovraMainWindow *TovraWindowScene::window(const TovraWindowKey &key) const {
    auto it = windows_.find(key);
    return it == windows_.end() ? nullptr : it->second.data();
}

QWidget *TovraWindowScene::named(const std::string &id, const std::string &value) const {
    auto it = named_.find(id + '\x02' + value);
    return it == named_.end() ? nullptr : it->second.data();
}

std::vector<QWidget *> TovraWindowScene::tovraSettingsWindows(const std::string &appId) const {
    std::vector<QWidget *> out;
    std::string prefix = std::string("tovra-settings") + '\x02';
    for (const auto &[slot, w] : named_) {
        if (!w || !slot.starts_with(prefix))
            continue;
        std::string value = slot.substr(prefix.size());
        auto sep = value.find('\x01');
        if (sep != std::string::npos && value.substr(sep + 1) == appId)
            out.push_back(w.data());
    }
    return out;
}

QWidget *hostWindowForTarget(const std::string &target) {
    TovraWindowScene *s = TovraWindowScene::current();
    if (s == nullptr)
        return nullptr;
    if (target.starts_with(kSheetTargetPrefix)) {
        std::string appId = target.substr(kSheetTargetPrefix.size());
        for (const auto &[key, w] : s->windows())
            if (w && key.appId == appId)
                if (auto *sheet = w->findChild<QWidget *>("sheet", Qt::FindDirectChildrenOnly); sheet && sheet->isVisible())
                    return sheet;
        return nullptr;
    }
    if (target == "__launcher__") {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "launcher" && w->isVisible())
                return w;
        return nullptr;
    }
    static const std::map<std::string, std::string> names = {
        {"__settings__", "settings"}, {"__store__", "store"}, {"__onboarding__", "onboarding"}};
    auto n = names.find(target);
    QWidget *w = n == names.end() ? nullptr : s->named(n->second);
    return w && w->isVisible() ? w : nullptr;
}

} // namespace tovra::host
