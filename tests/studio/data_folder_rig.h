#pragma once
// A data folder of the test's own: a fresh temporary folder that
// VANTORIUM_DATA_DIR names while the rig lives, with the variables that
// choose the data folder saved and put back afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantorium::test {

// The variables that choose the data folder, set or unset as given, and put
// back as they were when this goes.
class DataFolderVariables {
public:
    static constexpr const char* NAMES[] = {"VANTORIUM_DATA_DIR", "APPDATA", "XDG_DATA_HOME", "HOME"};

    DataFolderVariables() {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    DataFolderVariables(const DataFolderVariables&) = delete;
    DataFolderVariables& operator=(const DataFolderVariables&) = delete;
    ~DataFolderVariables() {
        for (std::size_t i = 0; i < saved_.size(); ++i) set(NAMES[i], saved_[i]);
    }

    static void set(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    void unset_all() const {
        for (const char* name : NAMES) ::unsetenv(name);
    }

private:
    std::vector<std::optional<std::string>> saved_;
};

class DataFolderRig {
public:
    DataFolderRig() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("vantorium_data_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        DataFolderVariables::set("VANTORIUM_DATA_DIR", root_.string());
    }
    ~DataFolderRig() { std::filesystem::remove_all(root_); }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path racks() const { return root_ / "racks"; }
    std::filesystem::path modules() const { return root_ / "modules"; }

    // Writes a file, making its folder.
    static std::filesystem::path write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The names in a folder, sorted.
    static std::vector<std::string> names_in(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    DataFolderVariables variables_;
    std::filesystem::path root_;
};

}  // namespace vantorium::test
