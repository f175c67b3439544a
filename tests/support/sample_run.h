#pragma once
// Runs the sample book through the runner from one of its scripts, as
// `make demo` does, in a data folder of its own, and reads back the state
// dumped at chosen times and at the end.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "platform/content/registry.h"
#include "support/source_dir.h"

namespace bookar::testing {

class SampleBookRun : public ::testing::Test {
 protected:
  void SetUp() override {
    data = std::filesystem::temp_directory_path() /
           ("bookar-sample-run-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    setenv("BOOKAR_DATA_DIR", data.c_str(), 1);
    book = ::bookar::testing::SourceDir() / "content" / "sample-book";
  }
  void TearDown() override {
    unsetenv("BOOKAR_DATA_DIR");
    std::filesystem::remove_all(data);
    ComponentRegistry::Get().Clear();
  }

  // `script` (a file of the book) from `scene`, on `camera` when given; the
  // dumps at `times`, and the last one at the end of the run in `finalDump`.
  std::map<double, nlohmann::json> Run(const std::string& scene, const std::string& script,
                                       const std::vector<double>& times, std::string* log = nullptr,
                                       const std::string& camera = "") {
    RunOptions options;
    options.project = book.string();
    options.scene = scene;
    options.script = (book / script).string();
    options.camera = camera;
    options.dumpFile = (data / "dump-end.json").string();
    for (double t : times) options.dumpAt.push_back({t, (data / ("dump-" + std::to_string(t) + ".json")).string()});
    std::ostringstream out;
    {
      BookRunner runner(options, out);
      EXPECT_TRUE(runner.Prepare()) << out.str();
      EXPECT_EQ(runner.Run(), 0) << out.str();
    }
    EXPECT_EQ(out.str().find("error:"), std::string::npos) << out.str();
    if (log) *log = out.str();
    std::map<double, nlohmann::json> dumps;
    for (auto& d : options.dumpAt) dumps[d.time] = Read(d.file);
    finalDump = Read(options.dumpFile);
    return dumps;
  }

  std::filesystem::path data, book;
  nlohmann::json finalDump;

 private:
  static nlohmann::json Read(const std::string& file) {
    std::ifstream in(file);
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  }
};

}  // namespace bookar::testing
