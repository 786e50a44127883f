#!/usr/bin/env python3
"""Makes the demo's game data: the game list, skin archives, web pages and one installable game.

make_gamedata.py <server folder> <shipped folder> <server address> <game program> [game version] [run tag]

The server folder gets what the loopback web server serves:
  gamelist.ini, gameskin/gameskinNNN.zip, pages/*.html,
  games/<id>/list.txt (the install list) and games/<id>/<version>.7z (the game program and its update.ini).
The shipped folder gets what the install carries: gamelist.ini and gameskin/.
Skins (background, logos, icons) are drawn here as plain PNG data; the window kit decodes by content,
so the background keeps its ".jpg" name.
A run tag goes into the games' program names (DemoGame-<tag>.exe): the game centre takes any running
process of a game's program name as that game, so runs side by side must not share one.
"""
import hashlib
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

# id, name, intro, mark (1 new, 2 hot, 3 test), recommended, colour, installable
PC_GAMES = [
    (1, "星辰传说", "星海之间的冒险之旅", 1, 1, (70, 110, 190), True),
    (2, "龙城风云", "群雄逐鹿龙城之巅", 2, 1, (180, 80, 60), False),
    (3, "幻海奇缘", "一段海上的奇遇", 3, 0, (60, 150, 120), False),
]
# The game centre reads the skins of a fixed set of games at start (mobile: 1002
# and 1004) and fetches none for mobile games, so the mobile game takes one of those ids.
MOBILE_GAMES = [(1002, "口袋江湖", "掌上的武侠世界", 2, 1, (150, 90, 170))]


def program_name(game_id, tag=""):
    """A running game is known by its program's name: each PC game has its own. The installable one is DemoGame."""
    return "DemoGame%s%s.exe" % ("" if game_id == 1 else game_id, "-" + tag if tag else "")


def png(width, height, colour, emblem=False):
    """A vertical gradient of the colour with light diagonal stripes; an optional round emblem."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    r, g, b = colour
    cx, cy, radius = width // 2, height // 2, min(width, height) // 3
    rows = bytearray()
    # Row by row, not pixel by pixel: a loaded machine runs this on every demo run.
    for y in range(height):
        rows.append(0)
        shade = 0.55 + 0.45 * y / max(1, height - 1)
        base = bytes((int(r * shade), int(g * shade), int(b * shade)))
        stripe = bytes(min(255, c + 18) for c in base)
        # Pixel x is striped when (x + y) // 24 is odd: a period of 48 pixels.
        period = (base * 24 + stripe * 24) * (width // 48 + 2)
        line = bytearray(period[3 * (y % 48):3 * (y % 48 + width)])
        if emblem and abs(y - cy) <= radius:
            half = math.isqrt(radius * radius - (y - cy) ** 2)
            left, right = max(0, cx - half), min(width - 1, cx + half)
            line[3 * left:3 * (right + 1)] = bytes((240, 240, 250)) * (right + 1 - left)
        rows += line
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def seven_zip(archive, folder, kind):
    subprocess.run(["7z", "a", "-t" + kind, "-bd", "-y", archive, "."], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)


def skin_archive(server, shipped, game_id, colour):
    n = "%03d" % game_id
    work = tempfile.mkdtemp()
    files = {"bg(id=%s).jpg" % n: png(1280, 716, colour)}
    for state, lift in enumerate((0, 30, 60)):
        files["logo(id=%s)00%d.png" % (n, state)] = png(212, 56, tuple(min(255, c + lift) for c in colour), True)
    for kind in ("more_icon", "icon", "gametip", "install_logo"):
        files["%s(id=%s).png" % (kind, n)] = png(64, 64, colour, True)
    for file_name, data in files.items():
        with open(os.path.join(work, file_name), "wb") as out:
            out.write(data)
    archive = os.path.join(server, "gameskin", "gameskin%s.zip" % n)
    seven_zip(archive, work, "zip")
    shutil.rmtree(work)
    shutil.copy(archive, os.path.join(shipped, "gameskin"))
    with open(archive, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def page(server, name, title, text):
    with open(os.path.join(server, "pages", name), "w", encoding="utf-8") as out:
        out.write("<html><head><meta charset='utf-8'><title>%s</title></head>"
                  "<body style='background:#1d2a3a;color:#e8eef5'><h2>%s</h2><p>%s</p></body></html>\n"
                  % (title, title, text))
    return name


def game_package(server, address, game_id, program, version, tag):
    """The install list and a 7z package of the game program with its update.ini."""
    folder = os.path.join(server, "games", str(game_id))
    os.makedirs(folder, exist_ok=True)
    list_url = "%s/games/%d/list.txt" % (address, game_id)
    work = tempfile.mkdtemp()
    shutil.copy(program, os.path.join(work, program_name(game_id, tag)))
    with open(os.path.join(work, "update.ini"), "w", newline="") as out:
        out.write("[Setting]\r\nVersion=%s\r\nUpdateURL=%s\r\n" % (version, list_url))
    package = os.path.join(folder, "%s.7z" % version)
    seven_zip(package, work, "7z")
    shutil.rmtree(work)
    with open(package, "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "list.txt"), "w", newline="") as out:
        out.write("%s main -url:%s/games/%d/%s.7z -size:%d -sha1:%s -rsize1:0 -rsize2:0\n"
                  % (version, address, game_id, version, len(data), hashlib.sha1(data).hexdigest()))
    return list_url


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    server, shipped = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    address, program = sys.argv[3].rstrip("/"), sys.argv[4]
    version = sys.argv[5] if len(sys.argv) > 5 else "1.0.0"
    tag = sys.argv[6] if len(sys.argv) > 6 else ""
    if not all(c.isalnum() or c in "_-" for c in tag):
        sys.exit("make_gamedata.py: a run tag is letters, digits, '_' and '-': %r" % tag)
    for folder in (os.path.join(server, "gameskin"), os.path.join(server, "pages"), os.path.join(shipped, "gameskin")):
        os.makedirs(folder, exist_ok=True)
    pages = "%s/pages/" % address
    sections = []
    for game_id, name, intro, mark, recommend, colour, installable in PC_GAMES:
        digest = skin_archive(server, shipped, game_id, colour)
        news = page(server, "news%d.html" % game_id, name, intro + "。新版本已开放下载。")
        history = page(server, "history%d.html" % game_id, name + " 更新历史", "1.0.0：首个版本。")
        section = ("[g%d]\r\nId=%d\r\nName=%s\r\nIntro=%s\r\nMark=%d\r\nRecommend=%d\r\nNewsUrl=%s%s\r\n"
                   "Process=%s\r\nSkinUrl=%s/gameskin/gameskin%03d.zip\r\nSkinHash=%s\r\nHistoryUrl=%s%s\r\n"
                   % (game_id, game_id, name, intro, mark, recommend, pages, news, program_name(game_id, tag), address, game_id,
                      digest, pages, history))
        if installable:
            section += "InstallUrl=%s\r\nNewPatch=1\r\nInstallPage=%s%s\r\n" % (
                game_package(server, address, game_id, program, version, tag), pages, news)
        sections.append(section)
    for game_id, name, intro, mark, recommend, colour, in MOBILE_GAMES:
        skin_archive(server, shipped, game_id, colour)
        news = page(server, "news%d.html" % game_id, name, intro)
        sections.append("[m%d]\r\nId=%d\r\nName=%s\r\nIntro=%s\r\nMark=%d\r\nRecommend=%d\r\nNewsUrl=%s%s\r\n"
                        % (game_id, game_id, name, intro, mark, recommend, pages, news))
    top = page(server, "top.html", "Mivora 游戏", "热门活动与公告")
    right = page(server, "right.html", "玩家评测", "本周最受欢迎的游戏")
    page(server, "help.html", "帮助", "安装、更新与启动游戏的说明")
    text = ("[MoreGame]\r\nTopUrl=%s%s\r\nRightUrl=%s%s\r\n" % (pages, top, pages, right)) + "".join(sections)
    for folder in (server, shipped):
        with open(os.path.join(folder, "gamelist.ini"), "w", encoding="utf-8", newline="") as out:
            out.write(text)


if __name__ == "__main__":
    main()
