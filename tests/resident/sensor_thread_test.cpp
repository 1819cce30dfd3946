// The drag-sensor thread with a stand-in sensor: it answers once, passes
// events on, installs the sensor anew when the settings turn modifier mode
// on or off (saved by rename or written in place), when its timer runs out
// (in place where the sensor can) and when the sensor is lost, retries a
// later failed installation, and ends on a failed first one.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/resident/resident.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zk;

// Stands in for the X11 sensor: readable once the test pokes it, then it
// passes on one event or reports itself lost.
class FakeSensor final : public InstalledSensor {
public:
    struct Shared {
        std::mutex mutex;
        std::vector<bool> installs;  // ring_keys of each installation
        std::vector<bool> fail;      // by attempt number: this one fails
        int attempts = 0;
        FakeSensor* live = nullptr;
        bool renewable = false;  // renews itself in place when asked
        int renewals = 0;
    };
    explicit FakeSensor(Shared& shared) : shared_(shared), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FakeSensor() override {
        std::lock_guard lock(shared_.mutex);
        if (shared_.live == this) shared_.live = nullptr;
        ::close(fd_);
    }
    int fd() const override { return fd_; }
    bool dispatch(const std::function<void(const SensorEvent&)>& send) override {
        std::uint64_t n = 0;
        if (::read(fd_, &n, sizeof n) < 0) return true;
        if (lost_) return false;
        send({SensorEvent::Kind::DragStarted, {static_cast<int>(n), 0}});
        return true;
    }
    bool renew() override {
        std::lock_guard lock(shared_.mutex);
        if (!shared_.renewable || lost_) return false;
        ++shared_.renewals;
        return true;
    }
    void poke(std::uint64_t value, bool lost) {
        lost_ = lost;
        if (::write(fd_, &value, sizeof value) < 0) ADD_FAILURE();
    }

private:
    Shared& shared_;
    int fd_;
    std::atomic<bool> lost_{false};
};

class SensorThread : public test::TempDirTest {
protected:
    void SetUp() override {
        env_.set("HOME", dir.string());
        env_.set("XDG_STATE_HOME", (dir / "state").string());
        env_.set("XDG_CONFIG_HOME", (dir / "config").string());
    }
    void TearDown() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    fs::path settings_file() const { return dir / "config" / "zentaruko" / "settings.toml"; }
    void save_mode(TriggerMode mode) {
        Settings s = default_settings();
        s.trigger.mode = mode;
        ASSERT_TRUE(save_settings(s, settings_file()));
    }
    void start(std::chrono::milliseconds reinstall, std::chrono::milliseconds retry = 5s) {
        thread_ = std::jthread([this, reinstall, retry](std::stop_token stop) {
            SensorThreadOptions options;
            options.install = [this](bool ring_keys) -> std::expected<std::unique_ptr<InstalledSensor>, std::string> {
                std::lock_guard lock(shared_.mutex);
                const auto attempt = static_cast<std::size_t>(shared_.attempts++);
                if (attempt < shared_.fail.size() && shared_.fail[attempt]) return std::unexpected("refused");
                auto sensor = std::make_unique<FakeSensor>(shared_);
                shared_.live = sensor.get();
                shared_.installs.push_back(ring_keys);
                return sensor;
            };
            options.reinstall = reinstall;
            options.retry = retry;
            options.stop = stop;
            drag_sensor_thread(events_, answer_, std::move(options));
        });
    }
    std::optional<SensorAnswer> first_answer() {
        std::optional<SensorAnswer> reply;
        if (answer_.receive(reply, 10s) != Channel<SensorAnswer>::Wait::Value) return std::nullopt;
        return reply;
    }
    std::vector<bool> installs() {
        std::lock_guard lock(shared_.mutex);
        return shared_.installs;
    }
    bool wait_for_installs(const std::vector<bool>& want) {
        return test::eventually([&] { return installs() == want; }, 10s);
    }
    // Pokes the live sensor (the one installed last).
    void poke(std::uint64_t value, bool lost) {
        std::lock_guard lock(shared_.mutex);
        ASSERT_NE(shared_.live, nullptr);
        shared_.live->poke(value, lost);
    }

    test::EnvGuard env_;
    FakeSensor::Shared shared_;
    Channel<SensorEvent> events_{1};
    Channel<SensorAnswer> answer_{1};
    std::jthread thread_;
};

TEST_F(SensorThread, ModifierModeSwitchedInTheSettingsInstallsAnew) {
    save_mode(TriggerMode::DragStart);
    start(1h);
    auto reply = first_answer();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::nullopt);
    ASSERT_TRUE(wait_for_installs({false}));

    // Manual watches no ring keys either: no new installation for it; the
    // change into modifier mode, written in place as an editor may, makes one.
    save_mode(TriggerMode::Manual);
    Settings modifier = default_settings();
    modifier.trigger.mode = TriggerMode::Modifier;
    ASSERT_TRUE(save_settings(modifier, dir / "modifier.toml"));
    std::ofstream(settings_file(), std::ios::trunc) << test::read_text(dir / "modifier.toml");
    EXPECT_TRUE(wait_for_installs({false, true})) << installs().size();

    save_mode(TriggerMode::ScreenEdge);  // saved by rename
    EXPECT_TRUE(wait_for_installs({false, true, false})) << installs().size();

    // Events of the sensor installed last reach the channel.
    poke(7, false);
    std::optional<SensorEvent> got;
    ASSERT_EQ(events_.receive(got, 10s), Channel<SensorEvent>::Wait::Value);
    EXPECT_EQ(got->at.x, 7);
}

TEST_F(SensorThread, TheTimerInstallsAgainWithTheModeOfTheMoment) {
    save_mode(TriggerMode::Modifier);
    start(50ms);
    ASSERT_TRUE(first_answer());
    EXPECT_TRUE(test::eventually([&] { return installs().size() >= 3; }, 10s));
    for (bool ring_keys : installs()) EXPECT_TRUE(ring_keys);
}

// A sensor that can install itself again in place keeps its connection on
// the timer, until the mode changes.
TEST_F(SensorThread, TheTimerRenewsASensorInPlaceWhileTheModeStays) {
    save_mode(TriggerMode::DragStart);
    shared_.renewable = true;
    start(50ms);
    ASSERT_TRUE(first_answer());
    EXPECT_TRUE(test::eventually([&] {
        std::lock_guard lock(shared_.mutex);
        return shared_.renewals >= 3;
    }, 10s));
    EXPECT_EQ(installs(), std::vector<bool>{false});
    save_mode(TriggerMode::Modifier);
    EXPECT_TRUE(wait_for_installs({false, true})) << installs().size();
}

TEST_F(SensorThread, ALostSensorIsInstalledAgainAndAFailureRetried) {
    shared_.fail = {false, true, false};  // the second attempt is refused
    start(1h, 20ms);
    ASSERT_TRUE(first_answer());
    ASSERT_TRUE(wait_for_installs({true}));  // no settings: modifier mode
    poke(1, true);
    EXPECT_TRUE(wait_for_installs({true, true}));
    {
        std::lock_guard lock(shared_.mutex);
        EXPECT_EQ(shared_.attempts, 3);
    }
    poke(9, false);
    std::optional<SensorEvent> got;
    ASSERT_EQ(events_.receive(got, 10s), Channel<SensorEvent>::Wait::Value);
    EXPECT_EQ(got->at.x, 9);
}

TEST_F(SensorThread, AFailedFirstInstallationAnswersAndEnds) {
    shared_.fail = {true};
    start(1h);
    auto reply = first_answer();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::optional<std::string>("refused"));
    std::optional<SensorEvent> got;
    EXPECT_EQ(events_.receive(got, 10s), Channel<SensorEvent>::Wait::Closed);
    thread_.join();
    EXPECT_TRUE(installs().empty());
}

}  // namespace
