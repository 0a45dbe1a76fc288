#include "Tovra/AppSettingsSheet/login_gate_qt.h"

#include "Tovra/AppSettingsSheet/form_platform_qt.h"
#include "Tovra/AppSettingsSheet/oauth_row_qt.h"
#include "Tovra/AppSettingsSheet/settings_rows_qt.h"
#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tovra::host {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }

QLabel *centred(const QString &text, QWidget *parent, double size, double alpha, QFont::Weight weight) {
    return hostLabel(text, parent, size, alpha, weight, true);
}

// The gate's own names: "sheet.auth.<key>…" of the shared rows becomes "gate.<key>…".
void renameForGate(QWidget *row, const std::string &key) {
    QString from = q("sheet.auth." + key), to = q("gate." + key);
    QList<QObject *> all = row->findChildren<QObject *>();
    all.prepend(row);
    for (QObject *o : all)
        if (o->objectName().startsWith(from))
            o->setObjectName(to + o->objectName().mid(from.size()));
}

// The gate edits every type but these as plain text, and disables no row.
FormField gateField(FormField f) {
    static const char *own[] = {"oauth", "textarea", "bool", "select", "secret", "text"};
    const std::string &type = f.field.typeOrText();
    if (std::find(std::begin(own), std::end(own), type) == std::end(own))
        f.field.type = "text";
    f.field.disabledWhen.reset();
    return f;
}

} // namespace

AppLoginGate::AppLoginGate(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                           std::function<void()> onConfigured, QWidget *parent)
    : AppLoginGate(std::move(appId), std::move(displayName), std::move(client), qtFormPlatform(),
                   std::move(onConfigured), parent) {}

AppLoginGate::AppLoginGate(std::string appId, std::string displayName, std::shared_ptr<TovraClient> client,
                           FormPlatform platform, std::function<void()> onConfigured, QWidget *parent)
    : QWidget(parent),
      gate_(LoginGate::make(std::move(appId), std::move(client), std::move(platform), std::move(onConfigured))) {
    setObjectName("gate");
    markHostControls(this);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->setSpacing(22);
    outer->addStretch(1);

    auto *header = new QVBoxLayout();
    header->setSpacing(10);
    auto *lock = new QLabel(this);
    lock->setPixmap(icons::iconPixmap("lock.shield", 46, palette().color(QPalette::Highlight)));
    lock->setAlignment(Qt::AlignCenter);
    header->addWidget(lock);
    header->addWidget(centred(q(displayName), this, 1.4, 1.0, QFont::Bold));
    header->addWidget(centred(hostText("Connect to continue"), this, 1.0, 0.62, QFont::Normal));
    help_ = centred({}, this, 0.95, 0.62, QFont::Normal);
    help_->hide();
    header->addWidget(help_);
    outer->addLayout(header);

    spinner_ = new QProgressBar(this);
    static_cast<QProgressBar *>(spinner_)->setRange(0, 0);
    static_cast<QProgressBar *>(spinner_)->setTextVisible(false);
    spinner_->setMaximumWidth(120);
    outer->addWidget(spinner_, 0, Qt::AlignHCenter);

    auto *column = new QWidget(this);
    column->setMaximumWidth(320);
    column->setMinimumWidth(260);
    form_ = new QVBoxLayout(column);
    form_->setContentsMargins(0, 0, 0, 0);
    form_->setSpacing(14);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    QPointer<AppLoginGate> self(this);
    gate_->changed = [self] {
        if (self)
            self->changed();
    };
    gate_->load();
}

AppLoginGate::~AppLoginGate() { gate_->changed = nullptr; }

void AppLoginGate::build() {
    built_ = true;
    spinner_->hide();
    QWidget *column = form_->parentWidget();
    std::weak_ptr<LoginGate> weak = gate_;
    for (const FormGroup &g : gate_->form()->groups()) {
        for (const FormField &f : g.fields) {
            FormField shown = gateField(f);
            SettingsRow *row = nullptr;
            if (shown.field.typeOrText() == "oauth")
                row = new OAuthFieldRow(gate_->form(), shown, {[weak] {
                                            if (auto g = weak.lock())
                                                g->recheck();
                                        }},
                                        column);
            else
                row = makeSettingsRow(gate_->form(), shown, column);
            renameForGate(row, f.field.key);
            rows_.push_back(row);
            form_->addWidget(row);
        }
    }
    if (gate_->hasFormFields()) {
        connect_ = new QPushButton(hostText("Connect"), column);
        connect_->setObjectName("gate.connect");
        makeProminent(connect_);
        connect_->setMinimumHeight(34);
        connect(connect_, &QPushButton::clicked, this, [this] { gate_->save(); }, Qt::QueuedConnection);
        form_->addWidget(connect_);
    }
    error_ = plainLabel({}, column);
    error_->setObjectName("gate.error");
    QPalette p = error_->palette();
    p.setColor(QPalette::WindowText, QColor(0xff, 0x3b, 0x30));
    error_->setPalette(p);
    QFont f = error_->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    error_->setFont(f);
    error_->setWordWrap(true);
    error_->hide();
    form_->addWidget(error_);
}

void AppLoginGate::changed() {
    if (!gate_->loading() && !built_)
        build();
    if (auto help = gate_->helpText(); help && !help->empty()) {
        help_->setText(q(*help));
        help_->show();
    }
    for (SettingsRow *r : rows_)
        r->refresh();
    if (connect_) {
        connect_->setText(hostText(gate_->saving() ? "Connecting…" : "Connect"));
        connect_->setEnabled(!gate_->saving());
    }
    if (error_) {
        error_->setText(q(gate_->error()));
        error_->setVisible(!gate_->error().empty());
    }
}

} // namespace tovra::host
