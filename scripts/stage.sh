#!/usr/bin/env bash
# Lays out an install root from a build:
#   scripts/stage.sh [build-dir] [root]        (defaults: build, stage)
#
#   <root>/Kindral.exe, Launcher.ini, mivoraupdate.ini
#   <root>/bin/Tendrix.exe (Ludorix.exe, Parlix.exe once built), the shared libraries
#   <root>/bin/Updater(<version>)/Renovo.exe, skin/, 7z.so
#   <root>/bin/7z.so, skin/im, skin/gamecentre, config/ (the IM client's settings), app.ini
#   <root>/bin/gamelist.ini and gameskin/ from GAME_DATA (a folder the demo's data maker fills)
#
# Programs are replaced on every run; ini files are written only when missing, so
# a root that was updated keeps its version. Programs not built yet are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=$(realpath -m "${1:-build}")
ROOT=$(realpath -m "${2:-stage}")
OUT="$BUILD/bin"
[ -d "$OUT" ] || { echo "stage: no build in $BUILD (run cmake --build first)" >&2; exit 1; }
mkdir -p "$ROOT/bin"

ini_value() {  # ini_value <file> <key>
  [ -f "$1" ] && sed -n "s/^$2=\\(.*\\)\$/\\1/p" "$1" | tr -d '\r' | head -1 || true
}

# The installed version decides which updater folder is current.
VERSION=$(ini_value "$ROOT/mivoraupdate.ini" Version)
VERSION=${VERSION:-${SUITE_VERSION:-1.0.0}}
UPDATER_DIR="$ROOT/bin/Updater($VERSION)"

staged=() built=()
copy_program() {  # copy_program <built file> <target>
  mkdir -p "${2%/*}"
  cp -f "$1" "$2.tmp" && mv -f "$2.tmp" "$2"
  staged+=("$2")
  built+=("$1")
}

# The launcher sits in the root; the rest of the suite lives in "bin".
[ -f "$OUT/Kindral.exe" ] && copy_program "$OUT/Kindral.exe" "$ROOT/Kindral.exe"
for program in Tendrix Ludorix Parlix; do
  for name in "$program.exe" "$program"; do
    if [ -f "$OUT/$name" ]; then copy_program "$OUT/$name" "$ROOT/bin/$program.exe"; break; fi
  done
done
# The updater keeps its own folder per version, with its skin and 7-Zip's library.
for name in Renovo.exe Renovo; do
  if [ -f "$OUT/Updater/$name" ]; then
    copy_program "$OUT/Updater/$name" "$UPDATER_DIR/Renovo.exe"
    rm -rf "$UPDATER_DIR/skin"
    cp -r skins/updater "$UPDATER_DIR/skin"
    # A real file: the updater copies its folder for the next version and
    # leaves links behind.
    if [ -e "$OUT/Updater/7z.so" ]; then cp -fL "$OUT/Updater/7z.so" "$UPDATER_DIR/7z.so"
    elif [ -e /usr/lib/p7zip/7z.so ]; then cp -f /usr/lib/p7zip/7z.so "$UPDATER_DIR/7z.so"
    fi
    break
  fi
done
# The game library and the game centre's reader load 7-Zip's library from
# their own folder; a real file, as the updater's.
if [ -e "$OUT/7z.so" ]; then cp -fL "$OUT/7z.so" "$ROOT/bin/7z.so"
elif [ -e /usr/lib/p7zip/7z.so ]; then cp -f /usr/lib/p7zip/7z.so "$ROOT/bin/7z.so"
fi
# Other skin families join "bin/skin" when their programs exist.
for family in skins/*/; do
  family=${family%/}
  family=${family##*/}
  [ "$family" = updater ] && continue
  [ -n "$(ls "$ROOT"/bin/Ludorix.exe "$ROOT"/bin/Parlix.exe 2>/dev/null)" ] || continue
  rm -rf "$ROOT/bin/skin/$family"
  mkdir -p "$ROOT/bin/skin"
  cp -r "skins/$family" "$ROOT/bin/skin/$family"
  # Data the build makes (the pinyin table) joins its family's files.
  if [ -d "$OUT/skin/$family" ]; then cp -r "$OUT/skin/$family/." "$ROOT/bin/skin/$family/"; fi
done

# The IM client's settings (kept when present) and the pictures, sounds and
# emotions the build made for its skin.
if [ -d "$OUT/config" ]; then
  mkdir -p "$ROOT/bin/config"
  for f in "$OUT"/config/*; do
    if [ -f "$f" ] && [ ! -e "$ROOT/bin/config/${f##*/}" ]; then cp "$f" "$ROOT/bin/config/"; fi
  done
fi
if [ -d "$OUT/skin/im/res" ]; then
  mkdir -p "$ROOT/bin/skin/im"
  rm -rf "$ROOT/bin/skin/im/res"
  cp -r "$OUT/skin/im/res" "$ROOT/bin/skin/im/res"
fi

# The shared libraries of the build that the staged programs load, beside them in "bin".
for program in "${built[@]}"; do
  ldd "$program" 2>/dev/null | awk -v out="$OUT/" 'index($3, out) == 1 { print $3 }'
done | sort -u | while read -r lib; do
  # Shell expansions rather than a process per name: a loaded machine starts processes slowly.
  target="$ROOT/bin/${lib##*/}"
  cp -f "$lib" "$target.tmp" && mv -f "$target.tmp" "$target"
  echo "$target"
done > "$ROOT/.staged-libs"

# Each program finds its libraries relative to itself; one that the build gave
# a build-tree path gets the path of its place in the root.
set_runpath() {  # set_runpath <file> <runpath>
  local now
  now=$(readelf -d "$1" 2>/dev/null | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$now" in *'$ORIGIN'*) return 0 ;; esac
  command -v patchelf >/dev/null || { echo "stage: patchelf is missing (scripts/deps.sh installs it)" >&2; exit 1; }
  patchelf --set-rpath "$2" "$1"
}
[ -f "$ROOT/Kindral.exe" ] && set_runpath "$ROOT/Kindral.exe" '$ORIGIN/bin'
for f in "$ROOT"/bin/*.exe; do [ -f "$f" ] && set_runpath "$f" '$ORIGIN'; done
[ -f "$UPDATER_DIR/Renovo.exe" ] && set_runpath "$UPDATER_DIR/Renovo.exe" '$ORIGIN:$ORIGIN/..'
while read -r lib; do set_runpath "$lib" '$ORIGIN'; done < "$ROOT/.staged-libs"
rm -f "$ROOT/.staged-libs"

# Ini files of a fresh root (kept when present).
if [ ! -f "$ROOT/Launcher.ini" ]; then
  printf '[Ludorix]\r\nPath=bin\\Ludorix.exe\r\n' > "$ROOT/Launcher.ini"
fi
if [ ! -f "$ROOT/mivoraupdate.ini" ]; then
  printf '[Setting]\r\nVersion=%s\r\nUpdaterPath=Updater(%s)\\Renovo.exe\r\nUpdateURL=\r\n[updater]\r\nCheckVer=1\r\n' \
    "$VERSION" "$VERSION" > "$ROOT/mivoraupdate.ini"
fi

# The game centre's settings: its skin family, no server addresses yet, a log file.
if [ -f "$ROOT/bin/Ludorix.exe" ] && [ ! -f "$ROOT/bin/app.ini" ]; then
  printf '[Setting]\r\nSkinPath=skin\\gamecentre\r\nStatisticUrl=\r\nNetLogUrl=\r\nGameListUrl=\r\nHelpUrl=\r\nImPath=\r\n[Debug]\r\nConsoleLog=0\r\nFileLog=1\r\n' \
    > "$ROOT/bin/app.ini"
fi
# The game list and skin archives shipped with the install (kept when present:
# the game centre replaces the list with the one it fetches).
if [ -n "${GAME_DATA:-}" ]; then
  [ -f "$GAME_DATA/gamelist.ini" ] || { echo "stage: no gamelist.ini in $GAME_DATA" >&2; exit 1; }
  [ -f "$ROOT/bin/gamelist.ini" ] || cp "$GAME_DATA/gamelist.ini" "$ROOT/bin/gamelist.ini"
  if [ -d "$GAME_DATA/gameskin" ]; then
    mkdir -p "$ROOT/bin/gameskin"
    cp -n "$GAME_DATA"/gameskin/* "$ROOT/bin/gameskin/" 2>/dev/null || true
  fi
fi

# Every staged program must load from the root alone.
status=0
for program in "${staged[@]}"; do
  if ldd "$program" | grep -q 'not found'; then
    echo "stage: $program misses libraries:" >&2
    ldd "$program" | grep 'not found' >&2
    status=1
  fi
done
echo "stage: $ROOT (version $VERSION): ${#staged[@]} programs"
exit $status
