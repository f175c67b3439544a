// The fallback device list is read only as a regular file: a FIFO in its
// place would block the frame loop for ever.
#include <sys/stat.h>

#include "accounts_fixture.h"
#include "platform/routine.h"
#include "vr/device_info_manager.h"

namespace bookar::testing {
namespace {

class DeviceListFileTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    services.application->SetStreamingAssetsPath(dir.path.string());
    services.application->SetDeviceModel("Maker Phone 7");
    DatabaseManager::Initialize();
  }
};

TEST_F(DeviceListFileTest, ADeviceListThatIsNoRegularFileIsNotRead) {
  ASSERT_EQ(::mkfifo((dir.path / "devices.json").c_str(), 0600), 0);
  RoutineHandle h = RoutineScheduler::Run(DeviceInfoManager::DownloadDeviceInfo());
  ASSERT_TRUE(RunUntil([&] { return !h.IsRunning(); }));
  EXPECT_EQ(prefs->GetInt(kDeviceDpiKey), 0);
  EXPECT_TRUE(log.Contains("The device list " + dir.path.string() + "/devices.json cannot be read."));
}

}  // namespace
}  // namespace bookar::testing
