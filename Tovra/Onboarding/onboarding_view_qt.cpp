#include "Tovra/Onboarding/onboarding_view_qt.h"

#include "Tovra/Onboarding/tovra_bootstrap.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/activation_policy.h"
#include "Tovra/Shell/l10n.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tovra::host {

namespace {

QString T(const char *key) { return QString::fromStdString(L10n::t(key)); }

QLabel *line(const QString &s, QWidget *parent, double size, double alpha, QFont::Weight weight = QFont::Normal) {
    return hostLabel(s, parent, size, alpha, weight, true);
}

QPushButton *bigButton(const QString &title, const char *name, QWidget *parent) {
    auto *b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setMinimumHeight(32);
    return b;
}

// A step number drawn as a keycap ("1️⃣"): the digit in a rounded square. The desktop's
// fonts draw the keycap sequence as the digit and an empty box, so it is drawn here.
class Keycap final : public QWidget {
public:
    Keycap(QString digit, QWidget *parent) : QWidget(parent), digit_(std::move(digit)) {
        setObjectName("onboarding.keycap");
        setAccessibleName(digit_);
        int side = fontMetrics().height() + 6;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4a, 0x90, 0xd9));
        p.drawRoundedRect(r, r.width() * 0.22, r.height() * 0.22);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, digit_);
    }

private:
    QString digit_;
};

} // namespace

OnboardingView::OnboardingView(OnboardingModel::Actions actions, QWidget *parent)
    : QWidget(parent), model_(OnboardingModel::make(std::move(actions))) {
    setObjectName("onboarding");
    setFixedSize(480, 380);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(32, 32, 32, 32);
    v->setSpacing(20);
    v->addStretch(1);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(icons::iconPixmap("square.grid.2x2", 56, palette().color(QPalette::Highlight)));
    symbol->setAlignment(Qt::AlignCenter);
    v->addWidget(symbol);
    auto *title = line(T("Welcome to Tovra"), this, 1.5, 1.0, QFont::Bold);
    title_ = title;
    v->addWidget(title);
    step_ = new QVBoxLayout();
    v->addLayout(step_);
    v->addStretch(1);
    model_->onChange = [this] { render(); };
    localeToken_ = NotificationCenter::shared().observe(kLocaleChanged, [this](const Notification &) {
        QTimer::singleShot(0, this, [this] { render(); });
    });
    render();
}

OnboardingView::~OnboardingView() { NotificationCenter::shared().remove(localeToken_); }

void OnboardingView::render() {
    setWindowTitle(T("Welcome"));
    static_cast<QLabel *>(title_)->setText(T("Welcome to Tovra"));
    clearLayout(step_);
    switch (model_->step()) {
    case OnboardingModel::Step::welcome: {
        auto *box = new QWidget(this);
        box->setMaximumWidth(360);
        auto *b = new QVBoxLayout(box);
        b->setSpacing(12);
        auto *head = line(T("Here's what we'll do:"), box, 1.05, 1.0, QFont::DemiBold);
        b->addWidget(head);
        auto *row = new QHBoxLayout();
        row->addWidget(new Keycap("1", box));
        row->addWidget(new QLabel(T("Request macOS notification permission"), box));
        row->addStretch(1);
        b->addLayout(row);
        b->addSpacing(8);
        auto *start = bigButton(T("Get Started"), "onboarding.start", box);
        start->setDefault(true);
        start->setAutoDefault(true);
        connect(start, &QPushButton::clicked, this, [this] { model_->getStarted(); }, Qt::QueuedConnection);
        b->addWidget(start, 0, Qt::AlignCenter);
        step_->addWidget(box, 0, Qt::AlignHCenter);
        start->setFocus();
        break;
    }
    case OnboardingModel::Step::requestNotif: {
        step_->addWidget(line(T("Requesting notification permission…"), this, 1.0, 0.62));
        auto *spin = new QProgressBar(this);
        spin->setRange(0, 0);
        spin->setTextVisible(false);
        spin->setMaximumSize(160, 10);
        step_->addWidget(spin, 0, Qt::AlignHCenter);
        // The indicator is on screen: ask.
        QTimer::singleShot(0, this, [this] { model_->requestShown(); });
        break;
    }
    case OnboardingModel::Step::done: {
        auto *done = line(T("✅ Done"), this, 1.05, 1.0, QFont::DemiBold);
        QPalette p = done->palette();
        p.setColor(QPalette::WindowText, QColor(0x28, 0xa7, 0x45));
        done->setPalette(p);
        done->setObjectName("onboarding.result_title");
        step_->addWidget(done);
        auto *result = line(T(model_->resultText().c_str()), this, 0.94, 0.62);
        result->setObjectName("onboarding.result");
        step_->addWidget(result);
        step_->addSpacing(12);
        step_->addWidget(line(T("Next: browse Tovras for more"), this, 0.94, 0.42));
        step_->addSpacing(8);
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        row->addStretch(1);
        auto *store = bigButton(T("Open Tovras"), "onboarding.open_store", this);
        store->setIcon(icons::iconFor("shippingbox", palette().color(QPalette::ButtonText)));
        store->setAutoDefault(false);
        auto *later = bigButton(T("Later"), "onboarding.later", this);
        later->setDefault(true);
        later->setAutoDefault(true);
        connect(store, &QPushButton::clicked, this, [this] { model_->openStore(); }, Qt::QueuedConnection);
        connect(later, &QPushButton::clicked, this, [this] { model_->later(); }, Qt::QueuedConnection);
        row->addWidget(store);
        row->addWidget(later);
        row->addStretch(1);
        step_->addLayout(row);
        later->setFocus();
        break;
    }
    }
}

void OnboardingView::keyPressEvent(QKeyEvent *e) {
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(e);
        return;
    }
    const char *name = model_->step() == OnboardingModel::Step::welcome ? "onboarding.start"
                       : model_->step() == OnboardingModel::Step::done  ? "onboarding.later"
                                                                        : nullptr;
    if (auto *b = name ? findChild<QPushButton *>(name) : nullptr)
        b->click();
    e->accept();
}

OnboardingModel::Actions onboardingHostActions(std::function<void()> closeWindow, std::function<void()> openStore) {
    OnboardingModel::Actions a;
    a.onFinish = [closeWindow = std::move(closeWindow)] {
        if (closeWindow)
            closeWindow();
        QTimer::singleShot(150, [] { ActivationPolicyManager::shared().setPolicy(ActivationPolicy::accessory); });
    };
    a.onOpenStore = [openStore = std::move(openStore)] {
        ActivationPolicyManager::shared().promote();
        if (openStore)
            openStore();
    };
    a.requestPermission = [](std::function<void(bool)> done) {
        TovraBootstrap::requestNotificationPermission(std::move(done));
    };
    a.markInitialized = [] { TovraBootstrap::markInitialized(); };
    return a;
}

} // namespace tovra::host
