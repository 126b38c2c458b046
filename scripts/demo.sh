#!/usr/bin/env bash
# The main job: a loopback meeting over the meeting shell. Installs what is
# missing, builds the release configuration when needed and runs two Python
# participants for 20 seconds with outputs in out/. Options given here are
# passed on and win over these defaults (see --help). VX_DEMO_JOBS limits the
# build's parallel jobs. Participant 1 also goes live to nginx-rtmp on
# loopback, recorded as out/webinar.flv, and a viewer plays the stream back
# (out/viewer.y4m, out/viewer.wav); --no-webinar leaves that out (see README).
#   --engine-only   the engine-level program instead (two engine conductors
#                   against the relay test peer with test devices): a
#                   benchmark of the engine's own cost; its options follow.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VX_DEMO_BUILD_DIR:-$root/build/release}

engine_only=0
if [ "${1:-}" = "--engine-only" ]; then
  engine_only=1
  shift
fi

bash "$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DPython3_EXECUTABLE=/usr/bin/python3 -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "$engine_only" = 1 ]; then
  cmake --build "$build" --target loopback_meeting -- -j"${VX_DEMO_JOBS:-$(nproc)}"
  exec "$build/examples/loopback_meeting/loopback_meeting" --participants 2 --seconds 20 --out out "$@"
fi
cmake --build "$build" --target meeting -- -j"${VX_DEMO_JOBS:-$(nproc)}"
exec /usr/bin/python3 "$root/examples/meeting/run_meeting.py" --paths "$build/examples/meeting/meeting_paths.json" \
  --participants 2 --seconds 20 --out out "$@"
