#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Runs as root on a fresh machine; a second run only confirms what is there.
#   scripts/install-deps.sh            native build and tests
#   scripts/install-deps.sh --windows  also the i686 Windows cross toolchain and Wine
#   scripts/install-deps.sh --cluster  also munge and Slurm, for the tests that start a
#                                      cluster of their own (tests/cluster)
set -euo pipefail

windows=0
cluster=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    --cluster) cluster=1 ;;
    *) echo "install-deps.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

native=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev valgrind
  libgtest-dev libgmock-dev libbenchmark-dev
  libtinyobjloader-dev libcli11-dev nlohmann-json3-dev libfast-float-dev
  libdraco-dev libmeshoptimizer-dev
  python3 binutils linux-perf doxygen
  libssl-dev chromium
)
cross=(g++-mingw-w64-i686 wine wine32 googletest)
# Where an init system starts the packages' own services, the tests do not use
# them: they start the daemons themselves, on a configuration and a munge
# socket of their own.
slurm=(munge slurmctld slurmd slurm-client)

missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

# The report page is built with node and npm (tools/modhost/report); a machine
# that has them from elsewhere keeps its own.
command -v node >/dev/null && command -v npm >/dev/null || native+=(nodejs npm)

want=("${native[@]}")
if [ "$windows" = 1 ]; then want+=("${cross[@]}"); fi
if [ "$cluster" = 1 ]; then want+=("${slurm[@]}"); fi
todo=$(missing "${want[@]}")
[ -z "$todo" ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install-deps.sh: these packages are missing and installing them needs root:" $todo >&2
  exit 1
fi
if [ "$windows" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $todo >/dev/null
