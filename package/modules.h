// The two process-wide module instances and the call lock.
#pragma once

#include <memory>

#include "package/funcoes_nfce.h"
#include "package/xml_paf_ecf.h"

namespace kor {

// Null at load; created on demand by the entry points; destroyed only where an entry point
// says so (never at unload).
extern std::unique_ptr<TrdmFuncoesNFCe> rdmFuncoesNFCe;
extern std::unique_ptr<TrdmXmlPafEcf> rdmXmlPafEcf;

TrdmFuncoesNFCe& ensure_rdmFuncoesNFCe();
TrdmXmlPafEcf& ensure_rdmXmlPafEcf();
void destroy_rdmFuncoesNFCe();

// Destroys rdmFuncoesNFCe when it goes out of scope, on every path.
struct DestroyFuncoesNFCeAtEnd {
  DestroyFuncoesNFCeAtEnd() = default;
  DestroyFuncoesNFCeAtEnd(const DestroyFuncoesNFCeAtEnd&) = delete;
  ~DestroyFuncoesNFCeAtEnd() { destroy_rdmFuncoesNFCe(); }
};

// Held for the length of each exported call: a host that calls from two threads waits
// instead of corrupting the modules' state.
//
// A call made on the same thread while another runs (a host's message handler calling back,
// say from a modal dialog's timer) must not reach the modules: it could free or reset them
// under the running call. Such a call is refused: refused() is true, kor94000_last_error()
// says a call is in progress, and the entry point returns its failure value without touching
// any module. Calls that touch no module (kStateless) run nested as usual.
class CallLock {
 public:
  enum Kind { kModules, kStateless };
  explicit CallLock(Kind kind = kModules);
  ~CallLock();
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  bool refused() const { return refused_; }

 private:
  bool outermost_ = false;
  bool refused_ = false;
};

// What kor94000_last_error() says after a refused nested call.
extern const char* const kCallInProgress;

}  // namespace kor
