// The host's settings window on Qt: a sidebar of three sections beside a navigation stack
// (QSplitter, QStackedWidget) whose root is the General, Launcher or Background Activity pane;
// a job chosen in the last one pushes its page. Each pane is made anew when its section is
// shown, so it reads the stored preferences again. Main thread.
#pragma once

#include "Tovra/Launcher/hotkey.h"
#include "Tovra/SettingsView/background_activity.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tovra::host {

class JobColumn;
class JobRow;
class RecorderField;

// Qt's pool for the requests, the GUI thread for their answers, QTimer for the refresh.
SchedContext qtSchedContext(std::function<std::shared_ptr<TovraClient>()> userClient);

// Shows the directory in the desktop's file manager (org.freedesktop.FileManager1 ShowItems),
// else opens it.
void revealInFileManager(const std::string &path);

class BackgroundActivitySection : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundActivitySection(SchedContext ctx, QWidget *parent = nullptr);
    BackgroundActivityModel &model() { return *model_; }
    void render();
    void retranslate();

signals:
    void jobChosen(const tovra::host::SchedJob &job);

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::shared_ptr<BackgroundActivityModel> model_;
    QVBoxLayout *rows_ = nullptr;
    QLabel *title_ = nullptr, *footer_ = nullptr, *message_ = nullptr;
    JobColumn *column_ = nullptr; // built as its rows come into view
};

class JobDetailView : public QWidget {
    Q_OBJECT
public:
    JobDetailView(SchedContext ctx, SchedJob job, QWidget *parent = nullptr);
    JobDetailModel &model() { return *model_; }
    void render();

signals:
    void back();

protected:
    void showEvent(QShowEvent *e) override;

private:
    std::shared_ptr<JobDetailModel> model_;
    QVBoxLayout *controls_ = nullptr, *runs_ = nullptr;
};

class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Section { general, launcher, activity };
    struct Setup {
        std::function<std::shared_ptr<TovraClient>()> userClient;
        PreferenceStore *hotkeys = nullptr; // the launcher shortcut's stored numbers
        SchedContext sched;                 // empty: qtSchedContext(userClient)
    };
    explicit SettingsView(Setup setup, Section initial = Section::general, QWidget *parent = nullptr);
    ~SettingsView() override;

    void select(Section s);
    Section section() const { return section_; }
    QStackedWidget *stack() const { return stack_; }
    // Pushes a job's page above the activity pane; its back button pops it.
    void pushJob(const SchedJob &job);

private:
    QWidget *makeGeneral();
    QWidget *makeLauncher();
    void clearStack();
    void rebuildTexts();

    Setup setup_;
    Section section_ = Section::general;
    QButtonGroup *sidebar_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    uint64_t localeToken_ = 0;
};

} // namespace tovra::host
