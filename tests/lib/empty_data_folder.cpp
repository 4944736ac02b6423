// Every test process of the plug-ins gets an empty data folder of its own:
// the studio then loads no custom module of the machine's user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class EmptyDataFolder final : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::filesystem::path(::testing::TempDir()) / ("vantorium_plugin_data_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ::setenv("VANTORIUM_DATA_DIR", root_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::filesystem::path root_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new EmptyDataFolder);

}  // namespace
