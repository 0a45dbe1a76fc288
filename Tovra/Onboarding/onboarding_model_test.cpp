#include "Tovra/Onboarding/onboarding_model.h"
#include "Tovra/Onboarding/tovra_bootstrap.h"

#include "Tovra/Runtime/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra::host {
namespace {

using testing::TempDir;

struct Home {
    TempDir dir;
    std::string old;
    Home() {
        if (const char *h = std::getenv("HOME"))
            old = h;
        ::setenv("HOME", dir.path.c_str(), 1);
    }
    ~Home() { ::setenv("HOME", old.c_str(), 1); }
};

TEST(TovraBootstrap, TheMarkerLivesInTheHomeWhateverTheDataDirectory) {
    Home home;
    ::setenv("TOVRA_DATA_DIR", (home.dir.path + "/elsewhere").c_str(), 1);
    EXPECT_FALSE(TovraBootstrap::isInitialized());
    TovraBootstrap::markInitialized();
    EXPECT_TRUE(TovraBootstrap::isInitialized());
    EXPECT_EQ(TovraBootstrap::markerPath(), home.dir.path + "/.tovra/initialized");
    EXPECT_TRUE(std::filesystem::is_regular_file(home.dir.path + "/.tovra/initialized"));
    EXPECT_EQ(std::filesystem::file_size(home.dir.path + "/.tovra/initialized"), 0u);
    EXPECT_FALSE(std::filesystem::exists(home.dir.path + "/elsewhere"));
    struct stat st {};
    ASSERT_EQ(::stat((home.dir.path + "/.tovra").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ::unsetenv("TOVRA_DATA_DIR");
}

TEST(TovraBootstrap, ADirectoryCountsAsTheMarkerAndASymlinkIsNotWrittenThrough) {
    Home home;
    std::filesystem::create_directories(home.dir.path + "/.tovra/initialized");
    EXPECT_TRUE(TovraBootstrap::isInitialized());
    TovraBootstrap::markInitialized(); // silent
    EXPECT_TRUE(std::filesystem::is_directory(home.dir.path + "/.tovra/initialized"));

    Home other;
    std::string target = other.dir.path + "/precious";
    std::ofstream(target) << "keep";
    std::filesystem::create_directories(other.dir.path + "/.tovra");
    std::filesystem::create_symlink(target, other.dir.path + "/.tovra/initialized");
    TovraBootstrap::markInitialized();
    EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

// A pipe at the marker has no reader: writing the marker gives up at once instead of holding
// the main thread until something reads.
TEST(TovraBootstrap, APipeAtTheMarkerDoesNotHoldTheCaller) {
    Home home;
    std::filesystem::create_directories(home.dir.path + "/.tovra");
    std::string marker = home.dir.path + "/.tovra/initialized";
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    auto done = std::async(std::launch::async, [] { TovraBootstrap::markInitialized(); });
    bool returned = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!returned) {
        int reader = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK); // lets the stuck open go on
        done.wait();
        ::close(reader);
    }
    EXPECT_TRUE(returned);
    EXPECT_TRUE(std::filesystem::is_fifo(marker));
}

TEST(TovraBootstrap, SystemTovrasDirNeedsAResourceDirectory) {
    EXPECT_EQ(TovraBootstrap::systemTovrasDir("/opt/tovra/resources"), "/opt/tovra/resources/tovras/system");
    EXPECT_EQ(TovraBootstrap::systemTovrasDir(std::nullopt), std::nullopt);
    EXPECT_EQ(TovraBootstrap::systemTovrasDir(""), std::nullopt);
}

struct Flow {
    int finished = 0, stores = 0, marks = 0, asks = 0;
    std::function<void(bool)> answer;
    std::shared_ptr<OnboardingModel> model = OnboardingModel::make(
        {[this] { ++finished; }, [this] { ++stores; },
         [this](std::function<void(bool)> done) {
             ++asks;
             answer = std::move(done);
         },
         [this] { ++marks; }});
};

TEST(Onboarding, DeniedStillMarksAndShowsTheNotGrantedText) {
    Flow f;
    EXPECT_EQ(f.model->step(), OnboardingModel::Step::welcome);
    f.model->requestShown(); // nothing to ask yet
    EXPECT_EQ(f.asks, 0);
    f.model->getStarted();
    EXPECT_EQ(f.model->step(), OnboardingModel::Step::requestNotif);
    f.model->requestShown();
    f.model->requestShown(); // shown again: still one question
    EXPECT_EQ(f.asks, 1);
    EXPECT_EQ(f.marks, 0);
    f.answer(false);
    EXPECT_EQ(f.marks, 1);
    EXPECT_EQ(f.model->step(), OnboardingModel::Step::done);
    EXPECT_FALSE(f.model->notifyGranted());
    EXPECT_EQ(f.model->resultText(),
              "Notifications not granted (you can enable in System Settings). The menubar entry is ready.");
    f.model->later();
    EXPECT_EQ(f.finished, 1);
    EXPECT_EQ(f.stores, 0);
}

TEST(Onboarding, OpenStoreThenFinishAndAnAnswerAfterTheWindowClosedStillMarks) {
    Flow f;
    f.model->getStarted();
    f.model->requestShown();
    f.answer(true);
    EXPECT_EQ(f.model->resultText(), "Notifications enabled. Open tovras from the menubar.");
    f.model->openStore();
    EXPECT_EQ(f.stores, 1);
    EXPECT_EQ(f.finished, 1);

    Flow closed;
    closed.model->getStarted();
    closed.model->requestShown();
    closed.model.reset(); // the window closed during the question
    closed.answer(true);
    EXPECT_EQ(closed.marks, 1);

    Flow never; // closed in the welcome step
    never.model.reset();
    EXPECT_EQ(never.marks, 0);
}

} // namespace
} // namespace tovra::host
