// The named queries and commands of the NFC-e part (issuing and cancelling a sale's NFC-e).
#include "nfce/nfce_part.h"

namespace kor {

namespace {

// The branch's state: the state registration's when the branch issues from it ('I') or has
// no address of its type, else the address's.
#define KOR_BRANCH_STATE                                                                       \
  "(SELECT FI.CDFILIAL, COALESCE(IE.SGESTADO, EN.SGESTADO) AS SGESTADO, "                     \
  "COALESCE(IE.CDPAIS, EN.CDPAIS) AS CDPAIS "                                                 \
  "FROM FILIAL FI "                                                                           \
  "JOIN PARAVEND PF ON PF.CDFILIAL = FI.CDFILIAL "                                            \
  "LEFT JOIN ENDEFILI EN ON EN.CDFILIAL = FI.CDFILIAL AND EN.IDTPENDEFILI = FI.IDENDEMISFIL " \
  "AND EN.IDTPENDEFILI IN ('C', 'E', 'X', 'P') "                                              \
  "LEFT JOIN INSCRESTAD IE ON IE.CDINSCESTA = FI.CDINSCESTA AND IE.CDEMPRESA = FI.CDEMPRESA " \
  "AND (FI.IDENDEMISFIL = 'I' OR EN.CDFILIAL IS NULL)) EF "

// SUBSTR is the name of the substring function, which differs by dialect. Every join is inner, so
// a sale lacking its PARAVEND, derived branch state, ESTADO row of that state and country,
// WEBSERVICE 'NFC' row for its environment and state, or CAIXA row yields no row, which NFCeOnline
// reports as no NFC-e parameters. A stored XML version '3.10' is read as '4.00' and a QR version
// '100' as '2'; other values pass as they are. Only the first three characters of IDORIGEMVENDA
// are read.
#define KOR_NFCE_ONLINE(SUBSTR)                                                                  \
  "SELECT VE.CDFILIAL, VE.CDCAIXA, VE.CDLOJA, VE.NRSEQVENDA, VE.NRNOTAFISCALCE, VE.NRLANCTONFCE, " \
  "VE.NRACESSONFCE, VE.IDTPAMBNFCE, VE.NRINSJURIEST, VE.CDSERIENFCE, VE.IDTPEMISVEND, "           \
  "VE.DTEMISSAONFCE, " SUBSTR "(VE.IDORIGEMVENDA, 1, 3) AS IDORIGEMVENDA, "                       \
  "PV.NRCERTDIGNFCE, PV.CDURLWSNFC, PV.CDCODSCONSPROD, PV.CDCODSCONSHOMO, PV.CDIDTOKENPROD, "     \
  "PV.CDIDTOKENHOMO, "                                                                           \
  "CASE WHEN PV.CDVERSAOXMLNFCE = '3.10' THEN '4.00' ELSE PV.CDVERSAOXMLNFCE END "               \
  "AS CDVERSAOXMLNFCE, PV.NRTIMEOUTNFCE, PV.IDUMAVIANFCE, "                                       \
  "CASE WHEN PV.CDVERSAOQRCNFCE = '100' THEN '2' ELSE PV.CDVERSAOQRCNFCE END "                   \
  "AS CDVERSAOQRCNFCE, PV.IDEXIBMSGREJNFCE, "                                                    \
  "ES.SGESTADO, ES.CDESTADOIBGE, ES.HRDIFUTCFUSO, "                                              \
  "WS.WSLINKQRCODENFC, WS.WSAUTORIZACAONFC, WS.WSEVENTONFC, WS.WSSITEUFQRCODENFC, "              \
  "CX.IDIMPAUTCUPEXP, CX.IDEMITNFCECONTI "                                                       \
  "FROM VENDA VE "                                                                               \
  "JOIN PARAVEND PV ON PV.CDFILIAL = VE.CDFILIAL "                                               \
  "JOIN " KOR_BRANCH_STATE "ON EF.CDFILIAL = VE.CDFILIAL "                                       \
  "JOIN ESTADO ES ON ES.SGESTADO = EF.SGESTADO AND ES.CDPAIS = EF.CDPAIS "                       \
  "JOIN WEBSERVICE WS ON WS.IDSERVICO = 'NFC' AND WS.IDAMBIENTE = VE.IDTPAMBNFCE "               \
  "AND WS.SGESTADO = ES.SGESTADO "                                                               \
  "JOIN CAIXA CX ON CX.CDFILIAL = VE.CDFILIAL AND CX.CDCAIXA = VE.CDCAIXA "                      \
  "WHERE VE.CDFILIAL = :P_CDFILIAL AND VE.CDCAIXA = :P_CDCAIXA AND VE.NRSEQVENDA = :P_NRSEQVENDA"

}  // namespace

// The mssql text differs only in the substring function. Both macros are undefined right after, so
// they exist only for these definitions.
const Query sql_adqNFCeOnline{"adqNFCeOnline",
                              {.all = KOR_NFCE_ONLINE("SUBSTR"), .mssql = KOR_NFCE_ONLINE("SUBSTRING")}};

#undef KOR_NFCE_ONLINE
#undef KOR_BRANCH_STATE

// The join to FILIAL means a PARAVEND row without its FILIAL row returns nothing, and entregaPais
// then lets the NFC-e flow go on.
const Query sql_adqParaVend{
    "adqParaVend",
    {.all = "SELECT P.DSURLWSFACELE, P.IDINTBOLETCHILE, P.IDUTLINTFACELE, P.IDUTLNFSVENCONS "
            "FROM PARAVEND P JOIN FILIAL F ON F.CDFILIAL = P.CDFILIAL WHERE P.CDFILIAL = :P_CDFILIAL"}};

// Finds the product by the sale's access key and the item number, so the key must already be
// stored in VENDA.
const Query sql_qryProdVenda{
    "qryProdVenda",
    {.all = "SELECT PR.CDARVPROD, PR.NMPRODUTO FROM VENDA V "
            "JOIN ITEMVENDA IT ON IT.CDFILIAL = V.CDFILIAL AND IT.CDCAIXA = V.CDCAIXA "
            "AND IT.NRSEQVENDA = V.NRSEQVENDA "
            "JOIN PRODUTO PR ON PR.CDPRODUTO = IT.CDPRODUTO "
            "WHERE V.NRACESSONFCE = :P_NRACESSONFCE AND IT.NRSEQUITVEND = :P_NRSEQUITVEND"}};

// Matches the sale by branch, register and sequence, not by access key, because this command is
// what replaces the key.
const Query sql_acmUpdChaveNFCe{
    "acmUpdChaveNFCe",
    {.all = "UPDATE VENDA SET NRACESSONFCE = :P_NRACESSONFCE, NRLANCTONFCE = :P_NRLANCTONFCE "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

// Also matched by the sale's own key, so it still finds the row after a contingency re-key.
const Query sql_acmUpdXmlNFCe{
    "acmUpdXmlNFCe",
    {.all = "UPDATE VENDA SET DSQRCODENFCE = :P_DSQRCODENFCE, IDXMLVALIDNFCE = :P_IDXMLVALIDNFCE, "
            "DSARQXMLNFCE = :P_DSARQXMLNFCE, IDMODOPERACNFCE = :P_IDMODOPERACNFCE, "
            "CDVERSXMLNFCVND = :P_CDVERSXMLNFCVND, IDIMPVENDA = :P_IDIMPVENDA "
            "WHERE CDFILIAL = :P_CDFILIAL AND CDCAIXA = :P_CDCAIXA AND NRSEQVENDA = :P_NRSEQVENDA"}};

// Matches on the access key alone, so it only reaches a sale whose current key is already stored;
// after a re-key the old key matches nothing.
const Query sql_acmUpdNFCeOnline{
    "acmUpdNFCeOnline",
    {.all = "UPDATE VENDA SET IDSTATUSNFCE = :P_IDSTATUSNFCE, DSOBSSTATUSNFCE = :P_DSOBSSTATUSNFCE, "
            "NRRECIBONFCE = :P_NRRECIBONFCE, DTENVIONFCE = :P_DTENVIONFCE, "
            "CDOPERENVIONFCE = :P_CDOPERENVIONFCE, IDMODOPERACNFCE = :P_IDMODOPERACNFCE, "
            "NRPROTOCOLONFCE = :P_NRPROTOCOLONFCE, DTHRPROTOCONFCE = :P_DTHRPROTOCONFCE, "
            "IDCONSUINDEVIDO = :P_IDCONSUINDEVIDO, DSDEZENASNOTA = :P_DSDEZENASNOTA "
            "WHERE NRACESSONFCE = :P_NRACESSONFCE"}};

}  // namespace kor
