#!/usr/bin/env bash
# The main job: set up, build, start the gateway sandbox on the demo's gateway port as the
# authority, and run the demo through the package on a fresh SQLite database under ./demo (the
# directory standing for the host's): the authority's service status; a sale issued online and
# authorised; a sale the authority denies, issued in offline contingency; the first sale
# cancelled; the stored documents checked against the official schemas; a Paraguayan sale
# through the Signature integration; Chilean boletas through Facele and Febos and a credit note;
# a service-invoice outlet.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
work="$here/demo"
mkdir -p "$work"

# The demo data's gateway address is http://127.0.0.1:18094/kor-gateway.
port=18094
port_file="$work/sandbox.port"
rm -f "$port_file"
# A fresh authority each run: it would otherwise remember the last run's numbers as authorised.
rm -rf "$work/sandbox"
# The demo branch's homologation CSC, so the authority checks the QR links' hashes.
# The Paraguayan branch's Signature integration: the HTTPS listener on 18095 with the demo data's
# token (PARAVEND.DSTOKENSIGNA of branch 0301); the package trusts its test CA.
# The official schemas, when at hand: the sandbox checks what it accepts against them too.
schemas=${KOR94000_SCHEMA_DIR:-"$here/../shared/schemas"}
schema_option=()
[ -d "$schemas" ] && schema_option=(--schema-dir "$schemas")
signature_token=KorDemoSignature0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU
"$here/build/tools/gateway-sandbox/kor-gateway-sandbox" --port "$port" --port-file "$port_file" \
  --state-dir "$work/sandbox" --csc 000001=4F2B9E7A1C3D5E6F8A0B2C4D6E8F0A1B \
  --signature-port 18095 --signature-token "$signature_token" "${schema_option[@]}" >"$work/sandbox.log" 2>&1 &
sandbox=$!
stop_sandbox() { kill "$sandbox" 2>/dev/null && wait "$sandbox" 2>/dev/null || true; }
trap stop_sandbox EXIT
for _ in $(seq 1 100); do
  [ -s "$port_file" ] && break
  if ! kill -0 "$sandbox" 2>/dev/null; then
    echo "demo: the gateway sandbox did not start (is port $port taken?):" >&2
    cat "$work/sandbox.log" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$port_file" ] || { echo "demo: the gateway sandbox did not answer within 10 s" >&2; exit 1; }
echo "gateway sandbox: http://127.0.0.1:$port/kor-gateway (log: $work/sandbox.log)"

export KOR94000_CA_FILE="$work/sandbox/tls-ca.pem"
pos() { "$here/build/tools/pos/kor-pos" --base-dir "$work" "$@"; }

echo "== a sale issued online"
pos demo | tee "$work/demo.out"
authorised=$(sed -n 's/^sale closed: .* sale \([0-9]*\) .*/\1/p' "$work/demo.out")
grep -q '^issued: *authorised online$' "$work/demo.out" || { echo "demo: the demo sale was not authorised" >&2; exit 1; }

echo "== a sale the authority denies: issued in offline contingency"
curl -fsS -d 'cStat=110&count=1' "http://127.0.0.1:$port/control/decision" >/dev/null
contingency=$(pos close-sale | tail -n 1)
pos draw-key --sale "$contingency" >/dev/null
status=0
pos issue --sale "$contingency" | tee "$work/contingency.out" || status=$?
[ "$status" -eq 3 ] && grep -q '^issued: *offline contingency$' "$work/contingency.out" ||
  { echo "demo: the denied sale did not go to contingency" >&2; exit 1; }

echo "== the authorised sale cancelled"
pos cancel --sale "$authorised" | tee "$work/cancel.out"

# The stored documents against the official schemas, when the schemas are at hand.
stored() { sqlite3 "$work/host.db" "SELECT DSARQXMLNFCE FROM VENDA WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND NRSEQVENDA = '$1'"; }
stored "$authorised" >"$work/authorised.xml"
stored "$contingency" >"$work/contingency.xml"
sqlite3 "$work/host.db" "SELECT DSARQXMLCANCNFCE FROM VENDA WHERE CDFILIAL = '0001' AND CDCAIXA = '001' AND NRSEQVENDA = '$authorised'" >"$work/cancellation.xml"
if [ -f "$schemas/nfe/procNFe_v4.00.xsd" ]; then
  echo "== the stored documents against the official schemas"
  xmllint --noout --schema "$schemas/nfe/procNFe_v4.00.xsd" "$work/authorised.xml"
  xmllint --noout --schema "$schemas/nfe/enviNFe_v4.00.xsd" "$work/contingency.xml"
  xmllint --noout --schema "$schemas/nfe/procEventoCancNFe_v1.00.xsd" "$work/cancellation.xml"
else
  echo "demo: schema check skipped (no $schemas/nfe/procNFe_v4.00.xsd; set KOR94000_SCHEMA_DIR)"
fi

echo "== the Paraguayan outlet's sale, handed to the Signature integration"
pos --branch 0301 issue --sale 0000000001 | tee "$work/paraguay.out"
grep -q '^issued: *approved$' "$work/paraguay.out" || { echo "demo: the Paraguayan sale was not approved" >&2; exit 1; }
rde=$(sed -n 's/^document: *//p' "$work/paraguay.out")
if [ -f "$schemas/sifen/siRecepDE_v150.xsd" ]; then
  XML_CATALOG_FILES="$schemas/sifen/catalog.xml" xmllint --nonet --noout --schema "$schemas/sifen/siRecepDE_v150.xsd" "$rde"
fi

echo "== Chilean boletas: through Facele (with its credit note) and through Febos"
for step in "CL01 39" "CL01 61" "CL02 39"; do
  set -- $step
  pos --branch "$1" dte --sale 0000000001 --type "$2" | tee "$work/dte.out"
  grep -q '^issued: *yes$' "$work/dte.out" || { echo "demo: the DTE of branch $1 (type $2) was not issued" >&2; exit 1; }
done
# The providers stamp and sign what they accept and keep it; with the schemas at hand they have
# already refused anything the SII schemas refuse, and the kept documents are checked here again.
if [ -f "$schemas/sii/EnvioBOLETA_v11.xsd" ]; then
  for f in "$work"/sandbox/dte/*.xml; do
    case "$(basename "$f")" in
      *_61_*) xmllint --noout --schema "$schemas/sii/EnvioDTE_v10.xsd" "$f" ;;
      *) xmllint --noout --schema "$schemas/sii/EnvioBOLETA_v11.xsd" "$f" ;;
    esac
  done
fi

echo "== the service-invoice outlet: NFCeOnline answers at once"
pos --branch 0401 issue --sale 0000000001
