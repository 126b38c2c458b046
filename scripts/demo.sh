#!/usr/bin/env bash
# The main job: a loopback meeting. Installs what is missing, builds the
# release configuration when needed and runs two participants for 20 seconds
# with outputs in out/. Options given here are passed on and win over these
# defaults (see --help). VX_DEMO_JOBS limits the build's parallel jobs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_DEMO_BUILD_DIR:-$root/build/release}

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target loopback_meeting -- -j"${VX_DEMO_JOBS:-$(nproc)}"
exec "$build/examples/loopback_meeting/loopback_meeting" --participants 2 --seconds 20 --out out "$@"
