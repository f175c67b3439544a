// Screen metrics: the stored DPI, the "Devices" collection, "/devices.json".
#include "accounts_fixture.h"
#include "platform/format.h"
#include "platform/routine.h"
#include "vr/device_info_manager.h"

namespace bookar::testing {
namespace {

class DeviceInfoTest : public AccountsTest {
 protected:
  void SetUp() override {
    // Comes first: it creates the services and the backend used below. Connecting here lets the
    // tests read Devices without a menu or a sign-in.
    AccountsTest::SetUp();
    services.application->SetStreamingAssetsPath(dir.path.string());
    services.application->SetDeviceModel("Maker Phone 7");
    DatabaseManager::Initialize();
  }
  void DevicesFile(const std::string& text) { std::ofstream(dir.path / "devices.json") << text; }
  void Download() {
    // The download is a routine that needs stepped frames to finish.
    RoutineHandle h = RoutineScheduler::Run(DeviceInfoManager::DownloadDeviceInfo());
    ASSERT_TRUE(RunUntil([&] { return !h.IsRunning(); }));
  }
};

TEST_F(DeviceInfoTest, StoredDpiWinsOverTheOsFigures) {
  services.screen->SetSize(1920, 1080);
  services.android->SetDisplayMetrics({400, 404, 1920, 1080});
  // Nothing is stored yet, so the two density figures are averaged: (400 + 404) / 2 = 402. Once
  // 400 is stored it wins, and the sizes are pixels over DPI, in inches: 1920 / 400 = 4.8 and 1080
  // / 400 = 2.7.
  EXPECT_FLOAT_EQ(DeviceInfoManager::GetDPI(), 402);
  prefs->SetInt(kDeviceDpiKey, 400);
  EXPECT_FLOAT_EQ(DeviceInfoManager::GetDPI(), 400);
  EXPECT_FLOAT_EQ(DeviceInfoManager::GetScreenPhysicalWidth(), 4.8f);
  EXPECT_FLOAT_EQ(DeviceInfoManager::GetScreenPhysicalHeight(), 2.7f);
}

TEST_F(DeviceInfoTest, TheDatabaseValueIsStoredAndTheFileIsNotRead) {
  // The document id is the device model. The file offers 480, so a stored 420 shows which source
  // was used.
  AddDoc("Devices", {{"dpi", 420.5}}, "Maker Phone 7");  // halves round to even
  DevicesFile(R"({"Maker Phone 7":{"dpi":"480"}})");
  Download();
  EXPECT_EQ(prefs->GetInt(kDeviceDpiKey), 420);
  EXPECT_TRUE(log.Contains("Querying info for device: Maker Phone 7"));
  EXPECT_TRUE(log.Contains("Downloaded info for device: Maker Phone 7"));
  EXPECT_TRUE(log.Contains("Downloaded DPI: 420"));
  EXPECT_FALSE(log.Contains("Loading fallback info for: Maker Phone 7"));
}

TEST_F(DeviceInfoTest, TheFileIsTheFallback) {
  struct Case { const char* file; int stored; bool loaded; };
  for (Case c : {Case{R"({"Maker Phone 7":{"dpi":"480"}})", 480, true},
                 Case{R"({"Maker Phone 7":{"dpi":481}})", 481, true},
                 Case{R"({"maker phone 7":{"dpi":"480"}})", 0, false},  // keys are case-sensitive
                 Case{R"({"Maker Phone 7":{"size":"6"}})", 0, false},
                 Case{"not json", 0, false}}) {
    // Without this the 480 stored by the first row would still be there for the rows that load
    // nothing, where GetInt has to give 0.
    prefs->DeleteAll();
    log.Clear();
    DevicesFile(c.file);
    Download();
    EXPECT_EQ(prefs->GetInt(kDeviceDpiKey), c.stored) << c.file;
    EXPECT_TRUE(log.Contains("Loading fallback info for: Maker Phone 7"));
    // Rows that load nothing have stored = 0, so for them the log must not hold "Loaded DPI: 0".
    EXPECT_EQ(log.Contains(Cat("Loaded DPI: ", c.stored)), c.loaded) << c.file;
    EXPECT_EQ(log.Contains("Loaded fallback device info"), c.loaded) << c.file;
  }
  services.android->SetDisplayMetrics({400, 404, 1920, 1080});
  EXPECT_FLOAT_EQ(DeviceInfoManager::GetDPI(), 402);  // found nowhere: the OS figures
}

TEST_F(DeviceInfoTest, AFailedReadIsLoggedAndFallsBack) {
  // Undoes the connection made in SetUp, so the read fails and the file's 480 is stored.
  DatabaseManager::Shutdown();  // no connection at all
  DevicesFile(R"({"Maker Phone 7":{"dpi":"480"}})");
  Download();
  EXPECT_TRUE(log.Contains("Error: the backend is not connected."));
  EXPECT_EQ(prefs->GetInt(kDeviceDpiKey), 480);
}

}  // namespace
}  // namespace bookar::testing
