/*
 * Holds the two module instances, each created on first use, and the lock that runs exported calls
 * one at a time. Both modules pool their connection, take its string from the host just before
 * connecting and set the host's session just after. The NFCe module connects as soon as it is
 * built; the fiscal-register module waits for its first query. CallLock takes one process-wide
 * mutex for the outermost call on a thread and marks that thread as busy. It also clears each
 * existing connection's remembered failure, so every call retries once.
 */
#include "package/modules.h"

#include <mutex>

#include "hostlib/connection_services.h"
#include "package/entry_points.h"

namespace kor {

std::unique_ptr<TrdmFuncoesNFCe> rdmFuncoesNFCe;
std::unique_ptr<TrdmXmlPafEcf> rdmXmlPafEcf;

TrdmFuncoesNFCe::TrdmFuncoesNFCe() {
  adcFuncoesNFCe.pooled = true;
  adcFuncoesNFCe.before_connect = [this](Connection& c) { adcFuncoesNFCeBeforeConnect(c); };
  adcFuncoesNFCe.after_connect = [this](Connection& c) { adcFuncoesNFCeAfterConnect(c); };
  DataModuleCreate();
}

TrdmFuncoesNFCe::~TrdmFuncoesNFCe() { DataModuleDestroy(); }

void TrdmFuncoesNFCe::DataModuleCreate() { TryConnect(adcFuncoesNFCe); }
void TrdmFuncoesNFCe::DataModuleDestroy() { adcFuncoesNFCe.close(); }

void TrdmFuncoesNFCe::adcFuncoesNFCeBeforeConnect(Connection& c) {
  c.connection_string = _GetStringConexKor("");
}
void TrdmFuncoesNFCe::adcFuncoesNFCeAfterConnect(Connection& c) { SetADODBSession(c); }

TrdmXmlPafEcf::TrdmXmlPafEcf() {
  adcXmlPafEcf.pooled = true;
  adcXmlPafEcf.before_connect = [this](Connection& c) { adcXmlPafEcfBeforeConnect(c); };
  adcXmlPafEcf.after_connect = [this](Connection& c) { adcXmlPafEcfAfterConnect(c); };
}

void TrdmXmlPafEcf::adcXmlPafEcfBeforeConnect(Connection& c) { c.connection_string = _GetStringConexKor(""); }
void TrdmXmlPafEcf::adcXmlPafEcfAfterConnect(Connection& c) { SetADODBSession(c); }

TrdmFuncoesNFCe& ensure_rdmFuncoesNFCe() {
  if (!rdmFuncoesNFCe) rdmFuncoesNFCe = std::make_unique<TrdmFuncoesNFCe>();
  return *rdmFuncoesNFCe;
}

TrdmXmlPafEcf& ensure_rdmXmlPafEcf() {
  if (!rdmXmlPafEcf) rdmXmlPafEcf = std::make_unique<TrdmXmlPafEcf>();
  return *rdmXmlPafEcf;
}

void destroy_rdmFuncoesNFCe() { rdmFuncoesNFCe.reset(); }

namespace {
std::mutex call_mutex;
// Per thread, because the mutex is not recursive: a nested call on the same thread would deadlock
// on it, so nesting is detected with this flag instead.
thread_local bool in_call = false;
}  // namespace

const char* const kCallInProgress =
    "a call of the package is already in progress on this thread; the nested call was refused";

CallLock::CallLock(Kind kind) {
  if (in_call) {
    // A nested kStateless call proceeds without the mutex and with outermost_ false, so its
    // destructor leaves the outer call's lock in place.
    refused_ = kind == kModules;
    if (refused_) set_last_error(kCallInProgress);
    return;
  }
  call_mutex.lock();
  in_call = outermost_ = true;
  // A connection that failed is tried once per call: a blackholed server costs one time-out.
  if (rdmFuncoesNFCe) rdmFuncoesNFCe->adcFuncoesNFCe.forget_failure();
  if (rdmXmlPafEcf) rdmXmlPafEcf->adcXmlPafEcf.forget_failure();
}

// Only the outermost lock clears the flag and unlocks, after every nested call on the thread has
// ended.
CallLock::~CallLock() {
  if (!outermost_) return;
  in_call = false;
  call_mutex.unlock();
}

}  // namespace kor
