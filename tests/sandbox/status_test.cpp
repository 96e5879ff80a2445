// The sandbox's "statusServicoNFCe" and its clock.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

#include "support/sandbox_process.h"
#include "test_helpers.h"

namespace kor::test::sandbox {
namespace {

// The request body is the same for every call; environment and state travel in the P_AMBIENTE and
// P_IBGEESTADO form fields instead.
const std::string kConsStatServ =
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
    "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";

struct Status {
  std::string tpAmb, cStat, xMotivo, cUF, dhRecbto, raw;
};

// Posts the request, then checks the retConsStatServ root, its versao and, when schemas exist, its
// schema, and returns the fields. A non-XML answer is reported as a failure and yields an
// all-empty Status.
Status ask_status(const SandboxProcess &sandbox, const std::string &ambiente,
                  const std::string &uf) {
  HttpResult r = post_form(sandbox.url(),
                           gateway_body("statusServicoNFCe", kConsStatServ, "", ambiente, uf));
  EXPECT_EQ(r.code, CURLE_OK);
  EXPECT_EQ(r.status, 200);
  XmlDoc doc = parse_xml(r.body);
  if (!doc) {
    ADD_FAILURE() << "not XML: " << r.body;
    return {};
  }
  xmlNode *root = xmlDocGetRootElement(doc.get());
  EXPECT_STREQ(reinterpret_cast<const char *>(root->name), "retConsStatServ");
  EXPECT_EQ(attribute(root, "versao"), "4.00");
  if (schemas_present()) {
    EXPECT_EQ(schema_errors(r.body, "retConsStatServ_v4.00.xsd"), "");
  }
  return {text_of(find_element(root, "tpAmb")), text_of(find_element(root, "cStat")),
          text_of(find_element(root, "xMotivo")), text_of(find_element(root, "cUF")),
          text_of(find_element(root, "dhRecbto")), r.body};
}

TEST(SandboxStatus, AnswersWithTheChosenClockAcrossMidnight) {
  SandboxProcess sandbox;
  // Clocks on either side of midnight and of the year end, with different offsets. dhRecbto must
  // echo each one exactly, offset included, with no conversion.
  const char *clocks[] = {
      "2026-12-07T23:59:58-03:00", "2026-12-08T00:00:01-03:00",
      "2026-12-31T23:59:59+01:00", "2027-01-01T00:00:00-02:00",
  };
  for (const char *clock : clocks) {
    SCOPED_TRACE(clock);
    sandbox.set_clock(clock);
    const Status s = ask_status(sandbox, "2", "35");
    EXPECT_EQ(s.dhRecbto, clock);
    EXPECT_EQ(s.cStat, "107");
    EXPECT_EQ(s.xMotivo, "Servico em Operacao");
    EXPECT_EQ(s.tpAmb, "2");
    EXPECT_EQ(s.cUF, "35");
  }
}

TEST(SandboxStatus, StartOptionFixesTheClockAndRequestPiecesFillTheAnswer) {
  SandboxProcess sandbox({"--clock", "2026-12-07T23:59:58-03:00"});
  const Status s = ask_status(sandbox, "1", "43");
  EXPECT_EQ(s.dhRecbto, "2026-12-07T23:59:58-03:00");
  EXPECT_EQ(s.tpAmb, "1");
  EXPECT_EQ(s.cUF, "43");
}

TEST(SandboxStatus, DefaultClockIsTheSystemClockAtMinusThreeHours) {
  SandboxProcess sandbox;
  const Status s = ask_status(sandbox, "2", "35");
  // 'YYYY-MM-DDTHH:MM:SS' is 19 characters, plus 6 for -03:00.
  ASSERT_EQ(s.dhRecbto.size(), 25u) << s.raw;
  EXPECT_EQ(s.dhRecbto.substr(19), "-03:00");
  std::tm tm{};
  ASSERT_NE(strptime(s.dhRecbto.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm), nullptr);
  // timegm reads the shown local time as if it were UTC, so it must lie within 60 s of now minus 3
  // h; for example, 15:00:00 UTC must be shown as 12:00:00-03:00.
  const std::time_t shown_as_utc = timegm(&tm);
  const std::time_t expected = std::time(nullptr) - 3 * 3600;
  EXPECT_LE(std::abs(static_cast<long>(shown_as_utc - expected)), 60L) << s.dhRecbto;
}

TEST(SandboxStatus, RefusesAClockThatIsNoDateAndKeepsTheOldOne) {
  SandboxProcess sandbox({"--clock", "2026-12-07T23:59:58-03:00"});
  // An impossible day, a space in place of T, hour 24 and a missing offset must each throw.
  for (const char *bad : {"2026-02-30T10:00:00-03:00", "2026-12-07 10:00:00-03:00",
                          "2026-12-07T24:00:00-03:00", "2026-12-07T10:00:00"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sandbox.set_clock(bad), std::runtime_error);
  }
  // The failed calls must leave the start clock in place.
  EXPECT_EQ(ask_status(sandbox, "2", "35").dhRecbto, "2026-12-07T23:59:58-03:00");
}

TEST(SandboxStatus, BadEnvironmentOrStateGetsTheErrorDocument) {
  SandboxProcess sandbox;
  // An empty or "3" environment, and an empty or "SP" state, must each yield cStat 999.
  for (const auto &[ambiente, uf] : {std::pair{"", "35"}, {"3", "35"}, {"2", ""}, {"2", "SP"}}) {
    SCOPED_TRACE(std::string(ambiente) + "/" + uf);
    HttpResult r = post_form(sandbox.url(),
                             gateway_body("statusServicoNFCe", kConsStatServ, "", ambiente, uf));
    XmlDoc doc = parse_xml(r.body);
    ASSERT_TRUE(doc) << r.body;
    EXPECT_EQ(text_of(find_element(xmlDocGetRootElement(doc.get()), "cStat")), "999") << r.body;
  }
}

}  // namespace
}  // namespace kor::test::sandbox
