#!/usr/bin/env bash
# Builds the Debian package of the editor and qsr-tool.
#
#   scripts/package.sh           optimised build in ./build-package, then cpack -G DEB
#                                (programs stripped in the package)
#   scripts/package.sh --check   the same, then installs the package into a scratch
#                                root (and, as root with CI=true, with apt-get) and
#                                starts the installed programs (tests/e2e/package.sh)
#
# The package lands in build-package/ (qsr-remote_<version>_<arch>.deb); its
# path is printed last. QSR_PACKAGE_BUILD_DIR chooses another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
for a in "$@"; do
  case "$a" in
    --check) check=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
BUILD=${QSR_PACKAGE_BUILD_DIR:-build-package}
bash scripts/deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQSR_BUILD_TESTS=OFF -DQSR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/qsr-remote_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD"/qsr-remote_*.deb)
if [ "$check" = 1 ]; then
  QSR_PACKAGE_TEST=1 QSR_PACKAGE_DEB="$deb" bash tests/e2e/package.sh "$BUILD/qsr-tool" "$BUILD/qsr-remote"
fi
echo "$deb"
