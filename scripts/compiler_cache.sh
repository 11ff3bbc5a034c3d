# Sourced by the build scripts: QSR_LAUNCHER holds the CMake options that put
# ccache in front of the compiler when it is installed (empty otherwise).
# Paths are taken relative to the checkout, so clones elsewhere on the same
# machine share what was compiled.
QSR_LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  QSR_LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
