#!/usr/bin/env python3
"""Writes the demo's game list and the skin archives of its games.

demo_gameskins.py <server folder> <program folder> <server address>
Each game's skin (background, logos, icons) is drawn here as plain PNG data
(the window kit decodes by content, so the background keeps its ".jpg" name),
zipped with 7z into the program folder's "gameskin" and onto the server, and
listed with its address and MD5 in the served "gamelist.ini".
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

GAMES = [(1, "星辰传说", (70, 110, 190)), (2, "龙城风云", (180, 80, 60))]


def png(width, height, colour):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    r, g, b = colour
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        shade = 0.55 + 0.45 * y / max(1, height - 1)
        rows += bytes((int(r * shade), int(g * shade), int(b * shade))) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    server, program, address = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    os.makedirs(os.path.join(server, "gameskin"), exist_ok=True)
    os.makedirs(os.path.join(program, "gameskin"), exist_ok=True)
    sections = []
    for game_id, name, colour in GAMES:
        n = "%03d" % game_id
        work = tempfile.mkdtemp()
        files = {"bg(id=%s).jpg" % n: png(1280, 716, colour)}
        for state, lift in enumerate((0, 30, 60)):
            files["logo(id=%s)00%d.png" % (n, state)] = png(212, 56, tuple(min(255, c + lift) for c in colour))
        for kind in ("more_icon", "icon", "gametip", "install_logo"):
            files["%s(id=%s).png" % (kind, n)] = png(64, 64, colour)
        for file_name, data in files.items():
            with open(os.path.join(work, file_name), "wb") as out:
                out.write(data)
        archive = os.path.join(server, "gameskin", "gameskin%s.zip" % n)
        subprocess.run(["7z", "a", "-tzip", "-bd", "-y", archive, "."], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(work)
        shutil.copy(archive, os.path.join(program, "gameskin"))
        with open(archive, "rb") as f:
            digest = hashlib.md5(f.read()).hexdigest()
        sections.append("[g%d]\r\nId=%d\r\nName=%s\r\nProcess=game.exe\r\nRecommend=1\r\n"
                        "SkinUrl=%s/gameskin/gameskin%s.zip\r\nSkinHash=%s\r\n" % (game_id, game_id, name, address, n, digest))
    with open(os.path.join(server, "gamelist.ini"), "w", encoding="utf-8", newline="") as out:
        out.write("[MoreGame]\r\nTopUrl=about:blank\r\nRightUrl=about:blank\r\n" + "".join(sections))


if __name__ == "__main__":
    main()
