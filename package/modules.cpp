#include "package/modules.h"

#include "hostlib/connection_services.h"

namespace kor {

std::unique_ptr<TrdmFuncoesNFCe> rdmFuncoesNFCe;
std::unique_ptr<TrdmXmlPafEcf> rdmXmlPafEcf;

TrdmFuncoesNFCe::TrdmFuncoesNFCe() {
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

std::recursive_mutex& call_mutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace kor
