"""A private X server and the clerk's hands on it: xdotool for keys, text and clicks, waits that poll
for a window's title, and screenshots written as PNG (xwd's dump, converted here with the standard
library only)."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time
import zlib

TOOLS = ("Xvfb", "xdotool", "xwd", "xwininfo")


def missing_tools():
    return [t for t in TOOLS if shutil.which(t) is None]


class Timeout(Exception):
    pass


class Xvfb:
    """Xvfb on a free display number (it writes the number once it accepts clients)."""

    def __init__(self, screen="1366x768x24"):
        r, w = os.pipe()
        # NORAVIK_E2E_DISPLAY names the display (a number) where several runs share a machine.
        place = os.environ.get("NORAVIK_E2E_DISPLAY", "").lstrip(":")
        where = [":" + place, "-displayfd", str(w)] if place.isdigit() else ["-displayfd", str(w)]
        # -noreset: a server without clients resets, and a program that connects meanwhile (the
        # program started again while xdotool came and went) is refused the display.
        self.proc = subprocess.Popen(["Xvfb", *where, "-nolisten", "tcp", "-noreset", "-screen", "0", screen],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Screen:
    """xdotool and screenshots on one display."""

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                           timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout

    # ---- windows ----
    def windows(self):
        """The visible top-level windows with a name: [(id, name)]."""
        out = self.xdo("search", "--onlyvisible", "--name", ".", check=False)
        found = []
        for w in out.split():
            name = self.xdo("getwindowname", w, check=False).strip()
            if name:
                found.append((w, name))
        return found

    def find(self, pattern):
        """The id of a visible window whose whole name matches the regular expression, or None."""
        rx = re.compile(pattern)
        for w, name in self.windows():
            if rx.fullmatch(name):
                return w
        return None

    def wait_window(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            w = self.find(pattern)
            if w:
                time.sleep(0.3)  # let it lay out and take the focus
                return w
            if time.monotonic() > deadline:
                raise Timeout("no window «%s» after %ss; visible: %s" % (pattern, timeout, self.names()))
            time.sleep(0.2)

    def wait_gone(self, pattern, timeout=15):
        deadline = time.monotonic() + timeout
        while self.find(pattern):
            if time.monotonic() > deadline:
                raise Timeout("window «%s» still open after %ss" % (pattern, timeout))
            time.sleep(0.2)

    def wait_title(self, window, pattern, timeout=15):
        """Waits until a window's name matches (the main window shows its maximized child's title)."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            name = self.xdo("getwindowname", window, check=False).strip()
            if rx.fullmatch(name):
                return name
            if time.monotonic() > deadline:
                raise Timeout("title «%s» is not «%s» after %ss" % (name, pattern, timeout))
            time.sleep(0.2)

    def names(self):
        return [n for _, n in self.windows()]

    def geometry(self, window):
        """Left, top (on the screen), width and height of a window's own area. Read by xwininfo: under a
        window manager xdotool counts the frame's title bar twice."""
        r = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                           timeout=30)
        g = dict(line.strip().split(":", 1) for line in r.stdout.splitlines() if ":" in line)
        if r.returncode != 0 or "Absolute upper-left X" not in g:
            raise RuntimeError("xwininfo %s: %s" % (window, r.stderr.strip()))
        return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]),
                int(g["Height"]))

    # ---- hands ----
    def focus(self, window):
        # No window manager: the input focus is set directly.
        self.xdo("windowfocus", "--sync", window, check=False)
        time.sleep(0.1)

    def key(self, *keys, window=None):
        if window:
            self.focus(window)
        for k in keys:
            self.xdo("key", "--delay", "60", k)
            time.sleep(0.12)

    def type(self, text, window=None):
        if window:
            self.focus(window)
        self.xdo("type", "--delay", "25", text)
        time.sleep(0.15)

    def click(self, window, x, y, button=1, double=False):
        """Clicks at (x, y) inside a window."""
        wx, wy, _, _ = self.geometry(window)
        # Not --sync: it waits for a motion that never comes when the pointer is there already.
        self.xdo("mousemove", wx + x, wy + y)
        time.sleep(0.1)
        if double:
            self.xdo("click", "--repeat", "2", "--delay", "90", button)
        else:
            self.xdo("click", button)
        time.sleep(0.3)

    # ---- pictures ----
    # xwd of the root window leaves the program's dialogs, boxes and menus black on Xvfb (their
    # content is not in the root's image), so each visible top-level window is read by itself and laid
    # over the root's image, bottom to top.
    def xwd(self, *args):
        raw = subprocess.run(["xwd", "-silent", "-display", self.display, *args], capture_output=True,
                             timeout=30).stdout
        return xwd_rgb(raw)

    def window_pixels(self, window):
        _, _, rows = self.xwd("-id", str(window))
        return rows

    def pixels(self):
        width, height, rows = self.xwd("-root")
        rows = [bytearray(r) for r in rows]
        stacked = self.xdo("search", "--maxdepth", "1", "--onlyvisible", "--class", "", check=False).split()
        # Under a window manager those are frames, whose image leaves the program's window inside black:
        # each named window is laid over its frame's.
        named = {}
        for w in self.xdo("search", "--onlyvisible", "--name", ".", check=False).split():
            if w not in stacked:
                try:
                    named[w] = self.geometry(w)
                except (RuntimeError, ValueError, subprocess.SubprocessError):
                    pass
        for w in stacked:
            try:
                x, y, fw, fh = self.geometry(w)
                image = self.window_pixels(w)
            except (RuntimeError, ValueError, struct.error, subprocess.SubprocessError):
                continue  # the root itself, or a window gone meanwhile
            if len(image) == height and image and len(image[0]) == width * 3:
                continue  # the root
            self._lay(rows, width, height, x, y, image)
            for c, (cx, cy, cw, ch) in named.items():
                if x <= cx and y <= cy and cx + cw <= x + fw and cy + ch <= y + fh:
                    try:
                        self._lay(rows, width, height, cx, cy, self.window_pixels(c))
                    except (RuntimeError, ValueError, struct.error, subprocess.SubprocessError):
                        pass
        return width, height, [bytes(r) for r in rows]

    @staticmethod
    def _lay(rows, width, height, x, y, image):
        """An image laid over the screen's rows at (x, y)."""
        for dy, line in enumerate(image):
            if 0 <= y + dy < height:
                left, right = max(x, 0), min(x + len(line) // 3, width)
                if left < right:
                    rows[y + dy][left * 3:right * 3] = line[(left - x) * 3:(right - x) * 3]

    def screenshot(self, path):
        width, height, rows = self.pixels()
        write_png(path, width, height, rows)
        return path


def xwd_rgb(data):
    """Width, height and RGB rows of a 24- or 32-bit-per-pixel ZPixmap xwd dump (Xvfb at depth 24)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    step = bits_per_pixel // 8
    if step not in (3, 4):
        raise ValueError("xwd: %d bits per pixel" % bits_per_pixel)
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line: start + y * bytes_per_line + width * step]
        rgb = bytearray(width * 3)
        if byte_order == 0:  # LSBFirst: B G R (x)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::step], line[1::step], line[0::step]
        else:  # MSBFirst: (x) R G B
            o = step - 3
            rgb[0::3], rgb[1::3], rgb[2::3] = line[o::step], line[o + 1::step], line[o + 2::step]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


class Process:
    """A child process in a group of its own, ended (group and all) when the run ends."""

    def __init__(self, argv, log, env=None, stdout=None):
        self.log = open(log, "wb")
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                     stdout=stdout if stdout is not None else self.log, stderr=self.log,
                                     start_new_session=True)

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=10)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
