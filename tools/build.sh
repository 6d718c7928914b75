#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine: installs what the build needs, builds, and then
#   example  renders the shipped example clip (examples/lav-noisy.wav -> build/lav-cleaned.wav)
#   test     runs the whole test suite
#   build    only builds
#   install [--prefix P]    installs the plug-ins, presets, applications and tools into the user's
#                           folders or, with a prefix, under P (see tools/install.sh)
#   uninstall [--prefix P]  removes exactly what that install put there
#   package  makes the Debian package build/tv-orellin_<version>_<architecture>.deb and checks it
set -euo pipefail

task=${1:-test}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORELLIN_BUILD_DIR:-$root/build}
# Paths relative to the checkout, so that ccache serves every clone and worktree alike.
export CCACHE_BASEDIR="$root"

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source libfftw3-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxtst-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  sordi lv2-dev libebur128-dev
  dpkg-dev lintian jackd2
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build "$build" -j "$(nproc)"
}

case "$task" in
  example)
    install_packages
    configure_and_build
    "$build/tools/orellin-render" \
      --set hpf=90 --set nr=14 --set body=4 --set chest=2 --set pres=3 --set air=4 --set thr=-24 --set enh=30 \
      "$root/examples/lav-noisy.wav" "$build/lav-cleaned.wav"
    echo "Rendered $build/lav-cleaned.wav"
    ;;
  test)
    install_packages
    configure_and_build
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    ;;
  build)
    install_packages
    configure_and_build
    ;;
  install)
    install_packages
    configure_and_build
    ORELLIN_BUILD_DIR="$build" bash "$root/tools/install.sh" install "${@:2}"
    ;;
  uninstall)
    ORELLIN_BUILD_DIR="$build" bash "$root/tools/install.sh" uninstall "${@:2}"
    ;;
  package)
    install_packages
    configure_and_build
    (cd "$build" && cpack -G DEB)
    deb=$(ls -t "$build"/tv-orellin_*.deb | head -n 1)
    lintian --fail-on error "$deb"
    echo "Package: $deb"
    ;;
  *)
    echo "usage: tools/build.sh [example|test|build|install|uninstall|package] [--prefix P]" >&2
    exit 2
    ;;
esac
