#!/usr/bin/env python3
"""Writes the host schema in every dialect from the one table list below.

    python3 db/gen_schema.py          rewrite db/<dialect>/schema.sql
    python3 db/gen_schema.py --check  exit 1 when a written file differs

Add a table or column here, never in the .sql files, so the four dialects
stay in step.
"""
import pathlib
import sys

# Column kinds.  Codes and flags are text even when they hold digits: the
# sale keys, series and numbers keep their leading zeros.
#   C<n>  text code or description of at most n characters
#   F     one-letter flag ("S"/"N", status letters)
#   M     money, 2 decimals            Q  quantity, unit price, 4 decimals
#   R     rate or percentage            G  grand total (18 digits)
#   N     whole number                  D  date and time
#   T     large text (stored XML, PDF)
TYPES = {
    "sqlite": {"C": "VARCHAR({n})", "F": "VARCHAR(1)", "M": "NUMERIC(15,2)",
               "Q": "NUMERIC(15,4)", "R": "NUMERIC(9,4)", "G": "NUMERIC(18,2)",
               "N": "INTEGER", "D": "TIMESTAMP", "T": "TEXT"},
    "postgresql": {"C": "VARCHAR({n})", "F": "VARCHAR(1)", "M": "NUMERIC(15,2)",
                   "Q": "NUMERIC(15,4)", "R": "NUMERIC(9,4)", "G": "NUMERIC(18,2)",
                   "N": "INTEGER", "D": "TIMESTAMP", "T": "TEXT"},
    "mssql": {"C": "VARCHAR({n})", "F": "VARCHAR(1)", "M": "NUMERIC(15,2)",
              "Q": "NUMERIC(15,4)", "R": "NUMERIC(9,4)", "G": "NUMERIC(18,2)",
              "N": "INT", "D": "DATETIME", "T": "VARCHAR(MAX)"},
    "oracle": {"C": "VARCHAR2({n} CHAR)", "F": "VARCHAR2(1 CHAR)", "M": "NUMBER(15,2)",
               "Q": "NUMBER(15,4)", "R": "NUMBER(9,4)", "G": "NUMBER(18,2)",
               "N": "NUMBER(10)", "D": "DATE", "T": "CLOB"},
}

HEADER = {
    "sqlite": ["-- Dates are text 'yyyy-mm-dd hh:mm:ss' in the host's local time."],
    "postgresql": ["-- Unquoted names: PostgreSQL folds them to lower case."],
    "mssql": ["-- Text is VARCHAR: give the database a UTF-8 collation",
              "-- (for example Latin1_General_100_CI_AS_SC_UTF8)."],
    "oracle": ["-- Oracle stores an empty string as NULL; the demo data uses NULL",
               "-- for every value that is absent."],
}

# Shared column groups.
SALE_KEY = [("CDFILIAL", "C10"), ("CDCAIXA", "C10"), ("NRSEQVENDA", "C20")]
ITEM_KEY = SALE_KEY + [("NRSEQUITVEND", "C10")]
ADDRESS_PLACE = [("CDPAIS", "C4"), ("SGESTADO", "C2"), ("CDMUNICIPIO", "C10")]

# (table, comment, columns, primary key, [(index, columns)])
TABLES = [
    # ---- company, branch, store, register -------------------------------
    ("EMPRESA", "company of one or more branches",
     [("CDEMPRESA", "C10"), ("NMRAZSOCEMPR", "C100"), ("CDCNAE", "C10"),
      ("IDREGESPTRIBEMP", "C2")],
     ["CDEMPRESA"], []),
    ("PARAMEMPRESA", "company tax parameters; CDSITUCRT is the NF-e CRT",
     [("CDEMPRESA", "C10"), ("CDSITUCRT", "C1")],
     ["CDEMPRESA"], []),
    ("FILIAL", "branch; IDENDEMISFIL picks the issuer address: 'I' from INSCRESTAD, "
     "else the ENDEFILI row of that type",
     [("CDFILIAL", "C10"), ("CDEMPRESA", "C10"), ("NMFILIAL", "C60"),
      ("NMRAZSOCFILI", "C60"), ("NRINSJURFILI", "C20"), ("CDINSCMUNI", "C20"),
      ("CDINSCESTA", "C20"), ("IDCUMUPISCOFIL", "F"), ("IDENDEMISFIL", "F"),
      ("NRTELEFILI", "C20"), ("DSEMAILFILI", "C80")],
     ["CDFILIAL"], []),
    ("INSCRESTAD", "state registration of a company, with its address",
     [("CDEMPRESA", "C10"), ("CDINSCESTA", "C20"), ("DSENDEIEST", "C60"),
      ("NMBAIRIEST", "C60"), ("NRCEPIEST", "C10")] + ADDRESS_PLACE,
     ["CDEMPRESA", "CDINSCESTA"], []),
    ("ENDEFILI", "branch addresses by type ('C', 'E', 'X', 'P')",
     [("CDFILIAL", "C10"), ("IDTPENDEFILI", "F"), ("DSENDEFILI", "C60"),
      ("NRENDEFILISEP", "C10"), ("NMBAIRFILI", "C60"), ("NRCEPFILI", "C10")]
     + ADDRESS_PLACE,
     ["CDFILIAL", "IDTPENDEFILI"], []),
    ("ESTADO", "states; CDESTADOIBGE is the cUF, HRDIFUTCFUSO the UTC offset '-03:00'",
     [("CDPAIS", "C4"), ("SGESTADO", "C2"), ("NMESTADO", "C60"),
      ("CDESTADOIBGE", "C2"), ("HRDIFUTCFUSO", "C6")],
     ["CDPAIS", "SGESTADO"], []),
    ("MUNICIPIO", "municipalities; CDMUNICIBGE is the 7-digit IBGE code",
     [("CDPAIS", "C4"), ("SGESTADO", "C2"), ("CDMUNICIPIO", "C10"),
      ("NMMUNICIPIO", "C60"), ("CDMUNICIBGE", "C7")],
     ["CDPAIS", "SGESTADO", "CDMUNICIPIO"], []),
    ("LOJA", "store of a branch; fee products with treatment 'P' add their surcharge "
     "to the unit price",
     [("CDFILIAL", "C10"), ("CDLOJA", "C10"), ("NMLOJA", "C60"),
      ("IDCOMISVENDA", "F"), ("VRCOMISVENDA", "R"), ("IDIMPCNPJCLIE", "F"),
      ("CDPRODTAXASERV", "C20"), ("CDPRODTAXAENTR", "C20"), ("CDPRODTXEXCEDE", "C20"),
      ("IDTRATTAXASERV", "F"), ("IDTRATTAXAENTR", "F")],
     ["CDFILIAL", "CDLOJA"], []),
    ("CAIXA", "cash register; CDSERIECX is its NFC-e series (3 digits), "
     "the register code when null",
     [("CDFILIAL", "C10"), ("CDCAIXA", "C10"), ("CDLOJA", "C10"), ("NMCAIXA", "C60"),
      ("CDSERIECX", "C3"), ("DSOBSCUPFIS", "C1000"), ("IDIMPAUTCUPEXP", "F"),
      ("IDEMITNFCECONTI", "F")],
     ["CDFILIAL", "CDCAIXA"], []),
    ("PARAVEND", "branch sales parameters: NFC-e gateway, CSC, versions, integration flags",
     [("CDFILIAL", "C10"),
      ("IDAMBTRABNFCE", "F"), ("NRCERTDIGNFCE", "C100"), ("CDURLWSNFC", "C250"),
      ("NRTIMEOUTNFCE", "C10"),
      ("CDIDTOKENPROD", "C10"), ("CDIDTOKENHOMO", "C10"),
      ("CDCODSCONSPROD", "C60"), ("CDCODSCONSHOMO", "C60"),
      ("CDVERSAOXMLNFCE", "C5"), ("CDVERSAOQRCNFCE", "C5"),
      ("IDAGRUPITEMXML", "F"), ("IDENVIACDBARXML", "F"), ("IDUMAVIANFCE", "F"),
      ("IDEXIBMSGREJNFCE", "F"), ("IDCANCEXTNFCE", "F"),
      ("IDRESPTECNFCE", "F"), ("IDNOTATECNFCE", "C5"), ("IDADESAOREFTRIB", "F"),
      ("DSCSRTHOMONFCE", "C100"), ("DSCSRTPRODNFCE", "C100"),
      ("IDCSRTHOMONFCE", "C5"), ("IDCSRTPRODNFCE", "C5"),
      # the technical-responsible party of infRespTec (no group when NRCNPJRESPTEC is empty)
      ("NRCNPJRESPTEC", "C14"), ("NMCONTRESPTEC", "C60"), ("DSEMAILRESPTEC", "C60"),
      ("NRFONERESPTEC", "C14"),
      ("DSURLWSFACELE", "C250"), ("IDINTBOLETCHILE", "C1"), ("IDUTLINTFACELE", "F"),
      ("IDUTLNFSVENCONS", "F"),
      # Chile: the Facele service namespace and a credit note's fixed receiver (defaults
      # in the package when null)
      ("DSNSWSFACELE", "C250"), ("NMRECEPDTECRED", "C100"), ("DSENDRECEPDTECRED", "C70"),
      ("WSXMLFISCO", "C250"),
      ("NRTIMBRESIGNA", "C20"), ("DTTIMBRESIGNA", "D"),
      # Paraguay: the Signature integration's Authorization value ("Bearer ..."), a secret
      # of the deployment; no request is sent without it
      ("DSTOKENSIGNA", "C250")],
     ["CDFILIAL"], []),
    ("WEBSERVICE", "the authority's addresses per service, environment and state",
     [("IDSERVICO", "C3"), ("IDAMBIENTE", "C1"), ("SGESTADO", "C2"),
      ("WSAUTORIZACAONFC", "C250"), ("WSEVENTONFC", "C250"),
      ("WSLINKQRCODENFC", "C250"), ("WSSITEUFQRCODENFC", "C250"),
      ("WSSTATUSNFC", "C250")],
     ["IDSERVICO", "IDAMBIENTE", "SGESTADO"], []),
    ("PROXNUMERONFCE", "last document number per branch, series and environment",
     [("CDFILIAL", "C10"), ("CDSERIE", "C3"), ("IDAMBIENTE", "C1"),
      ("NRULTIMONUMERO", "N")],
     ["CDFILIAL", "CDSERIE", "IDAMBIENTE"], []),

    # ---- products and taxes ---------------------------------------------
    ("PRODUTO", "products; CDCLASFISC is the NCM, CDCEST the CEST",
     [("CDPRODUTO", "C20"), ("NMPRODUTO", "C120"), ("CDARVPROD", "C20"),
      ("CDBARPRODUTO", "C20"), ("SGUNIDADE", "C6"), ("CDCLASFISC", "C10"),
      ("CDCEST", "C10"), ("IDARREDTRUNC", "F"), ("IDPRODPROPTERC", "F"),
      ("IDORIGPRODPR", "F")],
     ["CDPRODUTO"], []),
    ("PRODEXTERNO", "external product code",
     [("CDPRODUTO", "C20"), ("CDPRODUTOEXT", "C60")],
     ["CDPRODUTO"], []),
    ("IMPOSTO", "tax codes ('00' ICMS, '99' ICMS tax substitution)",
     [("CDIMPOSTO", "C5"), ("NMIMPOSTO", "C60")],
     ["CDIMPOSTO"], []),
    ("ALIQIMPFIS", "tax set-up of a product at a branch; IDTPIMPOSFIS 'T' taxed, "
     "'S' service, 'F' tax substitution, 'I' exempt, 'N' untaxed; "
     "VRALIQPIS and VRALIQCOFINS are text",
     [("CDFILIAL", "C10"), ("CDPRODUTO", "C20"), ("CDIMPOSTO", "C5"),
      ("IDTPIMPOSFIS", "F"), ("VRPEALIMPFIS", "R"), ("VRPEALIMPFISEF", "R"),
      ("CDCSTICMS", "C3"), ("VRPERCREDUCAO", "R"), ("VRPERCREDUCAOEF", "R"),
      ("VRALIQFCP", "R"), ("VRALIQICMSDES", "R"),
      ("VRALIQCREDPRES", "R"), ("CDCCREDPRES", "C10"), ("CDCBENEF", "C10"),
      ("CDCEST", "C10"), ("CDCFOPPFIS", "C4"),
      ("CDCSTPISCOF", "C2"), ("VRALIQPIS", "C10"), ("VRALIQCOFINS", "C10"),
      ("VRALIQISS", "R"), ("CDITEMLISTASERV", "C5"), ("IDEXIGIBILISS", "C1"),
      ("CDSERVICOISS", "C20"), ("IDINCENTIVOISS", "C1"),
      ("CDCSTIS", "C3"), ("CDCLASTRIBIS", "C6"), ("VRPERIS", "R"), ("VRPERISESP", "R"),
      ("CDCSTIC", "C3"), ("CDCLASTRIBIC", "C6"),
      ("VRPERIBSUF", "R"), ("VRPERIBSUFREDU", "R"), ("VRALIQEFEIBSUF", "R"),
      ("VRPERIBSMUN", "R"), ("VRPERIBSMUNREDU", "R"), ("VRALIQEFEIBSMUN", "R"),
      ("VRPERCBS", "R"), ("VRPERCBSREDU", "R"), ("VRALIQEFECBS", "R")],
     ["CDFILIAL", "CDPRODUTO"], []),

    # ---- payment types ---------------------------------------------------
    ("TIPORECE", "payment types; IDTIPORECE is the kind that chooses tPag",
     [("CDTIPORECE", "C10"), ("NMTIPORECE", "C60"), ("IDTIPORECE", "C1"),
      ("CDBANCARTCR", "C10"), ("CDADMINCART", "C20"), ("CDBANCARTSEFAZ", "C2"),
      ("IDDESABTEF", "F")],
     ["CDTIPORECE"], []),
    ("ADMINCARTFIL", "card administrator of a payment type at a branch",
     [("CDFILIAL", "C10"), ("CDTIPORECE", "C10"), ("CDADMINCART", "C20")],
     ["CDFILIAL", "CDTIPORECE"], []),

    # ---- customers and orders -------------------------------------------
    ("CLIENTE", "customer (person or company)",
     [("CDCLIENTE", "C20"), ("IDTPIJURCLIE", "F"), ("NRINSJURCLIE", "C20")],
     ["CDCLIENTE"], []),
    ("CONSUMIDOR", "consumer of a customer",
     [("CDCLIENTE", "C20"), ("CDCONSUMIDOR", "C20"), ("NMCONSUMIDOR", "C60"),
      ("NRCPFRESPCON", "C14")],
     ["CDCLIENTE", "CDCONSUMIDOR"], []),
    ("INTEGRACAO", "delivery and marketplace integrations (intermediaries)",
     [("IDINTEGRACAO", "C3"), ("NRCNPJINT", "C14"), ("NMINTEGRACAO", "C50")],
     ["IDINTEGRACAO"], []),
    ("INTEGRACAOFILI", "an integration's registration at a branch",
     [("CDFILIAL", "C10"), ("IDINTEGRACAO", "C3"), ("NRCNPJINTFILI", "C14"),
      ("DSTOKENFILI", "C25")],
     ["CDFILIAL", "IDINTEGRACAO"], []),
    ("COMANDAVEN", "the order a sale came from; characters 5-7 of IDORGCMDVENDA "
     "name its integration",
     [("CDFILIAL", "C10"), ("CDLOJA", "C10"), ("NRVENDAREST", "C20"),
      ("IDORGCMDVENDA", "C7"), ("DSENDECONSCOMAN", "C100"), ("SGESTADO", "C2"),
      ("CDMUNICIPIO", "C5"), ("DSBAIRRO", "C100"), ("NRCEPCONSCOMAND", "C15"),
      ("NRINSCCONSCMD", "C20"), ("DSCONSUMIDOR", "C50")],
     ["CDFILIAL", "CDLOJA", "NRVENDAREST"], []),

    # ---- sales -----------------------------------------------------------
    ("VENDA", "sale; IDSTATUSNFCE 'A','D','R','T','C'; IDIMPVENDA 'I' printed, "
     "'A' awaiting; DTENTRVENDA is the business day",
     SALE_KEY + [
         ("CDLOJA", "C10"), ("DTENTRVENDA", "D"), ("IDSITUVENDA", "F"),
         ("IDORIGEMVENDA", "C10"), ("NRVENDAREST", "C20"), ("IDRETBALLOJA", "F"),
         ("CDCLIENTE", "C20"), ("CDCONSUMIDOR", "C20"), ("NRINSCRCONS", "C14"),
         ("NMCONSVEND", "C60"), ("DSENDECONSVENDA", "C100"),
         ("VRDESCVENDA", "M"), ("VRTOTTRIBIBPT", "M"),
         ("NRSERIEIMPVND", "C20"), ("NRCUPOMFIS", "C10"),
         # document identity, stored by the host before issuing
         ("NRNOTAFISCALCE", "C9"), ("CDSERIENFCE", "C3"), ("DTEMISSAONFCE", "D"),
         ("NRACESSONFCE", "C60"), ("NRLANCTONFCE", "C20"), ("IDTPAMBNFCE", "C1"),
         ("IDTPEMISVEND", "C1"), ("NRINSJURIEST", "C20"),
         # outcome of the submission
         ("IDSTATUSNFCE", "F"), ("DSOBSSTATUSNFCE", "C1000"), ("NRRECIBONFCE", "C20"),
         ("DTENVIONFCE", "D"), ("CDOPERENVIONFCE", "C20"), ("IDMODOPERACNFCE", "C1"),
         ("NRPROTOCOLONFCE", "C20"), ("DTHRPROTOCONFCE", "D"),
         ("IDCONSUINDEVIDO", "F"), ("DSDEZENASNOTA", "C100"),
         ("DSQRCODENFCE", "C1000"), ("IDXMLVALIDNFCE", "F"), ("DSARQXMLNFCE", "T"),
         ("CDVERSXMLNFCVND", "C5"), ("IDIMPVENDA", "F"),
         # cancellation
         ("NRPROTOCOLOCANC", "C20"), ("DTHRPROTOCOCANC", "D"), ("CDOPERADORCANC", "C20"),
         ("DSRAZAOCANCNFCE", "C255"), ("DSARQXMLCANCNFCE", "T"), ("DTLIMITECANC", "D"),
         # Chilean credit note
         ("NRFOLIODTECRED", "C9"), ("DTENVIODTECRED", "D")],
     ["CDFILIAL", "CDCAIXA", "NRSEQVENDA"],
     [("IX_VENDA_ACESSO", ["NRACESSONFCE"]),
      # the improper-consumption guard reads the few 'S' rows, newest first
      ("IX_VENDA_CONSUIND", ["IDCONSUINDEVIDO", "DTEMISSAONFCE"]),
      ("IX_VENDA_ENTRADA", ["CDFILIAL", "CDCAIXA", "DTENTRVENDA", "NRSERIEIMPVND"])]),
    ("ITEMVENDA", "sold items; NRSEQUITVEND is zero-filled to 3 digits",
     ITEM_KEY + [
         ("CDPRODUTO", "C20"), ("QTPRODVEND", "Q"), ("VRUNITVEND", "Q"),
         ("VRUNITVENDCL", "Q"), ("VRDESITVEND", "M"), ("VRACRITVEND", "M"),
         ("CDORDALIQIMPR", "C2")],
     ["CDFILIAL", "CDCAIXA", "NRSEQVENDA", "NRSEQUITVEND"], []),
    ("ITVENDAIMPOS", "tax amounts of a sold item (one row per item)",
     ITEM_KEY + [
         ("CDIMPOSTO", "C5"), ("VRPEALPRODIT", "R"), ("VRPRBCREDUICMS", "R"),
         ("VRBASECALCICMS", "M"), ("VRIMPOPRODIT", "Q"), ("VRIMPOPRODREDUZ", "Q"),
         ("VRBCPISCOFINS", "M"), ("VRBASECALCIS", "M"), ("VRIMPIS", "M"),
         ("VRBASECALCIC", "M"), ("VRIMPIBSUF", "M"), ("VRIMPIBSUFREDU", "M"),
         ("VRIMPIBSMUN", "M"), ("VRIMPIBSMUNREDU", "M"), ("VRIMPCBS", "M"),
         ("VRIMPCBSREDU", "M")],
     ["CDFILIAL", "CDCAIXA", "NRSEQVENDA", "NRSEQUITVEND"], []),
    ("ITVENDACAN", "items cancelled during a sale",
     ITEM_KEY + [
         ("CDPRODUTO", "C20"), ("QTPRODVENDC", "Q"), ("VRUNITVENDC", "Q"),
         ("CDORDALIQIMPRIC", "C2")],
     ["CDFILIAL", "CDCAIXA", "NRSEQVENDA", "NRSEQUITVEND"], []),
    ("MOVCAIXA", "payments of a sale; IDTIPOMOVIVE 'S' is the change given back",
     SALE_KEY + [
         ("NRSEQUMOVI", "C10"), ("CDTIPORECE", "C10"), ("VRMOVIVEND", "M"),
         ("IDTIPOMOVIVE", "F"), ("CDNSUHOSTTEF", "C40"), ("NRAUTORIZATEF", "C40"),
         ("QTPARCRECEB", "N"), ("DSCARTDIGITAL", "C60")],
     ["CDFILIAL", "CDCAIXA", "NRSEQVENDA", "NRSEQUMOVI"], []),

    # ---- fiscal-register reports ----------------------------------------
    ("REDUCAOZ", "daily Reduction Z; IDENVIOXMLREDZ is pending while not 'S'",
     [("CDFILIAL", "C10"), ("CDCAIXA", "C10"), ("DTREDUCAOZ", "D"),
      ("NRSERIEREDZ", "C20"), ("NRECFREDZ", "C10"), ("DSMODMARCAECF", "C60"),
      ("NRREDREDZ", "C10"), ("NRULTCFREDZ", "C10"), ("NRREINIREDZ", "C10"),
      ("VRVENBRUREDZ", "M"), ("VRGTREDZ", "G"), ("VRTOTCANREDZ", "M"),
      ("VRTOTDESREDZ", "M"), ("VRTOTACRREDZ", "M"), ("DTEMISREDZ", "D"),
      ("IDENVIOXMLREDZ", "F"), ("DSRECIBOXMLREDZ", "C100"), ("DSOBSRECXMLREDZ", "C1000")],
     ["CDFILIAL", "CDCAIXA", "DTREDUCAOZ", "NRSERIEREDZ"],
     [("IX_REDZ_ENVIO", ["CDFILIAL", "CDCAIXA", "IDENVIOXMLREDZ", "DTREDUCAOZ"])]),
    ("TOTNFISCREDZ", "non-fiscal totalisers of a Reduction Z",
     [("CDFILIAL", "C10"), ("CDCAIXA", "C10"), ("DTREDUCAOZ", "D"),
      ("NRSERIEREDZ", "C20"), ("CDTOTNFISC", "C10"), ("VRACUTOTNFIS", "M")],
     ["CDFILIAL", "CDCAIXA", "DTREDUCAOZ", "NRSERIEREDZ", "CDTOTNFISC"],
     [("IX_TOTNFISC_SERIE", ["NRSERIEREDZ", "DTREDUCAOZ"])]),
    ("XMLESTOQUE", "monthly stock report per branch; pending while IDENVIOXMLESTQ is not 'S'",
     [("CDFILIAL", "C10"), ("DTINIPERIODO", "D"), ("IDENVIOXMLESTQ", "F"),
      ("DSRECIBOXMLESTQ", "C100"), ("DSOBSRECXMLESTQ", "C1000")],
     ["CDFILIAL", "DTINIPERIODO"], []),
    ("POSESTATU", "current stock of a product at a branch",
     [("CDFILIAL", "C10"), ("CDPRODUTO", "C20"), ("QTTOTALESTOQ", "Q")],
     ["CDFILIAL", "CDPRODUTO"], []),
    ("ITEMPRECO", "sale price of a product at a branch",
     [("CDFILIAL", "C10"), ("CDPRODUTO", "C20"), ("VRPRECITEM", "Q")],
     ["CDFILIAL", "CDPRODUTO"], []),
    ("LANCTOESTOQ", "stock entry, linked to the invoice NRLANCTONF it came with",
     [("CDFILIAL", "C10"), ("NRLANCESTQ", "C20"), ("NRLANCTONF", "C20"),
      ("DTLANCESTQ", "D")],
     ["CDFILIAL", "NRLANCESTQ"],
     [("IX_LANCTOESTOQ_NF", ["CDFILIAL", "NRLANCTONF"])]),
    ("ITLANCTOEST", "items of a stock entry",
     [("CDFILIAL", "C10"), ("NRLANCESTQ", "C20"), ("NRSEQUITEM", "C10"),
      ("CDPRODUTO", "C20"), ("QTLANCTOEST", "Q"), ("VRUNILANCTO", "Q"),
      ("VRTOTLANCTO", "M"), ("DTLANCMOVI", "D")],
     ["CDFILIAL", "NRLANCESTQ", "NRSEQUITEM"],
     [("IX_ITLANCTOEST_PROD", ["CDFILIAL", "CDPRODUTO", "DTLANCMOVI"])]),
    ("ITEMPRODUTO", "items of a purchase invoice",
     [("CDFILIAL", "C10"), ("NRLANCTONF", "C20"), ("NRSEQITPROD", "C10"),
      ("CDPRODUTO", "C20")],
     ["CDFILIAL", "NRLANCTONF", "NRSEQITPROD"], []),
    ("ITEMPROIMPOS", "taxes of a purchase-invoice item",
     [("CDFILIAL", "C10"), ("NRLANCTONF", "C20"), ("NRSEQITPROD", "C10"),
      ("CDIMPOSTO", "C5"), ("VRBASECALCIT", "M"), ("VRIMPOSTOIT", "M")],
     ["CDFILIAL", "NRLANCTONF", "NRSEQITPROD", "CDIMPOSTO"], []),
]


def render(dialect):
    types = TYPES[dialect]
    out = ["-- kor94000 host schema, %s dialect." % dialect,
           "-- Written by db/gen_schema.py: edit the table list there, not this file."]
    out += HEADER[dialect]
    for table, comment, cols, pk, indexes in TABLES:
        out.append("")
        out.append("-- " + comment)
        width = max(len(c) for c, _ in cols)
        lines = []
        for name, kind in cols:
            sql = types[kind[0]].format(n=kind[1:])
            lines.append("  %s %s%s" % (name.ljust(width), sql, " NOT NULL" if name in pk else ""))
        lines.append("  CONSTRAINT PK_%s PRIMARY KEY (%s)" % (table, ", ".join(pk)))
        out.append("CREATE TABLE %s (" % table)
        out.append(",\n".join(lines))
        out.append(");")
        for name, icols in indexes:
            out.append("CREATE INDEX %s ON %s (%s);" % (name, table, ", ".join(icols)))
    return "\n".join(out) + "\n"


def check_names():
    for table, _, cols, pk, indexes in TABLES:
        names = [c for c, _ in cols]
        assert len(names) == len(set(names)), table
        assert set(pk) <= set(names), table
        for index, icols in indexes:
            assert set(icols) <= set(names), index
            assert len(index) <= 30, index  # Oracle identifier limit


def main():
    check_names()
    root = pathlib.Path(__file__).resolve().parent
    stale = []
    for dialect in TYPES:
        path = root / dialect / "schema.sql"
        text = render(dialect)
        if "--check" in sys.argv[1:]:
            if not path.exists() or path.read_text() != text:
                stale.append(str(path))
        else:
            path.parent.mkdir(exist_ok=True)
            path.write_text(text)
    if stale:
        print("out of date, run db/gen_schema.py: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
