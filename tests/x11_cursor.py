# Waits until the pointer's cursor, as the X server shows it now (XFixes), is blank (every
# pixel transparent) or shown, and prints which it is when the wait ends.
# Usage: python3 x11_cursor.py blank|shown SECONDS (on the X server of DISPLAY); exit status
# 0 when the state was reached in time.
import ctypes
import sys
import time


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong))]


x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xfixes = ctypes.cdll.LoadLibrary("libXfixes.so.3")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFree.argtypes = [ctypes.c_void_p]
xfixes.XFixesQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_int)]
xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]


def state(display):
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        sys.exit("no cursor image")
    c = image.contents
    # ARGB in the low 32 bits of each pixel: any alpha is something drawn.
    blank = all(c.pixels[i] & 0xFF000000 == 0 for i in range(c.width * c.height))
    x11.XFree(image)
    return "blank" if blank else "shown"


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event, error = ctypes.c_int(), ctypes.c_int()
if not xfixes.XFixesQueryExtension(display, ctypes.byref(event), ctypes.byref(error)):
    sys.exit("no XFIXES extension")
wanted, deadline = sys.argv[1], time.monotonic() + float(sys.argv[2])
now = state(display)
while now != wanted and time.monotonic() < deadline:
    time.sleep(0.05)
    now = state(display)
print(now)
sys.exit(0 if now == wanted else 1)
