#pragma once
// A settings file of the program's in a folder of the test's own, made afresh for each test
// and removed after it: Path is FOLDER/kolebnik/NAME, as the configuration folder holds it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kolebnik::settings::testing {

class ConfigFileTest : public ::testing::Test {
  protected:
    explicit ConfigFileTest(std::string Name) : name(std::move(Name)) {}

    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kolebnik-" + name + "-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = folder / "kolebnik" / name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void WriteFile(const std::string& text) const {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    std::string FileText() const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string name;
    std::filesystem::path folder;
    std::filesystem::path path;
};

}  // namespace kolebnik::settings::testing
