#include "tarnalert/platform/env/KnownSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tarnalert::KnownSetting;

std::string WithoutBackticks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
  return text;
}

// docs/settings.md is written from the table: the same settings in the same
// order, with the same defaults and descriptions (formatting marks aside).
TEST(KnownSettingsTest, TheDocumentationListsExactlyTheTable) {
  std::ifstream docs(TARNALERT_SOURCE_DIR "/docs/settings.md");
  ASSERT_TRUE(docs) << "docs/settings.md";
  std::vector<std::string> documented;
  for (std::string line; std::getline(docs, line);) {
    if (line.rfind("| `TARNALERT_", 0) != 0) continue;
    // | `NAME` | default | description |
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) {
      const size_t first = cell.find_first_not_of(' ');
      cells.push_back(first == std::string::npos
                          ? ""
                          : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    }
    ASSERT_EQ(cells.size(), 3u) << line;
    documented.push_back(WithoutBackticks(cells[0] + " | " + cells[1] + " | " + cells[2]));
  }
  std::vector<std::string> table;
  for (const KnownSetting& setting : tarnalert::KnownSettings()) {
    table.push_back(setting.variable() + " | " + setting.defaultText + " | " + setting.description);
  }
  EXPECT_EQ(documented, table);
}

TEST(KnownSettingsTest, MaskedValueHidesSecretsAndUrlPasswords) {
  const KnownSetting plain{"PLAIN", "", "", false, nullptr};
  const KnownSetting secret{"SECRET", "", "", true, nullptr};
  const struct {
    const KnownSetting* setting;
    std::string value;
    std::string shown;
  } cases[] = {
      {&plain, "smtp://mail.example:25", "smtp://mail.example:25"},
      {&plain, "smtp://ops:hunter2@mail.example/", "smtp://ops:****@mail.example/"},
      {&plain, "https://ops:p@ss@server.example/x?y", "https://ops:****@server.example/x?y"},
      {&plain, "smtp://ops@mail.example", "smtp://ops@mail.example"},  // a user, no password
      {&plain, "https://server.example/a:b@c", "https://server.example/a:b@c"},  // in the path
      {&plain, "/etc/tarnalert/password", "/etc/tarnalert/password"},
      {&secret, "hunter2", "********"},
      {&secret, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedValue(*c.setting, c.value), c.shown) << c.value;
}

}  // namespace
