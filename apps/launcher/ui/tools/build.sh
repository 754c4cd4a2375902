#!/usr/bin/env bash
# Installs the page packages when package-lock.json has changed since the last install, then
# builds dist/. Every build folder of the tree drives this same source folder, so one lock
# keeps two builds from installing or writing dist/ at the same time.
set -euo pipefail
cd "$(dirname "$0")/.."

exec 9>.build.lock
flock 9

wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
installed=$(cat node_modules/.lrk-lockfile-sha256 2>/dev/null || true)
if [[ "$wanted" != "$installed" ]]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$wanted" > node_modules/.lrk-lockfile-sha256
fi

if [[ "${1:-}" != "--install-only" ]]; then
  npx --no-install vite build --logLevel warn
fi
