#!/usr/bin/env python3
"""Writes the pinyin table of the utility library from Unihan's readings.

usage: make_pinyin_table.py <Unihan_Readings.txt[.bz2]> <output>

One line per character: the character, a tab, its readings without tone marks
separated by ",": the kMandarin reading first, then the further kHanyuPinyin
readings. "ü" is written "v", as pinyin is typed.
"""
import bz2
import sys
import unicodedata


def plain(syllable):
    out = []
    for ch in unicodedata.normalize("NFD", syllable.lower()):
        if unicodedata.combining(ch):
            if ch == "\u0308" and out and out[-1] == "u":  # ü
                out[-1] = "v"
            continue
        if "a" <= ch <= "z":
            out.append(ch)
    return "".join(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    opener = bz2.open if source.endswith(".bz2") else open
    mandarin, hanyu = {}, {}
    with opener(source, "rt", encoding="utf-8") as lines:
        for line in lines:
            if not line.startswith("U+"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3:
                continue
            code = int(fields[0][2:], 16)
            if fields[1] == "kMandarin":
                mandarin[code] = [plain(s) for s in fields[2].split()]
            elif fields[1] == "kHanyuPinyin":
                readings = []
                for entry in fields[2].split():
                    readings += [plain(s) for s in entry.partition(":")[2].split(",")]
                hanyu[code] = readings
    with open(target + ".tmp", "w", encoding="utf-8", newline="\n") as out:
        for code in sorted(set(mandarin) | set(hanyu)):
            readings = []
            for s in mandarin.get(code, []) + hanyu.get(code, []):
                if s and s not in readings:
                    readings.append(s)
            if readings:
                out.write("%s\t%s\n" % (chr(code), ",".join(readings)))
    import os
    os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
