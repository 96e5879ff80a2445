// The unit-qualified names under which the "plain" entry points are exported as well.
#include "include/kor94000.h"

// Thin forwarders keep one definition of each entry point.
extern "C" {
// Each forwarder passes its arguments through unchanged and returns the plain entry point's
// result, so a host gets the same outcome whichever of the two names it binds, and any change of
// behaviour belongs in the plain function.
KOR94000_API bool Srv_kor94000_NFCeOnline(char** a, char** b, char** c, const char* d, const char* e,
                                          const char* f) {
  return NFCeOnline(a, b, c, d, e, f);
}
// The fields arrive as a pointer and a count n; the forwarder neither reads nor checks them.
KOR94000_API bool Srv_kor94000_NFCeOnlineCanc(const kor94000_field* v, size_t n, const char* f) {
  return NFCeOnlineCanc(v, n, f);
}
KOR94000_API bool Srv_kor94000_statusServicoNFCe(const char* a, const char* b, const char* c, const char* d,
                                                 const char* e, const char* f, const char* g, const char* h,
                                                 const char* i, const char* j) {
  return statusServicoNFCe(a, b, c, d, e, f, g, h, i, j);
}
KOR94000_API bool Srv_kor94000_dataServicoNFCe(const char* a, const char* b, const char* c, const char* d,
                                               const char* e, const char* f, const char* g, const char* h,
                                               const char* i, const char* j) {
  return dataServicoNFCe(a, b, c, d, e, f, g, h, i, j);
}
// The returned pointer is handed back exactly as the plain entry point returned it.
KOR94000_API char* Srv_kor94000_gerarChaveAcessoNFCe(const char* a, const char* b, const char* c, const char* d,
                                                     const char* e, const char* f, const char* g) {
  return gerarChaveAcessoNFCe(a, b, c, d, e, f, g);
}
// The kor94001 prefix carries the fiscal-register report calls under the same library; q is passed
// on as the plain function's output.
KOR94000_API bool Srv_kor94001_VerificaEnvio(const char* a, const char* b, const char* c, const char* d, int* q) {
  return VerificaEnvio(a, b, c, d, q);
}
KOR94000_API bool Srv_kor94001_gerarXmlReducao(const char* a, const char* b, const char* c) {
  return gerarXmlReducao(a, b, c);
}
KOR94000_API bool Srv_kor94001_gerarXmlEstoque(const char* a, const char* b) { return gerarXmlEstoque(a, b); }
// r, s and o are output pointers passed through untouched.
KOR94000_API bool Srv_kor94001_enviarXmlFisco(const char* a, const char* b, const char* c, const char* d,
                                              const char* e, char** r, char** s, char** o) {
  return enviarXmlFisco(a, b, c, d, e, r, s, o);
}
}
