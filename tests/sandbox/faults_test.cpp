// Faults on demand, as the package's HTTP client sees them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/sandbox_process.h"
#include "test_helpers.h"

namespace kor::test::sandbox {
namespace {

// Built once and reused by every test in this file; with_certificate depends on it holding an
// empty "P_CERTIFICADO=&" field.
const std::string kStatus = gateway_body(
    "statusServicoNFCe",
    "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
    "<cUF>35</cUF><xServ>STATUS</xServ></consStatServ>",
    "", "2", "35");

// True only when the transfer completed, HTTP status is 200, the body parses as XML, and the first
// cStat under the root reads "107".
bool answered_normally(const HttpResult &r) {
  XmlDoc doc = parse_xml(r.body);
  return r.code == CURLE_OK && r.status == 200 && doc &&
         text_of(find_element(xmlDocGetRootElement(doc.get()), "cStat")) == "107";
}

// One sandbox process serves the whole suite, so TearDown clears any fault a test left behind
// before the next test runs.
class SandboxFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = std::make_unique<SandboxProcess>(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void TearDown() override { sandbox_->clear_fault(); }
  static std::unique_ptr<SandboxProcess> sandbox_;
};
std::unique_ptr<SandboxProcess> SandboxFaults::sandbox_;

TEST_F(SandboxFaults, EachModeFailsOneRequestThenTheNextIsAnswered) {
  struct Case {
    const char *mode;
    int delay_ms;
    long client_timeout_ms;
    // Each mode has its own test of the failing answer, since each mode shows up differently to
    // curl: a timeout, a 500, a body that is not XML, or a partial transfer.
    bool (*seen)(const HttpResult &);
  } cases[] = {
      {"delay", 2000, 500, [](const HttpResult &r) { return r.code == CURLE_OPERATION_TIMEDOUT; }},
      {"http500", 0, 5000, [](const HttpResult &r) { return r.code == CURLE_OK && r.status == 500; }},
      {"notxml", 0, 5000,
       [](const HttpResult &r) { return r.code == CURLE_OK && r.status == 200 && !r.body.empty() && !parse_xml(r.body); }},
      {"truncated", 0, 5000, [](const HttpResult &r) { return r.code == CURLE_PARTIAL_FILE && !parse_xml(r.body); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    // Count 1 spends the fault on the next request only, so the second post below checks that the
    // fault is gone.
    sandbox_->set_fault(c.mode, 1, c.delay_ms);
    // The "delay" case holds the answer 2000 ms against a 500 ms client limit, so curl times out;
    // the other cases allow 5000 ms.
    const HttpResult faulty = post_form(sandbox_->url(), kStatus, c.client_timeout_ms);
    EXPECT_TRUE(c.seen(faulty)) << "curl " << faulty.code << " (" << curl_easy_strerror(faulty.code)
                                << ") HTTP " << faulty.status << ": " << faulty.body;
    EXPECT_TRUE(answered_normally(post_form(sandbox_->url(), kStatus)));
  }
}

TEST_F(SandboxFaults, CountLimitsTheFaultAndNoCountLastsUntilCleared) {
  // A count of 2 gives two 500s, and the third request is answered.
  sandbox_->set_fault("http500", 2);
  EXPECT_EQ(post_form(sandbox_->url(), kStatus).status, 500);
  EXPECT_GT(sandbox_->request_count(), 0);  // control calls neither take nor spend a fault
  EXPECT_EQ(post_form(sandbox_->url(), kStatus).status, 500);
  EXPECT_TRUE(answered_normally(post_form(sandbox_->url(), kStatus)));

  // With no count, the fault lasts through any number of requests until clear_fault.
  sandbox_->set_fault("http500");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post_form(sandbox_->url(), kStatus).status, 500);
  sandbox_->clear_fault();
  EXPECT_TRUE(answered_normally(post_form(sandbox_->url(), kStatus)));
}

TEST_F(SandboxFaults, UnknownModeIsRefused) {
  // An unknown mode throws, and the sandbox keeps answering normally.
  EXPECT_THROW(sandbox_->set_fault("slow"), std::runtime_error);
  EXPECT_TRUE(answered_normally(post_form(sandbox_->url(), kStatus)));
}

TEST(SandboxProcessLife, StartOptionChoosesTheFault) {
  // The fault can also be set on the command line, with the same count rule.
  SandboxProcess sandbox({"--fault", "notxml", "--fault-count", "1"});
  const HttpResult first = post_form(sandbox.url(), kStatus);
  EXPECT_EQ(first.status, 200);
  EXPECT_FALSE(parse_xml(first.body)) << first.body;
  EXPECT_TRUE(answered_normally(post_form(sandbox.url(), kStatus)));
}

TEST(SandboxProcessLife, LogsOneLinePerRequestStopsCleanlyThenRefuses) {
  SandboxProcess sandbox;
  EXPECT_TRUE(answered_normally(post_form(sandbox.url(), kStatus)));
  post_form(sandbox.url(), gateway_body("assinaStrCert", "<qrcode>1</qrcode>", "qrcode"));
  // Only the two posts are counted.
  EXPECT_EQ(sandbox.request_count(), 2);

  EXPECT_EQ(sandbox.stop(), 0) << sandbox.log();
  const std::string log = sandbox.log();
  size_t lines = 0;
  // Counts occurrences of the request line, searching on from one character past each match.
  for (size_t at = log.find("POST /kor-gateway"); at != std::string::npos;
       at = log.find("POST /kor-gateway", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_NE(log.find("P_FUNCAO=statusServicoNFCe"), std::string::npos) << log;
  EXPECT_NE(log.find("P_FUNCAO=assinaStrCert P_TAG=qrcode"), std::string::npos) << log;

  // The 2000 ms limit bounds the attempt; a stopped sandbox refuses the connection.
  const HttpResult refused = post_form(sandbox.url(), kStatus, 2000);
  EXPECT_EQ(refused.code, CURLE_COULDNT_CONNECT) << curl_easy_strerror(refused.code);
}

TEST(SandboxProcessLife, StopsCleanlyWhileAnAnswerIsDelayed) {
  // With a 60-second delay, the sandbox must drop the held request on stop to exit with status 0.
  SandboxProcess sandbox({"--fault", "delay", "--delay-ms", "60000"});
  // The client gives up first; the sandbox still holds the request when told to stop.
  EXPECT_EQ(post_form(sandbox.url(), kStatus, 300).code, CURLE_OPERATION_TIMEDOUT);
  // A sandbox that waited out the delay would be killed after 10 s: status 137.
  EXPECT_EQ(sandbox.stop(), 0) << sandbox.log();
}

}  // namespace
}  // namespace kor::test::sandbox

namespace kor::test::sandbox {
namespace {

// Fills in the first empty P_CERTIFICADO field; if the body had none, find would return npos and
// replace would throw std::out_of_range.
std::string with_certificate(const std::string &body, const std::string &id) {
  std::string out = body;
  const std::string empty = "P_CERTIFICADO=&";
  out.replace(out.find(empty), empty.size(), "P_CERTIFICADO=" + id + "&");
  return out;
}

TEST(SandboxCertificates, OnlyTheCertificatesItHoldsAreServed) {
  SandboxProcess sandbox({"--certificate", "DEMO-A1"});
  // The certificate given at start is served, and any other gets an "erro" document naming the
  // unknown id.
  EXPECT_TRUE(answered_normally(post_form(sandbox.url(), with_certificate(kStatus, "DEMO-A1"))));
  const HttpResult wrong = post_form(sandbox.url(), with_certificate(kStatus, "OUTRO"));
  XmlDoc doc = parse_xml(wrong.body);
  ASSERT_TRUE(doc) << wrong.body;
  xmlNode *root = xmlDocGetRootElement(doc.get());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(root->name)), "erro");
  EXPECT_NE(text_of(find_element(root, "xMotivo")).find("'OUTRO' nao encontrado"), std::string::npos) << wrong.body;
}

}  // namespace
}  // namespace kor::test::sandbox
