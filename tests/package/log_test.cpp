/*
 * Checks that NFCeDebug appends one timestamped line per call to a per-day file inside a per-year
 * directory under the base directory. The fake clock and the base directory are installed in SetUp
 * and removed in TearDown, so each test sets the time through fake_now. A file standing where the
 * year's directory belongs makes the write throw std::system_error.
 */
#include "package/log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "hostlib/settings.h"
#include "support/test_database.h"

namespace kor {
namespace {

DateTime fake_now;
DateTime fake_clock() { return fake_now; }

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_base_dir(dir.path());
    set_clock_for_tests(fake_clock);
  }
  void TearDown() override {
    set_clock_for_tests(nullptr);
    set_base_dir({});
  }
  std::string read(const std::string& relative) {
    std::ifstream in(dir.path() / relative);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  test::TempDir dir;
};

// Crossing the year end switches to a new directory; the empty text at the third step still writes
// the separator and appends to the same day's file, so the expected contents hold both lines.
TEST_F(LogTest, FilesFollowTheDayAndTheYear) {
  struct Step {
    DateTime when;
    const char* text;
    const char* file;
    const char* line;
  } steps[] = {
      {{2026, 12, 31, 23, 59, 59}, "antes", "LogsNFCeSAT2026/NFCeDebug3112.txt", "31/12/2026 23:59:59 - antes\n"},
      {{2027, 1, 1, 0, 0, 0}, "depois", "LogsNFCeSAT2027/NFCeDebug0101.txt", "01/01/2027 00:00:00 - depois\n"},
      {{2027, 1, 1, 8, 5, 3}, "", "LogsNFCeSAT2027/NFCeDebug0101.txt",
       "01/01/2027 00:00:00 - depois\n01/01/2027 08:05:03 - \n"},
      {{2027, 1, 2, 0, 0, 1}, "dia dois", "LogsNFCeSAT2027/NFCeDebug0201.txt", "02/01/2027 00:00:01 - dia dois\n"},
  };
  for (auto& s : steps) {
    fake_now = s.when;
    NFCeDebug(s.text);
    EXPECT_EQ(s.line, read(s.file)) << s.file;
  }
  EXPECT_EQ(steps[0].line, read(steps[0].file)) << "the old year's file is untouched";
}

TEST_F(LogTest, AWriteErrorRaises) {
  fake_now = {2026, 12, 7, 10, 0, 0};
  // A file where the year's directory should be.
  std::ofstream(dir.path() / "LogsNFCeSAT2026") << "x";
  EXPECT_THROW(NFCeDebug("texto"), std::system_error);
}

}  // namespace
}  // namespace kor
