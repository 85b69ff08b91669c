/*
 * Fixtures and file helpers for the settings and shell tests. TempFolder makes a unique folder
 * under the system temporary folder and removes it afterwards. TempFolderAsTmpdir also points
 * TMPDIR at that folder for the test and then restores the old value. read_file and write_file
 * move whole files as bytes.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace qado::settings::testing {

// A fresh folder for one test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qado-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, in the string's own buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during TearDown.
    std::filesystem::remove_all(dir, ignored);
  }

  std::filesystem::path dir;
};

// A fresh folder that is also the temporary folder (`TMPDIR`), so the diagnostic log lands in it.
class TempFolderAsTmpdir : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // Kept so that TearDown can restore it, or unset TMPDIR if it had no value.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    TempFolder::TearDown();
  }

 private:
  std::optional<std::string> old_tmpdir_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace qado::settings::testing
