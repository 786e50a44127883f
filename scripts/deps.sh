#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent and quiet; does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3
  lld  # links the test programs far faster than ld.bfd
  # the demo: install-root staging sets library paths; curl asks whether its web server answers
  patchelf curl
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # loopback web server of the HTTP download benchmark and of the demo
  nginx-light
  # libraries the suite calls
  libcurl4-openssl-dev libjsoncpp-dev libfaad-dev libavcodec-dev libavutil-dev
  libbz2-dev libssl-dev p7zip-full libpugixml-dev libicu-dev libsqlite3-dev
  libpulse-dev
  libspeexdsp-dev  # echo cancellation and noise suppression of captured voice
  libxml2-dev  # the chat library reads HTML copied from other programs
  # settings archives (skins, bubbles, emotions), and the emoji the IM skin's pictures are drawn from
  libzip-dev fonts-noto-color-emoji
  # Unihan readings, from which the build makes the pinyin table; emoji sequences
  unicode-data
  # a real sound server for the audio control library's tests
  pulseaudio pulseaudio-utils
  # window kit
  qt6-base-dev qt6-image-formats-plugins libgl-dev fonts-noto-cjk
  qt6-translations-l10n  # Qt's own dialogs and menus in Chinese
  # global hot keys, the tray's restart and the screen capture's window list over the kit's own X
  # connection; XTest presses keys in tests
  libx11-dev libxtst-dev
  # real notification areas the tray icon is tested and measured in, on Xvfb (they need its cursor font)
  trayer wmsystemtray xfonts-base
  qt6-declarative-dev  # QJSEngine for the web view's page scripts
  # the IM library: an XMPP client of a private Prosody (tests and demo), certificates made by openssl
  libstrophe-dev prosody prosody-modules lua-unbound openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
