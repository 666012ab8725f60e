// Test fixture: a temporary folder in which tests build persona packs file by file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace sorn::persona::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sorn-pack-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    // Canonical, so expected paths in messages match what the loader reports.
    path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes `content` at the folder-relative path, creating folders on the way.
  void write(const std::string& rel, std::string_view content) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }
  void symlink(const std::string& target, const std::string& rel) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
  }

 private:
  std::filesystem::path path_;
};

// A persona file with the given extra frontmatter lines and body.
inline std::string persona_md(const std::string& name, const std::string& extra = "",
                              const std::string& body = "You help.\n") {
  return "---\nname: " + name + "\ndisplay_name: " + name + " Bot\ndescription: Does " + name + " things\n" +
         extra + "---\n" + body;
}

// A manifest listing the given persona paths (JSON array text) with optional extra members.
inline std::string manifest_json(const std::string& personas_array, const std::string& extra = "") {
  return R"({"id":"test-pack","name":"Test Pack","version":"1.0.0","personas":)" + personas_array +
         (extra.empty() ? "" : "," + extra) + "}";
}

}  // namespace sorn::persona::testing
