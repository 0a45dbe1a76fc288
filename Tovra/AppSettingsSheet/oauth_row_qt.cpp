#include "Tovra/AppSettingsSheet/oauth_row_qt.h"

#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <thread>

namespace tovra::host {

namespace {

struct RowPlatform {
    std::function<void(const std::string &)> openUrl;
    std::function<void(double)> sleep;
};

RowPlatform &rowPlatform() {
    static RowPlatform p;
    return p;
}

OAuthPlatform oauthPlatform() {
    FormPlatform f = qtFormPlatform();
    OAuthPlatform p;
    p.background = f.background;
    p.toMain = f.toMain;
    p.openUrl = rowPlatform().openUrl ? rowPlatform().openUrl : [](const std::string &url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    p.sleep = rowPlatform().sleep ? rowPlatform().sleep
                                  : [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    return p;
}

QFont scaled(QFont f, double by) {
    f.setPointSizeF(f.pointSizeF() * by);
    return f;
}

} // namespace

void setOAuthRowPlatform(std::function<void(const std::string &)> openUrl, std::function<void(double)> sleep) {
    rowPlatform() = {std::move(openUrl), std::move(sleep)};
}

OAuthFieldRow::OAuthFieldRow(std::shared_ptr<SettingsForm> form, FormField field, OAuthRowOptions options,
                             QWidget *parent)
    : SettingsRow(std::move(form), std::move(field), parent) {
    connection_ = OAuthConnection::make(form_->appId(), form_->client(), field_.field, oauthPlatform());
    connection_->onStatusChange = std::move(options.onStatusChange);
    QString name = QString::fromStdString(field_.objectName());
    setObjectName(name);

    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(labelStack(), 1);
    auto *controls = new QVBoxLayout;
    controls->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    QColor green(0x2e, 0xa0, 0x43);
    connectedLabel_ = new QLabel(hostText("Connected"), this);
    connectedLabel_->setFont(scaled(font(), 0.85));
    QPalette p = connectedLabel_->palette();
    p.setColor(QPalette::WindowText, green);
    connectedLabel_->setPalette(p);
    check_ = new QLabel(this);
    check_->setPixmap(icons::iconPixmap("checkmark.circle.fill", 14, green));
    disconnect_ = new QPushButton(hostText("Disconnect"), this);
    disconnect_->setObjectName(name + ".disconnect");
    connect_ = new QPushButton(hostText("Connect"), this);
    connect_->setObjectName(name + ".connect");
    makeProminent(connect_);
    connect_->setDefault(false); // filled, but Return belongs to the sheet's Done
    connect_->setAutoDefault(false);
    disconnect_->setAutoDefault(false);
    line->addStretch(1);
    line->addWidget(check_);
    line->addWidget(connectedLabel_);
    line->addWidget(disconnect_);
    line->addWidget(connect_);
    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText); // a provider's words among them
    note_->setFont(scaled(font(), 0.8));
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setAlignment(Qt::AlignRight);
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    controls->addLayout(line);
    controls->addWidget(note_);
    h->addLayout(controls);
    static_cast<QVBoxLayout *>(layout())->insertLayout(0, h);

    QObject::connect(connect_, &QPushButton::clicked, this, [this] { connection_->connect(); });
    QObject::connect(disconnect_, &QPushButton::clicked, this, [this] { connection_->disconnect(); });
    QPointer<OAuthFieldRow> self(this);
    connection_->changed = [self] {
        if (self)
            self->refresh();
    };
    refresh();
    connection_->refreshStatus();
}

OAuthFieldRow::~OAuthFieldRow() {
    // The flows run on; what they change is no longer shown.
    connection_->changed = nullptr;
}

void OAuthFieldRow::refresh() {
    SettingsRow::refresh();
    bool connected = connection_->connected();
    connectedLabel_->setVisible(connected);
    check_->setVisible(connected);
    disconnect_->setVisible(connected);
    connect_->setVisible(!connected);
    connect_->setText(hostText(connection_->busy() ? "Connecting…" : "Connect"));
    connect_->setEnabled(!connection_->busy());
    note_->setText(QString::fromStdString(connection_->note()));
    note_->setVisible(!connection_->note().empty());
}

} // namespace tovra::host
