#!/usr/bin/env python3
"""What the notification area of $DISPLAY holds, asked of the X server (Xlib through ctypes).

tray_area.py owned   exit status 0 once a notification area owns the tray selection of screen 0
tray_area.py icons   one line per docked icon (a window inside another carrying _XEMBED_INFO;
                     Qt puts it on its top-level windows too):
                     <program> <width>x<height>+<x>+<y>; exit status 1 when there is none
"""
import ctypes
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_ulong)]
x.XFree.argtypes = [ctypes.c_void_p]
XA_STRING = 31


def prop(d, w, atom, type_):
    actual, fmt, n, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x.XGetWindowProperty(d, w, atom, 0, 64, 0, type_, ctypes.byref(actual), ctypes.byref(fmt), ctypes.byref(n),
                            ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    raw = ctypes.string_at(data.value, n.value) if fmt.value == 8 else b"x"
    x.XFree(data)
    return raw


def icons(d, w, embed, wm_class, root, docked=False):
    parent, top = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(d, w, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return
    kids = [children[i] for i in range(count.value)]
    if children:
        x.XFree(children)
    for c in kids:
        if docked and prop(d, c, embed, 0) is not None:
            program = (prop(d, c, wm_class, XA_STRING) or b"?").split(b"\0")[0].decode(errors="replace")
            r, gx, gy = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
            width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
            x.XGetGeometry(d, c, ctypes.byref(r), ctypes.byref(gx), ctypes.byref(gy), ctypes.byref(width),
                           ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
            sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x.XTranslateCoordinates(d, c, root, 0, 0, ctypes.byref(sx), ctypes.byref(sy), ctypes.byref(child))
            yield f"{program} {width.value}x{height.value}+{sx.value}+{sy.value}"
        else:
            yield from icons(d, c, embed, wm_class, root, True)


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ("owned", "icons"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    d = x.XOpenDisplay(None)
    if not d:
        return 1
    if sys.argv[1] == "owned":
        return 0 if x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1
    root = x.XDefaultRootWindow(d)
    found = list(icons(d, root, x.XInternAtom(d, b"_XEMBED_INFO", 0), x.XInternAtom(d, b"WM_CLASS", 0), root))
    for line in found:
        print(line)
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main())
