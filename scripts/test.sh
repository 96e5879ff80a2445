#!/usr/bin/env bash
# Set up, build and run every test. With KOR94000_TEST_PG set to a connection string
# ("postgresql://dbname=kortest"), the database tests run against PostgreSQL as well.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KOR_BUILD_DIR:-"$here/build"}
"$here/scripts/setup.sh" "$build" "$@"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
