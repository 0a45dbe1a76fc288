#include "Tovra/InstallDialog/install_dialog_qt.h"

#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Runtime/host_log.h"
#include "Tovra/Shell/l10n.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <cstdlib>
#include <cstring>

namespace tovra::host {

namespace {

// "approve" or "decline" from TOVRA_TEST_CONFIRM; empty for a real user.
std::string testAnswer() {
    const char *v = std::getenv("TOVRA_TEST_CONFIRM");
    if (v == nullptr)
        return "";
    if (std::strcmp(v, "approve") == 0 || std::strcmp(v, "decline") == 0)
        return v;
    return "";
}

// Answers the built box through its button, as a user's click would; the box is not shown,
// which would only draw it offscreen.
void answerNow(QAbstractButton *button) { button->click(); }

QString T(const char *key) { return QString::fromStdString(L10n::t(key)); }

// The toolkit names the button that shows the details in its own words, and again whenever it
// is pressed or the box is shown: it is "Details" from the text tables each time.
class DetailsTitle final : public QObject {
public:
    DetailsTitle(QPushButton *button, QObject *parent) : QObject(parent), button_(button) {
        relabel();
        // After the toolkit's own relabelling of the press.
        connect(button, &QPushButton::clicked, this, [this] { relabel(); }, Qt::QueuedConnection);
    }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::LanguageChange)
            QMetaObject::invokeMethod(this, [this] { relabel(); }, Qt::QueuedConnection);
        return QObject::eventFilter(o, e);
    }

private:
    void relabel() {
        if (button_)
            button_->setText(T("Details"));
    }
    QPointer<QPushButton> button_;
};

// The box's texts carry the package's id and version: its labels show them as plain characters.
void plainTexts(QMessageBox &box) {
    box.setTextFormat(Qt::PlainText);
    for (QLabel *l : box.findChildren<QLabel *>())
        l->setTextFormat(Qt::PlainText);
}

} // namespace

ConfirmBox fillConfirmBox(QMessageBox &box, const InstallSummary &s, const std::optional<std::string> &iconBytes) {
    // Only the user answers it: no automation presses its buttons, not even the test reach.
    markOutOfReach(&box);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Tovra"));
    box.setText(QString::fromStdString(fillIn(L10n::t("Install %@?"), {s.id + " v" + s.version})));
    box.setDetailedText(QString::fromStdString(detailsText(s)));
    bool withIcon = false;
    if (iconBytes) {
        QImage img;
        if (img.loadFromData(reinterpret_cast<const uchar *>(iconBytes->data()), int(iconBytes->size()))) {
            box.setIconPixmap(QPixmap::fromImage(img).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            withIcon = true;
        }
    }
    QPushButton *confirmButton = box.addButton(T("Confirm"), QMessageBox::AcceptRole);
    QPushButton *cancelButton = box.addButton(T("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancelButton);
    for (QPushButton *b : box.findChildren<QPushButton *>())
        if (b != confirmButton && b != cancelButton)
            box.installEventFilter(new DetailsTitle(b, &box));
    plainTexts(box);
    return {confirmButton, cancelButton, withIcon};
}

bool QtInstallDialogs::confirm(const InstallSummary &s, const std::optional<std::string> &iconBytes) {
    std::string answer = testAnswer();
    // Offscreen nobody sees the dialog, so nobody could ever answer it.
    if (answer.empty() && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        hostLog("[install-dlg] no display to show the dialog; declined " + s.id);
        return false;
    }
    QMessageBox box;
    auto [confirmButton, cancelButton, withIcon] = fillConfirmBox(box, s, iconBytes);
    if (!answer.empty()) {
        hostLog("[install-dlg] confirm shown: " + box.text().toStdString() + (withIcon ? " (icon)" : " (no icon)") +
                "; answering " + answer);
        // What a user would read in it, on one line: its buttons and its details.
        QString details = box.detailedText();
        details.replace(QLatin1String("\n"), QLatin1String(" / "));
        QString detailsTitle;
        for (QPushButton *b : box.findChildren<QPushButton *>())
            if (b != confirmButton && b != cancelButton)
                detailsTitle = b->text();
        hostLog("[install-dlg] confirm texts: " + confirmButton->text().toStdString() + " | " +
                cancelButton->text().toStdString() + " | " + detailsTitle.toStdString() + " | " + details.toStdString());
        answerNow(answer == "approve" ? confirmButton : cancelButton);
    } else {
        box.exec();
    }
    return box.clickedButton() == confirmButton;
}

void QtInstallDialogs::warnNewer(const InstallSummary &s, const std::string &coreVersion) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Tovra"));
    box.setText(QString::fromStdString(fillIn(L10n::t("\u201c%@\u201d requires a newer Tovra"), {s.id})));
    box.setInformativeText(QString::fromStdString(
        fillIn(L10n::t("This tovra needs Tovra %@ or later. You have %@. Update Tovra and try again."),
               {*s.minRuntime, coreVersion})));
    QPushButton *ok = box.addButton(T("OK"), QMessageBox::AcceptRole);
    plainTexts(box);
    if (testAnswer().empty() && QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        hostLog("[install-dlg] no display to show the warning: " + box.text().toStdString());
        return;
    }
    if (!testAnswer().empty()) {
        hostLog("[install-dlg] warning shown: " + box.text().toStdString() + " " + box.informativeText().toStdString());
        answerNow(ok);
        return;
    }
    box.exec();
}

} // namespace tovra::host
