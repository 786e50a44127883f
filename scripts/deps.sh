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
  xdotool  # finds and focuses the IM client's login window on Xvfb in its typed-login test
  # real notification areas the tray icon is tested and measured in, on Xvfb (they need its cursor font)
  trayer wmsystemtray xfonts-base
  qt6-declarative-dev  # QJSEngine for the web view's page scripts
  # the IM library: an XMPP client of a private Prosody (tests and demo), certificates made by openssl
  libstrophe-dev prosody prosody-modules lua-unbound openssl
  lua-dbi-sqlite3  # the server keeps its stores in SQLite through Prosody's SQL storage
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# stalonetray, a second docking notification area for the tray tests, is not in Debian 12:
# where apt has no candidate, Debian 13's package is taken, checked against its published
# digest (it needs only libc6 >= 2.34, libx11-6 and libxpm4).
STALONETRAY_DEB=http://deb.debian.org/debian/pool/main/s/stalonetray/stalonetray_0.8.3-1_amd64.deb
STALONETRAY_SHA256=eb539a894ec66af1070d3a379aca425dcc6169dc4a479c906417609ef24c5237
need_stalonetray=0
dpkg-query -W -f='${Status}' stalonetray 2>/dev/null | grep -q "install ok installed" || need_stalonetray=1

[ ${#missing[@]} -eq 0 ] && [ "$need_stalonetray" -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$need_stalonetray" -eq 1 ]; then
  echo "deps: installing stalonetray"
  if apt-cache policy stalonetray 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    $SUDO apt-get install -y -qq --no-install-recommends stalonetray >/dev/null
  elif [ "$(dpkg --print-architecture)" = amd64 ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    # Without it the tests in that area are skipped, not failed.
    if curl -fsSL --retry 3 -o "$tmp/stalonetray.deb" "$STALONETRAY_DEB" &&
      echo "$STALONETRAY_SHA256  $tmp/stalonetray.deb" | sha256sum -c --quiet; then
      chmod 0755 "$tmp" && chmod 0644 "$tmp/stalonetray.deb"  # apt's own user reads it
      $SUDO apt-get install -y -qq --no-install-recommends "$tmp/stalonetray.deb" >/dev/null
    else
      echo "deps: stalonetray could not be fetched or did not match its digest; its tray tests will be skipped"
    fi
  fi
fi
