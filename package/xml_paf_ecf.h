// TrdmXmlPafEcf: the service module of the fiscal-register reports. Its connection opens
// with its first query (the module has no create event).
#pragma once

#include "hostlib/database.h"

namespace kor {

class TrdmXmlPafEcf {
 public:
  TrdmXmlPafEcf();
  TrdmXmlPafEcf(const TrdmXmlPafEcf&) = delete;
  TrdmXmlPafEcf& operator=(const TrdmXmlPafEcf&) = delete;

  Connection adcXmlPafEcf;

 private:
  void adcXmlPafEcfBeforeConnect(Connection& c);
  void adcXmlPafEcfAfterConnect(Connection& c);
};

}  // namespace kor
