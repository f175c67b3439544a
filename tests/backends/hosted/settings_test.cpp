// The settings that choose the backend.
#include "backends/sqlite/store_fixture.h"

namespace bookar::test {
namespace {

// Each case writes a settings file, loads it, and expects either a backend name or a part of the
// refusal. The extra text is pasted in after the last fixed key, so it brings its own leading
// comma.
TEST(BackendChoice, SettingsNameTheBackendAndTheServiceAddress) {
  TempDir dir;
  struct Case {
    const char* extra;
    const char* backend;  // null: the settings are refused
    const char* error;
  };
  const Case cases[] = {
      {"", "sqlite", ""},
      {R"(,"backend":"sqlite")", "sqlite", ""},
      {R"(,"backend":"hosted","serviceUrl":"https://accounts.example.org")", "hosted", ""},
      {R"(,"backend":"hosted")", nullptr, "\"serviceUrl\" is missing"},
      {R"(,"backend":"cloud","serviceUrl":"https://a.example")", nullptr, "must be \"sqlite\" or \"hosted\""},
      {R"(,"backend":"hosted","serviceUrl":"ftp://a.example")", nullptr, "must be an http:// or https:// address"},
      {R"(,"backend":1)", nullptr, "must be a string"},
  };
  for (const auto& k : cases) {
    std::filesystem::create_directories(dir.path / "book");
    // Opening the file empties it, so no case sees the one before. The unnamed stream closes at
    // the end of this statement, so the text is complete before it is loaded.
    std::ofstream(dir.path / "book" / "backend.json")
        << R"({"applicationId":"app","apiKey":"key","projectId":"book")" << k.extra << "}";
    SettingsSources s;
    s.projectDir = dir.path / "book";
    // Keeps the settings of whoever runs the test out of the result.
    s.readUserConfig = false;
    s.dataDir = dir.path / "data";
    auto r = LoadSqliteSettings(s);
    if (k.backend) {
      ASSERT_TRUE(r.IsSucceeded()) << k.extra << ": " << r.ErrorText();
      EXPECT_EQ(r.Value().backend, k.backend) << k.extra;
    } else {
      EXPECT_NE(r.ErrorText().find(k.error), std::string::npos) << k.extra << ": " << r.ErrorText();
    }
  }
}

}  // namespace
}  // namespace bookar::test
