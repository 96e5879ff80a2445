#!/usr/bin/env bash
# The main job: set up, build, start the gateway sandbox on the demo's gateway port, and run the
# demo through the package on a fresh SQLite database under ./demo (the directory standing for
# the host's): the authority's service status, then the demo sale.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
work="$here/demo"
mkdir -p "$work"

# The demo data's gateway address is http://127.0.0.1:18094/kor-gateway.
port=18094
port_file="$work/sandbox.port"
rm -f "$port_file"
"$here/build/tools/gateway-sandbox/kor-gateway-sandbox" --port "$port" --port-file "$port_file" \
  --state-dir "$work/sandbox" >"$work/sandbox.log" 2>&1 &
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

"$here/build/tools/pos/kor-pos" --base-dir "$work" demo | tee "$work/demo.out"

# The signed document against the official schema, when the schemas are at hand.
schemas=${KOR94000_SCHEMA_DIR:-"$here/../shared/schemas"}
document=$(sed -n 's/^document: *\(.*\) (signed)$/\1/p' "$work/demo.out")
if [ -z "$document" ]; then
  echo "demo: the demo sale's document was not signed" >&2
  exit 1
elif [ -f "$schemas/nfe/nfe_v4.00.xsd" ]; then
  xmllint --noout --schema "$schemas/nfe/nfe_v4.00.xsd" "$document"
else
  echo "demo: schema check skipped (no $schemas/nfe/nfe_v4.00.xsd; set KOR94000_SCHEMA_DIR)"
fi
