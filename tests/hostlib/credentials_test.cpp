#include "hostlib/credentials.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(Credentials, PasswordsAreMaskedInEveryConnectionForm) {
  struct Case {
    const char* text;
    const char* masked;
  } cases[] = {
      {"postgresql://dbname=kor host=db1 user=pdv password=S3nha!x port=5432",
       "postgresql://dbname=kor host=db1 user=pdv password=*** port=5432"},
      {"cannot connect (postgresql://host=db1 password='a b\\'c' user=pdv): timeout",
       "cannot connect (postgresql://host=db1 password=*** user=pdv): timeout"},
      {"postgresql://host=db1 password = \"x y\" sslpassword=k3y", "postgresql://host=db1 password = *** sslpassword=***"},
      {"connection string 'x password='s e'' has no backend", "connection string 'x password=***' has no backend"},
      {"odbc://DSN=Kor;UID=sa;PWD=S3nha;APP=pdv", "odbc://DSN=Kor;UID=sa;PWD=***;APP=pdv"},
      {"odbc://Driver={FreeTDS};Server=db;Pwd={se;cr}}et};Database=kor", "odbc://Driver={FreeTDS};Server=db;Pwd=***;Database=kor"},
      {"odbc://DSN=x;Password=\"p w\";UID=u", "odbc://DSN=x;Password=***;UID=u"},
      {"postgresql://postgresql://pdv:S3nha@db1:5432/kor?sslmode=require",
       "postgresql://postgresql://pdv:***@db1:5432/kor?sslmode=require"},
      {"http://user:pa:ss@gw.local/kor-gateway and https://gw/x?db_password=abc&x=1",
       "http://user:***@gw.local/kor-gateway and https://gw/x?db_password=***&x=1"},
      {"PASSWD=abc", "PASSWD=***"},
      {"Authorization: Bearer KorDemoSignature0123456789abcdef, then", "Authorization: Bearer ***, then"},
      {"P_AUTH = Bearer  ab/cd+ef=gh-ij.kl_mn~", "P_AUTH = Bearer  ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_credentials(c.text), c.masked) << c.text;
}

TEST(Credentials, TextWithoutSecretsIsKept) {
  const char* kept[] = {
      "",
      "sqlite3://db=/home/pdv/host.db timeout=30",
      "postgresql://dbname=kor user=pdv host=db1",
      "mailto fiscal@example.com, http://gw.local:8080/kor-gateway, https://pdv@gw/x",
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe35\" versao=\"4.00\">",
      "=password without a key, a=b",
      "Bearer of news: Bearer short-token1",
  };
  for (const char* t : kept) EXPECT_EQ(mask_credentials(t), t);
}

}  // namespace
}  // namespace kor
