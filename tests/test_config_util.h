// A temporary program directory for configuration tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/load.h"
#include "config/messages.h"
#include "config/paths.h"

class ConfigDir : public ::testing::Test {
 protected:
  std::string dir;
  std::string saved_base, saved_write;
  std::vector<std::string> saved_data_dirs;

  void SetUp() override {
    char tmpl[] = "/tmp/velmor_config_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    saved_base = config_base_dir;
    saved_write = write_dir;
    config_base_dir = write_dir = dir;
    // An installed data folder holding the free DOS page the build made, as an installed
    // copy has it.
    saved_data_dirs = data_dirs;
    data_dirs = {dir + "/share"};
    std::filesystem::create_directories(dir + "/share");
    std::error_code ec;
    std::filesystem::copy_file(std::string(VELMOR_BINARY_DIR) + "/velmor-dos.rom", dir + "/share/velmor-dos.rom", ec);
    config_messages.clear();
  }
  void TearDown() override {
    config_base_dir = saved_base;
    write_dir = saved_write;
    data_dirs = saved_data_dirs;
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir, ec);
    conf = EmulatorConfig{};
  }

  std::string file(const std::string& name) const { return dir + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // A file of `size` bytes whose 16 KiB page n is filled with byte `first + n`.
  void write_pages(const std::string& name, size_t size, uint8_t first) const {
    std::string data(size, 0);
    for (size_t i = 0; i < size; i++) data[i] = char(first + i / 16384);
    write(name, data);
  }

  // Reads a configuration made of the version line and `body`.
  int load(const std::string& body, std::string& error) {
    write("velmor.ini", "[*]\nVELMOR=0.38.0\n" + body);
    return read_config(file("velmor.ini"), error);
  }
  void load_ok(const std::string& body) {
    std::string error;
    ASSERT_EQ(load(body, error), 1) << error;
  }
  bool said(const std::string& text) const {
    for (const auto& m : config_messages)
      if (m == text) return true;
    return false;
  }
};
