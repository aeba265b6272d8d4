#!/usr/bin/env bash
# Installs what is missing, builds, creates a demo database beside the program
# when there is none, and starts the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" run
"$root/scripts/build.sh" corvan corvan-admin
if [ ! -e "$root/build/Data.mdb" ]; then
  echo "Creating the demo database build/Data.mdb; note the logins below (shown once):"
  "$root/build/corvan-admin" demo "$root/build/Data.mdb"
fi
exec "$root/build/corvan"
