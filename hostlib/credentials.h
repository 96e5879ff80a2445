// Secrets kept out of every text the package shows or writes.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// The text with every credential replaced by "***": the value of any key=value pair whose key
// names a password (password=, PWD=, sslpassword=, Password = 'x y', {braced} ODBC values),
// the password of user:password@ in a URL, and the token of "Bearer <token>" (16 or more token
// characters). Everything else is kept as it is.
std::string mask_credentials(std::string_view text);

}  // namespace kor
