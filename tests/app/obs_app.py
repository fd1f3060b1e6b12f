"""Running Debian's OBS Studio for the app tests, and talking to it.

A private Xvfb, a configuration folder of OBS's own (first-run wizard off,
obs-websocket on with a password written into that folder), the plugins
where users put them, clips made from a face photo, obs-websocket v5,
source screenshots and their comparison, and OBS's log. Everything runs
in a network namespace of its own when the system allows one (unshare),
so the websocket is reachable only on that loopback. Children die with
the test program, whatever way it ends.

Every wait is bounded by the run's deadline (set_run_seconds).
"""

import base64
import ctypes
import fcntl
import glob
import hashlib
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

import websocket  # Debian's python3-websocket

PORT = 4455
FILTER_KIND = "glowcam_face_beautify"

_started = time.monotonic()
_run_seconds = 100.0


class Failure(Exception):
    pass


def set_run_seconds(seconds):
    """The whole run, counted from the program's start, teardown excluded."""
    global _run_seconds
    _run_seconds = float(seconds)


def elapsed():
    return time.monotonic() - _started


def seconds_left():
    return _run_seconds - elapsed()


def wait_for(what, probe, interval=0.2, within=None):
    """Calls probe until it returns something true, within the run's time
    (and within `within` seconds, when given)."""
    give_up = time.monotonic() + within if within is not None else None
    while True:
        result = probe()
        if result:
            return result
        if seconds_left() <= 0 or (give_up is not None and time.monotonic() > give_up):
            raise Failure("gave up waiting for " + what)
        time.sleep(interval)


def require_programs(*programs):
    """A message naming the first missing program, or None."""
    for program in programs:
        if not shutil.which(program):
            return "%s is not installed (scripts/install-deps.sh installs it)" % program
    return None


# ----------------------------------------------------------- child processes

libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_parent():
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def spawn(args, log, env=None, pass_fds=()):
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            env=env, pass_fds=pass_fds, start_new_session=True,
                            preexec_fn=die_with_parent)


def stop(process, grace):
    """Ends a child and its process group; returns its exit status."""
    if process is None:
        return None
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return process.wait()


# ------------------------------------------------------------ network space

def enter_private_network():
    """Re-runs this program in a network namespace of its own; returns
    False when the system allows none (the run then uses the host's)."""
    if os.environ.get("GLOWCAM_APP_NETNS") == "1":
        loopback_up()
        return True
    unshare = shutil.which("unshare")
    if unshare and subprocess.run([unshare, "--net", "--map-root-user", "true"],
                                  stderr=subprocess.DEVNULL).returncode == 0:
        os.environ["GLOWCAM_APP_NETNS"] = "1"
        os.execv(unshare, [unshare, "--net", "--map-root-user", sys.executable] + sys.argv)
    return False


def loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh22x", b"lo", flags | IFF_UP))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def websocket_port():
    """The port to use, after entering a private network when one can be had."""
    if enter_private_network():
        return PORT
    port = free_port()
    print("note: no private network namespace here; the websocket listens on port %d" % port)
    return port


# ------------------------------------------------------------- OBS's folder

def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for name, values in sections.items():
            f.write("[%s]\n" % name)
            for key, value in values.items():
                f.write("%s=%s\n" % (key, value))
            f.write("\n")


def prepare_config(home, port, password, canvas, fps=30):
    config = os.path.join(home, ".config", "obs-studio")
    write_ini(os.path.join(config, "global.ini"), {
        # FirstRun set means the first run is behind: no wizard.
        "General": {"FirstRun": "true", "EnableAutoUpdates": "false"},
        "Basic": {"Profile": "glowcam", "ProfileDir": "glowcam",
                  "SceneCollection": "glowcam", "SceneCollectionFile": "glowcam"},
        "OBSWebSocket": {"FirstLoad": "false", "ServerEnabled": "true", "ServerPort": port,
                         "AlertsEnabled": "false", "AuthRequired": "true",
                         "ServerPassword": password},
    })
    write_ini(os.path.join(config, "basic", "profiles", "glowcam", "basic.ini"), {
        "General": {"Name": "glowcam"},
        "Video": {"BaseCX": canvas[0], "BaseCY": canvas[1], "OutputCX": canvas[0],
                  "OutputCY": canvas[1], "FPSType": 0, "FPSCommon": fps},
    })
    return config


def copy_plugins(folders, config):
    """The plugin folders in OBS's per-user plugin folder, as the README
    tells users to fill it."""
    for folder in folders:
        shutil.copytree(folder, os.path.join(config, "plugins", os.path.basename(folder)))


def install_plugins(build, cmake, plugin_dir, data_dir, work):
    """The build installed below a prefix, which OBS is told about as users
    of a prefix other than its own tell it; returns that environment."""
    prefix = os.path.join(work, "prefix")
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=max(1, seconds_left()))
    return {"OBS_PLUGINS_PATH": os.path.join(prefix, plugin_dir),
            "OBS_PLUGINS_DATA_PATH": os.path.join(prefix, data_dir)}


def make_clip(photo, clip, seconds=2, fps=30, video_filter=None, pix_fmt="yuv420p",
              codec="ffv1", extra=()):
    """Some seconds of the still photo (scaled or padded by `video_filter`),
    losslessly coded, so every frame decodes to the same picture."""
    command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-loop", "1", "-i", photo,
               "-t", str(seconds), "-r", str(fps)]
    if video_filter:
        command += ["-vf", video_filter]
    command += ["-pix_fmt", pix_fmt, "-c:v", codec] + list(extra) + [clip]
    subprocess.run(command, check=True, timeout=max(1, seconds_left()))


# --------------------------------------------------------------- X and OBS

def start_xvfb(work, screen):
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "w")
    xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                  "%dx%dx24" % screen, "-nolisten", "tcp", "-noreset"], log,
                 pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise Failure("Xvfb did not start: " + open(log.name).read())
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def obs_environment(home, work, display, plugin_env):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=os.path.join(work, "run"), DISPLAY=display,
               QT_QPA_PLATFORM="xcb", **plugin_env)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def start_obs(work, env, wrapper=()):
    return spawn(list(wrapper) + ["obs", "--multi", "--disable-updater",
                                  "--disable-missing-files-check"],
                 open(os.path.join(work, "obs.out"), "w"), env=env)


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessage), ("pad", ctypes.c_long * 24)]


def _x11():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_XEvent)]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def close_main_window(display):
    """Asks OBS's main window to close as a window manager does when the
    user clicks its close button (WM_DELETE_WINDOW): OBS then quits through
    its own path, from its event loop. False when no such window is found.

    SIGINT is no such path: OBS 29's handler closes the window from inside
    the signal handler, which crashes or deadlocks OBS now and then."""
    x = _x11()
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise Failure("cannot open X display " + display)
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(d, x.XDefaultRootWindow(d), ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(children), ctypes.byref(count)):
            return False
        windows = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        main = None
        for window in windows:
            name = ctypes.c_char_p()
            if x.XFetchName(d, window, ctypes.byref(name)) and name.value is not None:
                title = name.value.decode(errors="replace")
                x.XFree(name)
                # "OBS 29.0.2 - Profile: glowcam - Scenes: glowcam"
                if title.startswith("OBS ") and "Profile:" in title:
                    main = window
        if main is None:
            return False
        event = _XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = main
        event.client.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        x.XSendEvent(d, main, 0, 0, ctypes.byref(event))
        x.XFlush(d)
        return True
    finally:
        x.XCloseDisplay(d)


def quit_obs(studio, display, within=30):
    """Closes OBS's main window and waits for OBS to end; its exit status."""
    if not close_main_window(display):
        raise Failure("OBS's main window is not on the screen")
    try:
        return studio.wait(timeout=within)
    except subprocess.TimeoutExpired:
        raise Failure("OBS did not end within %d s of its main window's close" % within)


def obs_log(config):
    logs = sorted(glob.glob(os.path.join(config, "logs", "*.txt")))
    if not logs:
        return ""
    with open(logs[-1], errors="replace") as f:
        return f.read()


def obs_log_excerpt(config):
    lines = obs_log(config).splitlines()
    if not lines:
        return "(OBS wrote no log)"
    ours = [l for l in lines if "glowcam" in l.lower() or "beautify" in l.lower()]
    return "\n".join(["OBS log, our lines:"] + ours + ["OBS log, last lines:"] + lines[-25:])


def check_no_leaks(config):
    """libobs counts the allocations still held when it has shut down."""
    if "Number of memory leaks: 0" not in obs_log(config):
        raise Failure("libobs reports memory still held at exit")


# --------------------------------------------------------------- obs-websocket

class ObsWebSocket:
    def __init__(self, port, password):
        self.ws = websocket.create_connection("ws://127.0.0.1:%d" % port, timeout=10)
        hello = self.receive(0)
        auth = hello.get("authentication")
        identify = {"rpcVersion": 1, "eventSubscriptions": 0}
        if auth:
            secret = self.b64sha(password + auth["salt"])
            identify["authentication"] = self.b64sha(secret + auth["challenge"])
        self.ws.send(json.dumps({"op": 1, "d": identify}))
        self.receive(2)
        self.next_id = 0

    @staticmethod
    def b64sha(text):
        return base64.b64encode(hashlib.sha256(text.encode()).digest()).decode()

    def receive(self, op):
        while True:
            message = json.loads(self.ws.recv())
            if message["op"] == op:
                return message["d"]

    def call(self, request, data=None, allow_failure=False):
        self.next_id += 1
        rid = str(self.next_id)
        self.ws.send(json.dumps({"op": 6, "d": {"requestType": request, "requestId": rid,
                                                "requestData": data or {}}}))
        while True:
            reply = self.receive(7)
            if reply["requestId"] == rid:
                break
        status = reply["requestStatus"]
        if not status["result"] and not allow_failure:
            raise Failure("%s failed: %s %s" % (request, status.get("code"),
                                                 status.get("comment", "")))
        return reply.get("responseData", {}) if status["result"] else None

    def close(self):
        self.ws.close()


def connect(port, password, obs):
    def attempt():
        if obs.poll() is not None:
            raise Failure("OBS ended before its websocket answered (status %s)" % obs.returncode)
        try:
            return ObsWebSocket(port, password)
        except (OSError, websocket.WebSocketException):
            return None
    return wait_for("obs-websocket to answer", attempt)


# ----------------------------------------------------------------- pictures

def parse_bmp(data):
    """(width, height, rows of RGB bytes top to bottom) of a BMP."""
    if data[:2] != b"BM":
        raise Failure("screenshot is not a BMP")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits not in (24, 32):
        raise Failure("BMP with %d bits per pixel" % bits)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = y if height < 0 else abs(height) - 1 - y
        row = data[offset + line * stride: offset + line * stride + width * step]
        rgb = bytearray(width * 3)
        rgb[0::3] = row[2::step]
        rgb[1::3] = row[1::step]
        rgb[2::3] = row[0::step]
        rows.append(bytes(rgb))
    return width, abs(height), rows


def screenshot(obs, source, before_first_frame=False):
    """The source as OBS renders it, filters included. Until the source has
    had its first frame it has no size and OBS renders none: None then."""
    data = obs.call("GetSourceScreenshot", {"sourceName": source, "imageFormat": "bmp"},
                    allow_failure=before_first_frame)
    if data is None:
        return None
    encoded = data["imageData"].split(",", 1)[1]
    return parse_bmp(base64.b64decode(encoded))


def mean_difference(a, b, box):
    x0, y0, x1, y1 = box
    total = 0
    for y in range(y0, y1):
        ra, rb = a[2][y][x0 * 3:x1 * 3], b[2][y][x0 * 3:x1 * 3]
        total += sum(abs(p - q) for p, q in zip(ra, rb))
    return total / (3.0 * (x1 - x0) * (y1 - y0))


def mean_level(picture):
    return sum(sum(row) for row in picture[2]) / (3.0 * picture[0] * picture[1])


def save_source(obs, source, path):
    obs.call("SaveSourceScreenshot",
             {"sourceName": source, "imageFormat": "png", "imageFilePath": path})
