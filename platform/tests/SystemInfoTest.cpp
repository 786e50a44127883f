/*
 * Builds a fake tree of network adapters and checks which address is picked and how it is written.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(SystemInfoTest, MacAddressIsTheFirstRealAdapterInWindowsForm) {
  fs::path net = fs::temp_directory_path() / ("net_test_" + std::to_string(getpid()));
  struct Adapter {
    const char* name;
    const char* address;
  } adapters[] = {{"lo", "00:00:00:00:00:00"}, {"dummy0", "00:00:00:00:00:00"}, {"eth1", "0a:1b:2c:3d:4e:5f"},
                  {"wlan0", "11:22:33:44:55:66"}, {"broken", "zz"}};
  // The folder doesn't exist yet, which gives an empty string.
  EXPECT_EQ(platform::MacAddress(net.string()), u"");
  for (const auto& a : adapters) {
    fs::create_directories(net / a.name);
    std::ofstream(net / a.name / "address") << a.address << "\n";
  }
  // The all-zero addresses and the malformed zz are passed over; of the two left, eth1 wins over
  // wlan0.
  EXPECT_EQ(platform::MacAddress(net.string()), u"0A-1B-2C-3D-4E-5F");
  fs::remove_all(net);
}

}  // namespace
