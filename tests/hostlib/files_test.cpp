// Documents written whole: content in place, no temporary file left, failures reported.
#include "hostlib/files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_database.h"

namespace kor {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SaveFile, WritesAndReplacesWholeDocumentsLeavingNoTemporaryFile) {
  test::TempDir dir;
  const fs::path doc = dir.path() / "NFCe 1.xml";
  std::string big(3 << 20, 'x');
  big.front() = '<';
  big.back() = '\0';
  save_file(doc, big);
  EXPECT_EQ(read(doc), big);
  save_file(doc, "<b/>");
  EXPECT_EQ(read(doc), "<b/>") << "a shorter document replaces a longer one whole";
  save_file(dir.path() / "vazio.xml", "");
  EXPECT_EQ(fs::file_size(dir.path() / "vazio.xml"), 0u);
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"NFCe 1.xml", "vazio.xml"}));
}

TEST(SaveFile, FailuresAreReportedNamingTheFileAndLeaveNothingBehind) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "pasta.xml");  // a folder where the document would go
  std::ofstream(dir.path() / "arquivo") << "x";    // a file where a folder would be
  struct Case {
    fs::path path;
    const char* cause;
  };
  const Case cases[] = {
      {dir.path() / "pasta.xml", "rename"},
      {dir.path() / "sem-pasta" / "a.xml", "open"},
      {dir.path() / "arquivo" / "a.xml", "open"},
  };
  for (const auto& c : cases) {
    try {
      save_file(c.path, "<a/>");
      ADD_FAILURE() << "no error for " << c.path;
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.path.filename().string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
    }
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "pasta.xml"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "pasta.xml"));
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"arquivo", "pasta.xml"}));
}

}  // namespace
}  // namespace kor
