#!/usr/bin/env bash
# Sets up the machine, builds, and starts the simulated IOC on iocBoot/iocSim/st.cmd
# in the run directory (which holds db/ and cfg/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build"
cd "$top/build/run"
exec "$top/build/vyxCamlinkIoc" "$top/iocBoot/iocSim/st.cmd"
