#!/usr/bin/env bash
# Runs the console and media tests (pytest) in a private network namespace when it may.
#   run_console_tests.sh [pytest arguments]   (QUORVA_CLOUDSIM, QUORVA_LIB, PYTHONPATH set by ctest)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The plugin of the source tree (PYTHONPATH) alone, not an installed copy's entry point too.
export PYTEST_DISABLE_PLUGIN_AUTOLOAD=1
exec "$here/../support/in-netns.sh" /usr/bin/python3 -m pytest -q -p no:cacheprovider -p quorvasdk.testing \
  --cloudsim-fixture "${QUORVA_FIXTURE:-$here/../../tools/cloudsim/fixtures/sample.json}" "$here" "$@"
