#!/usr/bin/env bash
# The main job: set up, build, and run the demo sale through the package on a fresh SQLite
# database under ./demo (the directory standing for the host's).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
work="$here/demo"
mkdir -p "$work"
"$here/build/tools/pos/kor-pos" --base-dir "$work" demo
