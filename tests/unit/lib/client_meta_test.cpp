/*
 * Tests the helpers that gather client metadata. One picks the device model from wmic output, one
 * reads PRETTY_NAME from os-release text, and one assembles the five-field JSON record.
 * ClientMetaSources lets the tests point the readers at temporary files, so the results do not
 * depend on the host's own files.
 */
#include "lib/client_meta.h"

#include <gtest/gtest.h>

#include "host_test_support.h"
#include "support/fake_app.h"

namespace {
using host_test::write_text;

// wmic prints a heading line and then the value. The model is the trimmed second line, and a
// second line that is not valid UTF-8 yields an empty model.
TEST(WmicModel, TakesTheTrimmedSecondLine) {
  struct Case {
    const char* name;
    std::string output;
    std::string model;
  };
  const std::vector<Case> cases = {
      {"padded, two carriage returns", "Model  \r\r\n  ThinkPad X1 Carbon   \r\r\n\r\r\n", "ThinkPad X1 Carbon"},
      {"plain", "Model\nXPS 13\n", "XPS 13"},
      {"last line without newline", "Model\nXPS 13", "XPS 13"},
      {"heading only", "Model\r\n", ""},
      {"heading without newline", "Model", ""},
      {"empty", "", ""},
      {"blank second line", "Model\n   \t\r\n", ""},
      {"third line ignored", "Model\nA\nB\n", "A"},
      {"UTF-8 kept", "Model\n\xD0\x9C\xD0\xBE\xD0\xB4\n", "\xD0\x9C\xD0\xBE\xD0\xB4"},
      {"legacy code page", "Model\nM\xF6" "bius\n", ""},
      {"surrogate encoded", "Model\n\xED\xA0\x80\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app_lib::parse_wmic_model(c.output), c.model) << c.name;
}

TEST(OsRelease, ReadsPrettyName) {
  EXPECT_EQ(app_lib::os_release_pretty_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(app_lib::os_release_pretty_name("PRETTY_NAME='Single quoted'"), "Single quoted");
  EXPECT_EQ(app_lib::os_release_pretty_name("PRETTY_NAME=Bare"), "Bare");
  EXPECT_EQ(app_lib::os_release_pretty_name("PRETTY_NAME=\"Say \\\"hi\\\"\""), "Say \"hi\"");
  // A commented-out key does not count, so text with no real PRETTY_NAME gives an empty string.
  EXPECT_EQ(app_lib::os_release_pretty_name("#PRETTY_NAME=\"no\"\nNAME=x\n"), "");
}

TEST(ClientMeta, ReportsFiveTextsInOrder) {
  host_test::TempDir t;
  write_text(t.path() / "os-release", "PRETTY_NAME=\"Test OS 1\"\n");
  write_text(t.path() / "product_name", "Virtual Machine\n");
  testing_support::FakeApp app;
  app_lib::ClientMetaSources src;
  // The first os-release path is missing, so the reader moves on to the next path in the list.
  src.os_release = {t.path() / "missing", t.path() / "os-release"};
  src.product_name = t.path() / "product_name";

  auto meta = app_lib::client_meta(app, src);
  // The dump lists keys in insertion order (app_version, platform, arch, os_version, device_model)
  // rather than alphabetically.
  EXPECT_EQ(meta.dump(),
            std::string(R"({"app_version":"2.0.0-73","platform":"linux","arch":")") +
                std::string(app_lib::build_arch()) +
                R"(","os_version":"Test OS 1","device_model":"Virtual Machine"})");
}

TEST(ClientMeta, FallsBackWhenTheSystemSaysNothing) {
  host_test::TempDir t;
  testing_support::FakeApp app;
  app_lib::ClientMetaSources src;
  src.os_release = {t.path() / "none"};
  src.product_name = t.path() / "none";
  auto meta = app_lib::client_meta(app, src);
  // With no product_name file, the model is an empty string rather than a missing key.
  EXPECT_EQ(meta["device_model"], "");
  // uname names the kernel when there is no os-release.
  EXPECT_EQ(meta["os_version"].get<std::string>().rfind("Linux ", 0), 0u) << meta.dump();
#if defined(__x86_64__)
  // The arch value is checked only on x86-64 builds, where the expected name is known.
  EXPECT_EQ(meta["arch"], "x86_64");
#endif
}

}  // namespace
