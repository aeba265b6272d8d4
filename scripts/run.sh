#!/usr/bin/env bash
# Installs what is missing, builds, creates a demo database beside the program
# when there is none, and starts the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
# The test command's settings (warnings as errors), so that scripts/test.sh
# afterwards builds only what is left instead of everything again.
"$root/scripts/build.sh" -DCORVAN_WERROR=ON corvan corvan-admin
if [ ! -e "$root/build/Data.mdb" ]; then
  echo "Creating the demo database build/Data.mdb; note the logins below (shown once):"
  "$root/build/corvan-admin" demo "$root/build/Data.mdb"
fi
exec "$root/build/corvan"
