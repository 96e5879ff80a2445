// The closing groups of the NFC-e document, after the items: total, transp, pag,
// infIntermed, infAdic and infRespTec. Sale values come from the current row of
// adqVendaNFCe; with no row they read as empty.
#pragma once

#include <string>
#include <string_view>

#include "hostlib/rowset.h"
#include "hostlib/xml_writer.h"
#include "nfce/document_header.h"
#include "nfce/document_items.h"

namespace kor {

// <total> with ICMSTot, ISSQNtot (services), and ISTot, IBSCBSTot and vNFTot when the branch
// adheres to the tax reform (IDADESAOREFTRIB "S").
void write_total(XmlWriter& w, const Rowset& venda, const DocumentTotals& t);

// <transp> with modFrete "9".
void write_transp(XmlWriter& w);

// The payment code tPag of a payment kind IDTIPORECE. `nota_tecnica_nova` selects the
// codes of the technical notes "110" and "120" (IDNOTATECNFCE); DSCARTDIGITAL tells a Pix
// from another digital payment ("H").
std::string codigo_tPag(std::string_view IDTIPORECE, std::string_view DSCARTDIGITAL, bool nota_tecnica_nova);

// <pag>: one detPag per payment row of `pagamentos` (cdsMovCaixaNFCe, or the single row of
// adqRecCancNFCe for a cancelled sale), then vTroco from the first change row
// (IDTIPOMOVIVE "S"). Rows are walked from the first; the cursor ends at eof.
void write_pag(XmlWriter& w, const Rowset& venda, Rowset& pagamentos);

// <infIntermed>, when the intermediary is present (indPres "4").
void write_infIntermed(XmlWriter& w, const Intermediador& intermed);

// <infAdic>: infCpl by the branch's state and the emission type, then obsCont.
void write_infAdic(XmlWriter& w, const Rowset& venda, const std::string& tpEmis, double vTotTrib);

// <infRespTec>, when the branch names its technical-responsible party (PARAVEND's
// NRCNPJRESPTEC, NMCONTRESPTEC, DSEMAILRESPTEC, NRFONERESPTEC): the party, then idCSRT and
// hashCSRT when the environment's CSRT is set. Nothing without a party.
void write_infRespTec(XmlWriter& w, const Rowset& venda);

// hashCSRT: Base64 of the SHA-1 digest of the CSRT followed by the access key.
std::string hash_csrt(std::string_view csrt, std::string_view chave);

}  // namespace kor
