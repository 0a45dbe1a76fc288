#include "Tovra/TovraApp/platform_shims_qt.h"

#include "Tovra/Automation/object_reach_qt.h"
#include "Tovra/Runtime/main_queue.h"
#include "Tovra/Runtime/main_thread.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tovra::host {

namespace {

constexpr size_t kMaxRepresentation = size_t(64) << 20;

// The core's type names and the toolkit's formats.
constexpr std::pair<const char *, const char *> kTypes[] = {
    {"public.utf8-plain-text", "text/plain"},
    {"public.png", "image/png"},
    {"public.tiff", "image/tiff"},
    {"public.jpeg", "image/jpeg"},
};

QString formatOf(const std::string &type) {
    for (auto [t, mime] : kTypes)
        if (type == t)
            return QString::fromLatin1(mime);
    return QString::fromStdString(type);
}

std::string typeOf(const QString &format) {
    for (auto [t, mime] : kTypes)
        if (format == QLatin1String(mime))
            return t;
    return format.toStdString();
}

class ClipboardMirror {
public:
    static ClipboardMirror &shared() {
        static auto *one = new ClipboardMirror(); // core threads may still read it at exit
        return *one;
    }

    // Main thread: follows the system clipboard.
    void install() {
        QClipboard *cb = QGuiApplication::clipboard();
        QObject::connect(cb, &QClipboard::dataChanged, qApp, [this] { systemChanged(); });
        readSystem(false);
    }

    std::string types() {
        std::lock_guard lock(mu_);
        std::string out;
        for (const auto &[type, bytes] : reps_) {
            if (!out.empty())
                out += '\n';
            out += type;
        }
        return out;
    }

    std::optional<std::string> read(const std::string &type) {
        std::lock_guard lock(mu_);
        for (const auto &[t, bytes] : reps_)
            if (t == type && !bytes.empty())
                return bytes;
        return std::nullopt;
    }

    bool write(const std::string &type, std::string bytes, bool clearFirst) {
        if (type.empty() || bytes.size() > kMaxRepresentation)
            return false;
        {
            std::lock_guard lock(mu_);
            if (clearFirst)
                reps_.clear();
            std::erase_if(reps_, [&](const auto &r) { return r.first == type; });
            reps_.emplace_back(type, std::move(bytes));
            ++count_;
            ++ownPending_;
        }
        return postToMain([this] { publish(); });
    }

    void clear() {
        {
            std::lock_guard lock(mu_);
            reps_.clear();
            ++count_;
            ++ownPending_;
        }
        postToMain([this] { publish(); });
    }

    int64_t changeCount() {
        std::lock_guard lock(mu_);
        return count_;
    }

private:
    // Main thread: the system clipboard takes the mirror's content.
    void publish() {
        auto *data = new QMimeData();
        {
            std::lock_guard lock(mu_);
            for (const auto &[type, bytes] : reps_)
                data->setData(formatOf(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
        QGuiApplication::clipboard()->setMimeData(data);
    }

    void systemChanged() {
        {
            std::lock_guard lock(mu_);
            // The echo of a write of ours: the mirror holds it already.
            if (ownPending_ > 0) {
                --ownPending_;
                return;
            }
        }
        readSystem(true);
    }

    // Main thread: the text and image representations another program put there.
    void readSystem(bool counts) {
        std::vector<std::pair<std::string, std::string>> reps;
        if (const QMimeData *m = QGuiApplication::clipboard()->mimeData())
            for (const QString &f : m->formats()) {
                bool known = false;
                for (auto [t, mime] : kTypes)
                    known = known || f == QLatin1String(mime);
                if (!known)
                    continue;
                QByteArray b = m->data(f);
                if (!b.isEmpty() && size_t(b.size()) <= kMaxRepresentation)
                    reps.emplace_back(typeOf(f), std::string(b.constData(), size_t(b.size())));
            }
        std::lock_guard lock(mu_);
        reps_ = std::move(reps);
        if (counts)
            ++count_;
    }

    std::mutex mu_;
    std::vector<std::pair<std::string, std::string>> reps_;
    int64_t count_ = 0;
    int ownPending_ = 0;
};

char *copyText(const std::string &s) {
    auto *out = static_cast<char *>(std::malloc(s.size() + 1));
    if (out)
        std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

char *clipboardTypes(void *) { return copyText(ClipboardMirror::shared().types()); }

uint8_t *clipboardRead(void *, const char *type, int32_t *length) {
    *length = 0;
    if (!type)
        return nullptr;
    auto bytes = ClipboardMirror::shared().read(type);
    if (!bytes)
        return nullptr;
    auto *out = static_cast<uint8_t *>(std::malloc(bytes->size()));
    if (!out)
        return nullptr;
    std::memcpy(out, bytes->data(), bytes->size());
    *length = int32_t(bytes->size());
    return out;
}

int32_t clipboardWrite(void *, const char *type, const uint8_t *bytes, int32_t length, int32_t clearFirst) {
    if (!type || length < 0 || (length > 0 && !bytes))
        return 0;
    std::string data(reinterpret_cast<const char *>(bytes), size_t(length));
    return ClipboardMirror::shared().write(type, std::move(data), clearFirst != 0) ? 1 : 0;
}

void clipboardClear(void *) { ClipboardMirror::shared().clear(); }
int64_t clipboardChangeCount(void *) { return ClipboardMirror::shared().changeCount(); }
void freeBytes(void *, void *p) { std::free(p); }

// ---- the panels ----

struct Pick {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::string> path;
    void finish(std::optional<std::string> p) {
        std::lock_guard lock(mu);
        if (done)
            return;
        done = true;
        path = std::move(p);
        cv.notify_all();
    }
};

std::vector<QPointer<QFileDialog>> &panels() {
    static std::vector<QPointer<QFileDialog>> open;
    return open;
}

void name(QDialogButtonBox *box, QDialogButtonBox::StandardButton which, const char *objectName) {
    if (QPushButton *b = box ? box->button(which) : nullptr)
        b->setObjectName(objectName);
}

// Main thread: a panel that has closed is deleted once nothing of it still runs. Its warning
// (a missing file, a file to replace) is a box of its own, made on the stack of the panel's
// accept and run in a loop of its own: deleting the panel while the box is up would delete the
// box under that stack. So the box is closed first, and the panel deleted only once it is gone.
void retirePanel(QPointer<QFileDialog> d) {
    if (!d)
        return;
    bool warning = false;
    for (QMessageBox *box : d->findChildren<QMessageBox *>()) {
        warning = true;
        if (box->isVisible())
            box->reject();
    }
    if (!warning) {
        d->deleteLater();
        return;
    }
    QTimer::singleShot(10, qApp, [d] { retirePanel(d); });
}

// Main thread: the panel, shown; it reports to the pick when it closes, or when the program
// quits under it.
void showPanel(const std::string &mode, const std::string &suggested, const std::shared_ptr<Pick> &pick) {
    auto *d = new QFileDialog(QApplication::activeWindow());
    if (QGuiApplication::platformName() == "offscreen")
        d->setOption(QFileDialog::DontUseNativeDialog);
    markHostControls(d);
    bool save = mode == "save";
    d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !suggested.empty())
        d->selectFile(QString::fromStdString(suggested));
    if (auto *edit = d->findChild<QLineEdit *>("fileNameEdit"))
        edit->setObjectName("pick.name");
    auto *box = d->findChild<QDialogButtonBox *>();
    name(box, save ? QDialogButtonBox::Save : QDialogButtonBox::Open, "pick.accept");
    name(box, QDialogButtonBox::Cancel, "pick.cancel");
    QObject::connect(d, &QFileDialog::finished, d, [d, pick](int result) {
        QStringList files = d->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            pick->finish(files.first().toStdString());
        else
            pick->finish(std::nullopt);
        // Not from inside the signal: the panel's own code is still on the stack.
        QTimer::singleShot(0, qApp, [p = QPointer<QFileDialog>(d)] { retirePanel(p); });
    });
    QObject::connect(d, &QObject::destroyed, [pick] { pick->finish(std::nullopt); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, d, [pick] { pick->finish(std::nullopt); });
    std::erase_if(panels(), [](const QPointer<QFileDialog> &p) { return p.isNull(); });
    panels().push_back(d);
    d->open();
}

char *fsPick(void *, const char *mode, const char *suggested) {
    std::string m = mode ? mode : "open", n = suggested ? suggested : "";
    auto pick = std::make_shared<Pick>();
    if (isMainThread()) {
        // A caller on the main thread waits in the panel's own loop.
        showPanel(m, n, pick);
        QPointer<QFileDialog> d = panels().back();
        while (!pick->done && d)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        if (!postToMain([m, n, pick] { showPanel(m, n, pick); }))
            return nullptr;
        std::unique_lock lock(pick->mu);
        pick->cv.wait(lock, [&] { return pick->done; });
    }
    std::lock_guard lock(pick->mu);
    return pick->path ? copyText(*pick->path) : nullptr;
}

} // namespace

void fillClipboardAndPanelShims(TovraPlatformShims &shims) {
    ClipboardMirror::shared().install();
    shims.clipboard_types = clipboardTypes;
    shims.clipboard_read_bytes = clipboardRead;
    shims.clipboard_write_bytes = clipboardWrite;
    shims.clipboard_clear = clipboardClear;
    shims.clipboard_change_count = clipboardChangeCount;
    shims.clipboard_free = freeBytes;
    shims.fs_pick = fsPick;
    shims.fs_free = freeBytes;
}

std::vector<QWidget *> openPickPanels() {
    std::vector<QWidget *> out;
    for (const QPointer<QFileDialog> &d : panels())
        if (d && d->isVisible())
            out.push_back(d);
    return out;
}

} // namespace tovra::host
