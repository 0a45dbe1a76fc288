#include "Tovra/SettingsView/settings_view_qt.h"

#include "Tovra/Launcher/recorder_field_qt.h"
#include "Tovra/Runtime/local_runtime.h"
#include "Tovra/Runtime/notification_center.h"
#include "Tovra/SettingsView/general_settings.h"
#include "Tovra/SettingsView/host_label_qt.h"
#include "Tovra/Shell/l10n.h"
#include "TovraNativeRuntime/resources/icons/icons.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>

namespace tovra::host {

namespace {

QString q(const std::string &s) { return QString::fromStdString(s); }
QString T(const char *key) { return q(L10n::t(key)); }

QColor tone(const QWidget *w, double alpha) {
    QColor c = w ? w->palette().color(QPalette::WindowText) : QColor(Qt::black);
    c.setAlphaF(alpha);
    return c;
}
constexpr double kSecondary = 0.62, kTertiary = 0.42;

QFont scaled(QFont f, double factor, QFont::Weight weight = QFont::Normal) {
    f.setPointSizeF(f.pointSizeF() * factor);
    f.setWeight(weight);
    return f;
}
constexpr double kCaption = 0.85, kCaption2 = 0.78, kCallout = 0.94;

QLabel *text(const QString &s, QWidget *parent, double size = 1.0, double alpha = 1.0,
             QFont::Weight weight = QFont::Normal) {
    return hostLabel(s, parent, size, alpha, weight);
}

void colour(QLabel *l, const QColor &c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QFont mono(double size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(QApplication::font().pointSizeF() * size);
    return f;
}

// A symbol and a text side by side, in one colour.
QWidget *iconLabel(const char *symbol, const QString &s, const QColor &c, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(3);
    auto *icon = new QLabel(w);
    int px = QFontMetrics(scaled(w->font(), kCaption)).height();
    icon->setPixmap(icons::iconPixmap(symbol, px, c));
    h->addWidget(icon);
    if (!s.isEmpty()) {
        auto *l = text(s, w, kCaption);
        colour(l, c);
        h->addWidget(l);
    }
    return w;
}

// A grouped section: an optional header, a rounded box of rows and an optional footer.
struct Group {
    QVBoxLayout *rows;
    QLabel *footer = nullptr;
};
Group addGroup(QVBoxLayout *into, QWidget *parent, const QString &header, const QString &footer = {}) {
    if (!header.isEmpty())
        into->addWidget(text(header, parent, kCaption, kSecondary, QFont::DemiBold));
    auto *box = new QFrame(parent);
    box->setObjectName("group");
    box->setStyleSheet("QFrame#group { background: palette(base); border-radius: 8px; }");
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(8);
    into->addWidget(box);
    Group g{rows};
    if (!footer.isEmpty()) {
        g.footer = text(footer, parent, kCaption, kTertiary);
        g.footer->setWordWrap(true);
        into->addWidget(g.footer);
    }
    into->addSpacing(10);
    return g;
}

// A labelled row: the label leading, the content trailing.
void addRow(QVBoxLayout *rows, QWidget *parent, const QString &label, QWidget *content) {
    auto *h = new QHBoxLayout();
    h->addWidget(new QLabel(label, parent));
    h->addStretch(1);
    h->addWidget(content);
    rows->addLayout(h);
}

// A form in a frameless scroll area that takes the rest of outer; its parentWidget() is the
// scrolled body.
QVBoxLayout *scrollingForm(QWidget *pane, QVBoxLayout *outer) {
    auto *scroll = new QScrollArea(pane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(20, 6, 20, 16);
    form->setSpacing(4);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    return form;
}

// A pane: its navigation title over a scrolling form.
QVBoxLayout *paneLayout(QWidget *pane, const QString &title, QLabel **titleOut = nullptr) {
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *t = text(title, pane, 1.25, 1.0, QFont::Bold);
    t->setContentsMargins(20, 14, 20, 6);
    outer->addWidget(t);
    if (titleOut)
        *titleOut = t;
    return scrollingForm(pane, outer);
}

const char *statusGlyph(const std::string &status, bool anyOtherIsFailure) {
    if (status == "ok")
        return "\u2705";
    if (status == "err" || anyOtherIsFailure)
        return "\u274C";
    return "\u23F3";
}

} // namespace

// One row of the job list: a flat button holding two lines. A refresh updates the row of the
// same job in place and touches only what changed, so 15-second refreshes cost little.
class JobRow final : public QPushButton {
public:
    explicit JobRow(QWidget *parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setProperty("jobRow", true);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(4, 2, 4, 2);
        v->setSpacing(4);
        auto *line1 = new QHBoxLayout();
        line1->setSpacing(6);
        glyph_ = host::text({}, this);
        name_ = host::text({}, this, 1.0, 1.0, QFont::Medium);
        jobId_ = host::text({}, this, kCallout, kSecondary);
        trigger_ = host::text({}, this, kCaption, kSecondary);
        line1->addWidget(glyph_);
        line1->addWidget(name_);
        line1->addWidget(jobId_);
        line1->addStretch(1);
        line1->addWidget(trigger_);
        v->addLayout(line1);
        auto *line2 = new QHBoxLayout();
        line2->setSpacing(14);
        QColor tertiary = tone(this, kTertiary);
        paused_ = iconLabel("pause.circle", T("Paused"), QColor(0xff, 0x95, 0x00), this);
        next_ = iconLabel("clock", " ", tertiary, this);
        last_ = iconLabel("arrow.clockwise", " ", tertiary, this);
        nextText_ = textOf(next_);
        lastText_ = textOf(last_);
        bolt_ = iconLabel("bolt.fill", {}, palette().color(QPalette::Highlight), this);
        moon_ = iconLabel("moon.zzz", T("Only when open"), tone(this, kSecondary), this);
        for (QWidget *w : {paused_, next_, last_, bolt_, moon_})
            line2->addWidget(w);
        line2->addStretch(1);
        v->addLayout(line2);
        fade_ = new QGraphicsOpacityEffect(this);
        fade_->setOpacity(0.6);
        setGraphicsEffect(fade_);
    }

    // `now` and `language` once per refresh: the relative times of every row share them.
    void showJob(const SchedJob &job, double now, const std::string &language) {
        // A job shown as it was keeps its labels (a refresh mostly brings the same jobs);
        // only its relative times move on.
        if (!named_ || !(job == job_)) {
            if (!named_) {
                setObjectName(q("activity." + job.id));
                named_ = true;
            }
            job_ = job;
            set(glyph_, statusGlyph(job.lastStatus, false));
            set(name_, q(job.name));
            set(jobId_, q(job.jobId));
            set(trigger_, q(job.triggerKind));
            visible(paused_, job.paused);
            visible(next_, !job.paused && job.nextFireMs > 0);
            visible(last_, job.lastFireMs > 0);
            visible(bolt_, job.mayRunHeadless() && job.bgActive);
            visible(moon_, job.mayRunHeadless() && !job.bgActive);
            if (fade_->isEnabled() != job.paused)
                fade_->setEnabled(job.paused);
        }
        if (!job.paused && job.nextFireMs > 0)
            relative(nextText_, nextStep_, job.nextFireMs, now, language);
        if (job.lastFireMs > 0)
            relative(lastText_, lastStep_, job.lastFireMs, now, language, Tense::Past);
    }
    // Texts that follow the language.
    void retranslate() {
        set(textOf(paused_), T("Paused"));
        set(textOf(moon_), T("Only when open"));
        showJob(job_, nowUnixMs(), L10n::effectiveLanguage());
    }
    const SchedJob &job() const { return job_; }
    // A button's own hint knows only its text: the row is as big as its two lines.
    QSize sizeHint() const override { return layout()->totalSizeHint(); }
    QSize minimumSizeHint() const override { return layout()->totalMinimumSize(); }
    // Which refresh of the list the row last showed.
    uint64_t shownGeneration = 0;

private:
    static QLabel *textOf(QWidget *iconLabel) { return static_cast<QLabel *>(iconLabel->layout()->itemAt(1)->widget()); }
    static void set(QLabel *l, const QString &t) {
        if (l->text() != t)
            l->setText(t);
        visible(l, !t.isEmpty());
    }
    // Formats only when the phrase would change (another unit, count or language).
    struct Shown {
        RelativeStep step;
        std::string language;
    };
    static void relative(QLabel *l, Shown &last, double ms, double now, const std::string &language,
                         Tense tense = Tense::Any) {
        RelativeStep step = schedRelativeStep(ms, now, tense);
        if (step == last.step && language == last.language)
            return;
        last = {step, language};
        set(l, q(schedRelative(ms, now, language, tense)));
    }
    static void visible(QWidget *w, bool on) {
        if (w->isHidden() == on)
            w->setVisible(on);
    }

    SchedJob job_;
    bool named_ = false;
    Shown nextStep_, lastStep_;
    QLabel *glyph_, *name_, *jobId_, *trigger_, *nextText_, *lastText_;
    QWidget *paused_, *next_, *last_, *bolt_, *moon_;
    QGraphicsOpacityEffect *fade_;
};

// The job list: every row has the height of one with both lines full, so the column knows its
// height without building rows, and builds a row only when it comes into view in the pane's
// scroll area (as the store's cards are). Built rows stay while their job is listed; only those
// in view are shown, and a row shows a refresh's job when it comes into view.
class JobColumn final : public QWidget {
public:
    using Made = std::function<void(JobRow *)>;
    JobColumn(QWidget *parent, Made made) : QWidget(parent), made_(std::move(made)) {
        // A row with every element of both lines gives the height of all.
        JobRow probe(nullptr);
        SchedJob sample;
        sample.name = sample.jobId = sample.triggerKind = "Ag";
        sample.nextFireMs = sample.lastFireMs = nowUnixMs();
        probe.showJob(sample, sample.nextFireMs, L10n::effectiveLanguage());
        rowHeight_ = std::max(probe.sizeHint().height(), 1);
        setFixedHeight(0);
    }

    int rowHeight() const { return rowHeight_; }
    const std::map<std::string, JobRow *> &built() const { return rows_; }

    void setJobs(const std::vector<SchedJob> &jobs, double now, std::string language) {
        now_ = now;
        language_ = std::move(language);
        ++generation_;
        // A refresh mostly brings the same list: then the rows and their index stand as they are.
        if (jobs != jobs_) {
            jobs_ = jobs;
            index_.clear();
            for (size_t i = 0; i < jobs_.size(); ++i)
                index_.emplace(jobs_[i].id, i);
            for (auto it = rows_.begin(); it != rows_.end();) {
                if (!index_.contains(it->first)) {
                    shown_.erase(it->second);
                    it->second->hide();
                    it->second->deleteLater();
                    it = rows_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        setFixedHeight(static_cast<int>(jobs_.size()) * rowHeight_);
        // Where every shown row stands may have changed: each is placed again.
        for (JobRow *r : shown_)
            r->hide();
        shown_.clear();
        fill();
    }

    void retranslate() {
        for (auto &[id, row] : rows_)
            row->retranslate();
    }

protected:
    void showEvent(QShowEvent *e) override {
        QWidget::showEvent(e);
        watchScrollArea();
        fill();
    }
    void resizeEvent(QResizeEvent *e) override {
        QWidget::resizeEvent(e);
        for (JobRow *r : shown_)
            r->resize(width(), rowHeight_);
        fill();
    }
    bool eventFilter(QObject *o, QEvent *e) override {
        if (scroll_ && o == scroll_->viewport() && e->type() == QEvent::Resize)
            fill();
        return QWidget::eventFilter(o, e);
    }

private:
    void watchScrollArea() {
        if (scroll_)
            return;
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if ((scroll_ = qobject_cast<QScrollArea *>(w)))
                break;
        if (!scroll_)
            return;
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
        scroll_->viewport()->installEventFilter(this);
    }

    // The part of the column inside the scroll area's view; the whole column outside one.
    QRect inView() const {
        if (!scroll_ || !scroll_->viewport()->isAncestorOf(this))
            return rect();
        return QRect(mapFrom(scroll_->viewport(), QPoint(0, 0)), scroll_->viewport()->size()) & rect();
    }

    void fill() {
        if (!isVisible() || jobs_.empty())
            return;
        QRect view = inView();
        int first = 0, last = -1;
        if (!view.isEmpty()) {
            first = std::max(0, view.top() / rowHeight_);
            last = std::min(static_cast<int>(jobs_.size()) - 1, view.bottom() / rowHeight_);
        }
        std::set<JobRow *> now;
        for (int i = first; i <= last; ++i) {
            const SchedJob &job = jobs_[static_cast<size_t>(i)];
            JobRow *&row = rows_[job.id];
            if (!row) {
                row = new JobRow(this);
                made_(row);
            }
            if (row->shownGeneration != generation_) {
                row->showJob(job, now_, language_);
                row->shownGeneration = generation_;
            }
            QRect at(0, i * rowHeight_, width(), rowHeight_);
            if (row->geometry() != at)
                row->setGeometry(at);
            if (row->isHidden())
                row->show();
            now.insert(row);
        }
        for (JobRow *r : shown_)
            if (!now.contains(r))
                r->hide();
        shown_ = std::move(now);
    }

    Made made_;
    int rowHeight_ = 1;
    std::vector<SchedJob> jobs_;
    std::map<std::string, size_t> index_;
    std::map<std::string, JobRow *> rows_;
    std::set<JobRow *> shown_;
    uint64_t generation_ = 0;
    double now_ = 0;
    std::string language_;
    QPointer<QScrollArea> scroll_;
};

namespace {

QWidget *runRow(const SchedRun &run, QWidget *parent) {
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(3);
    auto *line = new QHBoxLayout();
    line->setSpacing(6);
    line->addWidget(text(statusGlyph(run.status, true), w, kCaption));
    line->addWidget(text(q(schedRelative(run.startedAtMs, Tense::Past)), w, kCaption, kSecondary));
    if (auto d = schedDuration(run))
        line->addWidget(text(q(*d), w, kCaption2, kTertiary));
    line->addStretch(1); // keeps the line at the leading edge
    v->addLayout(line);
    if (run.status != "ok" && !run.reason.empty()) {
        auto *reason = text(q(run.reason), w, kCaption2);
        colour(reason, QColor(0xff, 0x3b, 0x30));
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addWidget(reason);
    }
    if (!run.output.empty()) {
        QLabel *out = plainLabel(q(run.output).trimmed(), w);
        out->setFont(mono(kCaption2));
        QPalette p = out->palette();
        p.setColor(QPalette::WindowText, tone(w, kSecondary));
        out->setPalette(p);
        out->setWordWrap(true);
        out->setTextInteractionFlags(Qt::TextSelectableByMouse);
        out->setContentsMargins(6, 6, 6, 6);
        out->setObjectName("output");
        out->setStyleSheet("QLabel#output { background: rgba(128,128,128,0.16); border-radius: 4px; }");
        v->addWidget(out);
    }
    return w;
}

} // namespace

SchedContext qtSchedContext(std::function<std::shared_ptr<TovraClient>()> userClient) {
    SchedContext c;
    c.userClient = std::move(userClient);
    // On the user client's own request threads: its request then needs no second hand-off.
    c.background = [](std::function<void()> t) {
        if (!postOnDispatchThread(t))
            QThreadPool::globalInstance()->start(std::move(t));
    };
    c.main = [](std::function<void()> t) { QMetaObject::invokeMethod(qApp, std::move(t), Qt::QueuedConnection); };
    c.startTimer = [](double seconds, std::function<void()> tick) -> std::shared_ptr<void> {
        auto *timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(int(seconds * 1000));
        QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
        timer->start();
        return std::shared_ptr<void>(timer, [](void *t) { static_cast<QTimer *>(t)->deleteLater(); });
    };
    return c;
}

void revealInFileManager(const std::string &path) {
    QUrl url = QUrl::fromLocalFile(q(path));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, url] {
        if (watcher->isError())
            QDesktopServices::openUrl(url);
        watcher->deleteLater();
    });
}

// The job list.

BackgroundActivitySection::BackgroundActivitySection(SchedContext ctx, QWidget *parent)
    : QWidget(parent), model_(BackgroundActivityModel::make(std::move(ctx))) {
    setObjectName("activity");
    QVBoxLayout *form = paneLayout(this, T("Background Activity"), &title_);
    Group g = addGroup(form, this, {},
                       T("Installed tools run scheduled jobs in the background — refresh, sync, and more. This shows "
                         "what runs, when it's next due, and whether it last succeeded."));
    rows_ = g.rows;
    footer_ = g.footer;
    message_ = text({}, rows_->parentWidget(), kCallout, kSecondary);
    rows_->addWidget(message_);
    column_ = new JobColumn(rows_->parentWidget(), [this](JobRow *row) {
        connect(row, &QPushButton::clicked, this, [this, row] { emit jobChosen(row->job()); });
    });
    column_->hide();
    rows_->addWidget(column_);
    setStyleSheet("QPushButton[jobRow=\"true\"] { text-align: left; border: none; padding: 0; }"
                  "QPushButton[jobRow=\"true\"]:hover { background: palette(midlight); border-radius: 6px; }");
    form->addStretch(1);
    model_->onChange = [this] { render(); };
    render();
}

void BackgroundActivitySection::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!e->spontaneous())
        model_->appear();
}

void BackgroundActivitySection::render() {
    const auto &err = model_->loadError();
    const auto &jobs = model_->jobs();
    QString message = err ? q(*err) : T("No background activity yet.");
    if (message_->text() != message)
        message_->setText(message);
    message_->setVisible(err || jobs.empty());
    // Behind an error the last good list stays, hidden, ready for the next good reply.
    column_->setJobs(jobs, nowUnixMs(), L10n::effectiveLanguage());
    column_->setVisible(!err && !jobs.empty());
}

void BackgroundActivitySection::retranslate() {
    title_->setText(T("Background Activity"));
    footer_->setText(T("Installed tools run scheduled jobs in the background — refresh, sync, and more. This shows "
                       "what runs, when it's next due, and whether it last succeeded."));
    column_->retranslate();
    render();
}

// A job's page.

JobDetailView::JobDetailView(SchedContext ctx, SchedJob job, QWidget *parent)
    : QWidget(parent), model_(JobDetailModel::make(std::move(ctx), std::move(job))) {
    setObjectName("job");
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(12, 10, 20, 4);
    auto *backButton = new QToolButton(this);
    backButton->setObjectName("job.back");
    backButton->setAutoRaise(true);
    backButton->setIcon(icons::iconFor("chevron.left", palette().color(QPalette::WindowText)));
    connect(backButton, &QToolButton::clicked, this, &JobDetailView::back);
    bar->addWidget(backButton);
    bar->addWidget(text(q(model_->job().name), this, 1.25, 1.0, QFont::Bold));
    bar->addStretch(1);
    outer->addLayout(bar);

    QVBoxLayout *form = scrollingForm(this, outer);
    QWidget *body = form->parentWidget();
    controls_ = addGroup(form, body, {}).rows;
    runs_ = addGroup(form, body, T("Recent runs")).rows;
    form->addStretch(1);
    model_->onChange = [this] { render(); };
    render();
}

void JobDetailView::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!e->spontaneous())
        model_->appear();
}

void JobDetailView::render() {
    QWidget *host = controls_->parentWidget();
    clearLayout(controls_);
    auto *run = new QPushButton(T("Run now"), host);
    run->setObjectName("job.run");
    run->setIcon(icons::iconFor("play.fill", palette().color(QPalette::Highlight)));
    connect(run, &QPushButton::clicked, this, [this] { model_->runNow(); }, Qt::QueuedConnection);
    controls_->addWidget(run, 0, Qt::AlignLeft);
    const SchedJob &job = model_->job();
    if (job.mayRunHeadless()) {
        auto *bg = new QCheckBox(T("Background refresh"), host);
        bg->setObjectName("job.background");
        bg->setChecked(model_->bgActive());
        // Queued: the model's change rebuilds these controls, never inside their own signal.
        connect(bg, &QCheckBox::toggled, this, [this](bool on) { model_->setBackground(on); }, Qt::QueuedConnection);
        controls_->addWidget(bg);
    }
    auto *paused = new QCheckBox(T("Paused"), host);
    paused->setObjectName("job.paused");
    paused->setChecked(model_->paused());
    connect(paused, &QCheckBox::toggled, this, [this](bool on) { model_->setPaused(on); }, Qt::QueuedConnection);
    controls_->addWidget(paused);
    if (model_->showsForegroundFooter()) {
        auto *footer = text(T("Runs only when a window is open."), host, kCaption, kTertiary);
        footer->setObjectName("job.footer");
        controls_->addWidget(footer);
    }

    QWidget *runsHost = runs_->parentWidget();
    clearLayout(runs_);
    const auto &runs = model_->runs();
    if (!runs) {
        auto *h = new QHBoxLayout();
        auto *spin = new QProgressBar(runsHost);
        spin->setRange(0, 0);
        spin->setMaximumSize(60, 10);
        spin->setTextVisible(false);
        h->addWidget(spin);
        h->addStretch(1);
        runs_->addLayout(h);
    } else if (runs->empty()) {
        runs_->addWidget(text(T("No runs recorded yet."), runsHost, kCallout, kSecondary));
    } else {
        for (const SchedRun &r : *runs)
            runs_->addWidget(runRow(r, runsHost));
    }
}

// The window.

SettingsView::SettingsView(Setup setup, Section initial, QWidget *parent) : QWidget(parent), setup_(std::move(setup)) {
    setObjectName("settings");
    if (!setup_.sched.userClient)
        setup_.sched = qtSchedContext(setup_.userClient);
    setWindowTitle(T("Settings"));
    setMinimumSize(720, 460);
    resize(760, 500);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *side = new QWidget(split);
    side->setMinimumWidth(180);
    side->setMaximumWidth(240);
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(8, 12, 8, 12);
    sv->setSpacing(2);
    sidebar_ = new QButtonGroup(this);
    sidebar_->setExclusive(true);
    struct Item {
        Section s;
        const char *name, *symbol;
    } items[] = {{Section::general, "settings.general", "info.circle"},
                 {Section::launcher, "settings.launcher", "sparkle.magnifyingglass"},
                 {Section::activity, "settings.activity", "clock.arrow.circlepath"}};
    for (const Item &it : items) {
        auto *b = new QPushButton(side);
        b->setObjectName(it.name);
        b->setCheckable(true);
        b->setFlat(true);
        b->setIcon(icons::iconFor(it.symbol, palette().color(QPalette::WindowText)));
        b->setStyleSheet("QPushButton { text-align: left; padding: 5px 8px; border-radius: 6px; }"
                         "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }");
        sidebar_->addButton(b, int(it.s));
        sv->addWidget(b);
    }
    sv->addStretch(1);
    connect(sidebar_, &QButtonGroup::idClicked, this, [this](int id) { select(Section(id)); });

    stack_ = new QStackedWidget(split);
    split->addWidget(side);
    split->addWidget(stack_);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 560});

    rebuildTexts();
    select(initial);
    // The language changes from the General pane's own picker: rebuild a turn later, never
    // inside the picker's signal.
    localeToken_ = NotificationCenter::shared().observe(kLocaleChanged, [this](const Notification &) {
        QTimer::singleShot(0, this, [this] {
            rebuildTexts();
            if (section_ != Section::activity) {
                select(section_);
                return;
            }
            for (int i = 0; i < stack_->count(); ++i) {
                if (auto *a = qobject_cast<BackgroundActivitySection *>(stack_->widget(i)))
                    a->retranslate();
                if (auto *j = qobject_cast<JobDetailView *>(stack_->widget(i)))
                    j->render();
            }
        });
    });
}

SettingsView::~SettingsView() { NotificationCenter::shared().remove(localeToken_); }

void SettingsView::rebuildTexts() {
    setWindowTitle(T("Settings"));
    sidebar_->button(int(Section::general))->setText(T("General"));
    sidebar_->button(int(Section::launcher))->setText(T("Launcher"));
    sidebar_->button(int(Section::activity))->setText(T("Background Activity"));
}

void SettingsView::clearStack() {
    while (stack_->count() > 0) {
        QWidget *w = stack_->widget(0);
        stack_->removeWidget(w);
        w->setParent(nullptr);
        w->deleteLater();
    }
}

void SettingsView::select(Section s) {
    section_ = s;
    sidebar_->button(int(s))->setChecked(true);
    clearStack();
    QWidget *root = nullptr;
    switch (s) {
    case Section::general: root = makeGeneral(); break;
    case Section::launcher: root = makeLauncher(); break;
    case Section::activity: {
        auto *pane = new BackgroundActivitySection(setup_.sched, stack_);
        connect(pane, &BackgroundActivitySection::jobChosen, this, &SettingsView::pushJob);
        root = pane;
        break;
    }
    }
    stack_->addWidget(root);
    stack_->setCurrentWidget(root);
}

void SettingsView::pushJob(const SchedJob &job) {
    auto *page = new JobDetailView(setup_.sched, job, stack_);
    connect(page, &JobDetailView::back, this, [this, page] {
        stack_->setCurrentIndex(0); // the list comes on screen again and loads
        stack_->removeWidget(page);
        page->setParent(nullptr);
        page->deleteLater();
    });
    stack_->addWidget(page);
    stack_->setCurrentWidget(page);
}

QWidget *SettingsView::makeGeneral() {
    auto *pane = new QWidget(stack_);
    pane->setObjectName("general");
    QVBoxLayout *form = paneLayout(pane, T("General"));

    Group look = addGroup(form, pane, T("Appearance"),
                          T("Sets the display language for Tovra and your tools. Update dialogs apply after restarting "
                            "Tovra."));
    auto *picker = new QComboBox(pane);
    picker->setObjectName("general.language");
    LocalePreference shown = L10n::current();
    for (const auto &[pref, name] : kLanguageChoices) {
        picker->addItem(QString::fromUtf8(name.data(), int(name.size())), int(pref));
        if (pref == shown)
            picker->setCurrentIndex(picker->count() - 1);
    }
    // Only a pick changes the preference; filling the picker above did not.
    connect(picker, &QComboBox::currentIndexChanged, pane, [picker, shown](int) mutable {
        auto picked = LocalePreference(picker->currentData().toInt());
        pickLanguage(shown, picked);
        shown = picked;
    });
    addRow(look.rows, pane, T("Language"), picker);

    Group about = addGroup(form, pane, T("About"));
    auto *version = new QLabel(q(hostVersionLabel()), pane);
    version->setObjectName("general.version");
    version->setFont(mono(1.0));
    addRow(about.rows, pane, T("App version"), version);
    std::string dir = shownDataDirectory();
    auto *dirRow = new QWidget(pane);
    auto *dh = new QHBoxLayout(dirRow);
    dh->setContentsMargins(0, 0, 0, 0);
    dh->setSpacing(6);
    auto *path = new QLabel(dirRow);
    path->setObjectName("general.data_dir");
    path->setFont(mono(kCallout));
    path->setText(QFontMetrics(path->font()).elidedText(q(dir), Qt::ElideMiddle, 320));
    path->setToolTip(q(dir));
    dh->addWidget(path);
    auto *reveal = new QToolButton(dirRow);
    reveal->setObjectName("general.reveal");
    reveal->setAutoRaise(true);
    reveal->setIcon(icons::iconFor("folder", palette().color(QPalette::Highlight)));
    reveal->setToolTip(T("Reveal in Finder"));
    connect(reveal, &QToolButton::clicked, pane, [dir] { revealInFileManager(dir); });
    dh->addWidget(reveal);
    addRow(about.rows, pane, T("Data directory"), dirRow);

    Group net = addGroup(form, pane, T("Network"));
    RegistryAddress reg = shownRegistryAddress();
    auto *registry = new QLabel(pane);
    registry->setObjectName("general.registry");
    registry->setFont(mono(kCallout));
    if (reg.link) {
        registry->setTextFormat(Qt::RichText);
        QString t = q(reg.text).toHtmlEscaped();
        registry->setText("<a href=\"" + t + "\">" + t + "</a>");
        connect(registry, &QLabel::linkActivated, pane, [](const QString &u) {
            QUrl url(u);
            if (url.scheme() == "https" || url.scheme() == "http")
                QDesktopServices::openUrl(url);
        });
    } else {
        registry->setTextFormat(Qt::PlainText);
        registry->setText(q(reg.text));
    }
    addRow(net.rows, pane, T("Registry"), registry);
    form->addStretch(1);
    return pane;
}

QWidget *SettingsView::makeLauncher() {
    auto *pane = new QWidget(stack_);
    pane->setObjectName("launcher");
    QVBoxLayout *form = paneLayout(pane, T("Launcher"));
    Group intro = addGroup(form, pane, T("Launcher"));
    auto *about = text(T("Press a global keyboard shortcut anywhere on macOS to open a quick search panel for installed "
                         "tovras. Enter to open, ↑/↓ to navigate, Esc to dismiss."),
                       pane, kCallout, kSecondary);
    about->setWordWrap(true);
    intro.rows->addWidget(about);

    Group keys = addGroup(form, pane, T("Global Shortcut"));
    auto *row = new QWidget(pane);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *recorder = new RecorderField(row);
    recorder->setFixedSize(160, 28);
    PreferenceStore *store = setup_.hotkeys;
    recorder->model().value = store ? HotkeyPreference::read(*store) : std::nullopt;
    h->addWidget(recorder);
    auto *clear = new QToolButton(row);
    clear->setObjectName("launcher.clear");
    clear->setAutoRaise(true);
    clear->setIcon(icons::iconFor("xmark.circle.fill", tone(row, kTertiary)));
    clear->setToolTip(T("Clear shortcut"));
    clear->setVisible(recorder->model().value.has_value());
    h->addWidget(clear);
    recorder->model().onCapture = [store, clear](HotkeyValue v) {
        if (store)
            HotkeyPreference::write(*store, v);
        clear->setVisible(true);
    };
    recorder->model().onClear = [store, clear] {
        if (store)
            clearLauncherHotkey(*store);
        clear->setVisible(false);
    };
    connect(clear, &QToolButton::clicked, pane, [recorder] {
        recorder->model().value.reset();
        recorder->model().onClear();
        recorder->update();
    });
    addRow(keys.rows, pane, T("Shortcut"), row);
    auto *hint = text(T("Click the box and press your desired combination (must include ⌘/⌃/⌥). Press Delete while "
                        "recording to clear."),
                      pane, kCaption, kTertiary);
    hint->setWordWrap(true);
    keys.rows->addWidget(hint);
    form->addStretch(1);
    return pane;
}

} // namespace tovra::host
