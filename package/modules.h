// The two process-wide module instances and the call lock.
#pragma once

#include <memory>
#include <mutex>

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
// instead of corrupting the modules' state. Recursive, since entry points call each other.
std::recursive_mutex& call_mutex();
using CallLock = std::lock_guard<std::recursive_mutex>;

}  // namespace kor
