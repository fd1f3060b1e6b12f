#!/usr/bin/env python3
"""OBS Studio itself with the glowcam plugins.

Starts Debian's OBS Studio under a private Xvfb with a configuration folder
of its own (first-run wizard off, obs-websocket on with a password written
into that folder), the plugin folders copied into its per-user plugin
folder (or the build installed below a prefix that OBS_PLUGINS_PATH and
OBS_PLUGINS_DATA_PATH name), and drives it over obs-websocket v5: a scene with a media source
playing a clip made from a face photo, then the Face Beautify filter with
the natural preset. A source screenshot with the filter differs from one
without it in the face region and matches it outside; with the filter
disabled the picture is the one without it again. A picture of OBS's
window with the filter's properties open is written to the output folder.

Everything runs in a network namespace of its own when the system allows
one (unshare), so the websocket is reachable only on that loopback.
OBS and Xvfb die with this program, whatever way it ends.

usage: obs_studio_test.py --plugin DIR [--plugin DIR...] --photo PNG --out DIR
       obs_studio_test.py --install-from BUILD --cmake CMAKE --plugin-dir LIBDIR
                          --data-dir DATADIR --photo PNG --out DIR
"""

import argparse
import base64
import ctypes
import fcntl
import glob
import hashlib
import json
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

import websocket  # Debian's python3-websocket

# The whole run must end by itself within two minutes, teardown included.
RUN_SECONDS = 100
PORT = 4455
CANVAS = (960, 540)
SCREEN = (1280, 800)
SCENE = "glowcam"
SOURCE = "face clip"
FILTER = "Face Beautify"
FILTER_KIND = "glowcam_face_beautify"

# Regions of the 512x512 astronaut photo (x0, y0, x1, y1): her face, and
# three parts of the background (the flag at the left, the wall and
# shuttle at the top right, the helmet at the bottom right).
PHOTO_SIZE = (512, 512)
WHOLE = (0, 0) + PHOTO_SIZE
FACE = (180, 60, 290, 190)
BACKGROUND = [(0, 0, 110, 512), (330, 0, 512, 260), (300, 350, 512, 512)]
# Mean absolute differences per channel (0..255) and levels.
FACE_CHANGED = 1.0
UNCHANGED = 0.1
NOT_BLACK = 20
# Shares of the screen's rows: the filters dialog covers most of them; on
# a settled screen only the status bar's frame rate may still change.
SCREEN_CHANGED = 0.3
SCREEN_STEADY = 0.05
# The rows of the filter's status line on the screen with the filters
# dialog open (OBS's own layout of the dialog at this screen size).
STATUS_ROWS = (345, 395)

started = time.monotonic()


class Failure(Exception):
    pass


def seconds_left():
    return RUN_SECONDS - (time.monotonic() - started)


def wait_for(what, probe, interval=0.2):
    """Calls probe until it returns something true, within the run's time."""
    while True:
        result = probe()
        if result:
            return result
        if seconds_left() <= 0:
            raise Failure("gave up waiting for " + what)
        time.sleep(interval)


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


# ------------------------------------------------------------- OBS's folder

def write_ini(path, sections):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        for name, values in sections.items():
            f.write("[%s]\n" % name)
            for key, value in values.items():
                f.write("%s=%s\n" % (key, value))
            f.write("\n")


def prepare_config(home, port, password):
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
        "Video": {"BaseCX": CANVAS[0], "BaseCY": CANVAS[1], "OutputCX": CANVAS[0],
                  "OutputCY": CANVAS[1], "FPSType": 0, "FPSCommon": 30},
    })
    return config


def install_plugins(args, config, work):
    """The plugins where OBS will find them; the environment OBS needs for
    that."""
    if args.plugin:
        # The per-user plugin folder, as the README tells users to fill it.
        for folder in args.plugin:
            shutil.copytree(folder, os.path.join(config, "plugins", os.path.basename(folder)))
        return {}
    # Installed below a prefix, which OBS is told about as users of a
    # prefix other than its own tell it.
    prefix = os.path.join(work, "prefix")
    subprocess.run([args.cmake, "--install", args.install_from, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, timeout=max(1, seconds_left()))
    return {"OBS_PLUGINS_PATH": os.path.join(prefix, args.plugin_dir),
            "OBS_PLUGINS_DATA_PATH": os.path.join(prefix, args.data_dir)}


def make_clip(photo, clip):
    """Two seconds of the still photo, losslessly coded, so every frame
    decodes to the same picture."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-loop", "1", "-i", photo,
                    "-t", "2", "-r", "30", "-pix_fmt", "yuv420p", "-c:v", "ffv1", clip],
                   check=True, timeout=max(1, seconds_left()))


def make_faceless_clip(clip):
    """Two seconds of flat grey at the photo's size: no face to track."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "color=c=gray:s=%dx%d:r=30" % PHOTO_SIZE, "-t", "2", "-pix_fmt", "yuv420p",
                    "-c:v", "ffv1", clip],
                   check=True, timeout=max(1, seconds_left()))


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


def screenshot(obs, before_first_frame=False):
    """The source as OBS renders it, filters included. Until the source has
    had its first frame it has no size and OBS renders none: None then."""
    data = obs.call("GetSourceScreenshot", {"sourceName": SOURCE, "imageFormat": "bmp"},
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


def background_difference(a, b):
    return max(mean_difference(a, b, box) for box in BACKGROUND)


def grab_screen(display):
    """The whole X screen as RGB bytes."""
    return subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                           "-draw_mouse", "0", "-video_size", "%dx%d" % SCREEN, "-i", display,
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True,
                          timeout=max(1, seconds_left())).stdout


def changed_rows(a, b):
    """The share of screen rows that differ between two grabs."""
    row = SCREEN[0] * 3
    return sum(1 for y in range(SCREEN[1])
               if a[y * row:(y + 1) * row] != b[y * row:(y + 1) * row]) / float(SCREEN[1])


def rows_differ(a, b, rows):
    """Whether two grabs differ in any of the screen rows [first, last)."""
    row = SCREEN[0] * 3
    return any(a[y * row:(y + 1) * row] != b[y * row:(y + 1) * row] for y in range(*rows))


def write_png(rgb, size, path):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo",
                    "-pix_fmt", "rgb24", "-video_size", "%dx%d" % size, "-i", "-", path],
                   input=rgb, check=True, timeout=max(1, seconds_left()))


# --------------------------------------------------------------------- run

def start_xvfb(work):
    read_end, write_end = os.pipe()
    log = open(os.path.join(work, "xvfb.log"), "w")
    xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                  "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"], log,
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


def show_clip(obs, clip):
    """A scene with the media source looping the clip, fitted to the canvas;
    returns the source's picture once it shows the photo."""
    obs.call("CreateScene", {"sceneName": SCENE})
    obs.call("SetCurrentProgramScene", {"sceneName": SCENE})
    item = obs.call("CreateInput", {
        "sceneName": SCENE, "inputName": SOURCE, "inputKind": "ffmpeg_source",
        "inputSettings": {"local_file": clip, "is_local_file": True, "looping": True,
                          "hw_decode": False, "close_when_inactive": False,
                          "restart_on_activate": False}})
    obs.call("SetSceneItemTransform", {
        "sceneName": SCENE, "sceneItemId": item["sceneItemId"],
        "sceneItemTransform": {"boundsType": "OBS_BOUNDS_SCALE_INNER", "boundsAlignment": 0,
                               "boundsWidth": CANVAS[0], "boundsHeight": CANVAS[1],
                               "positionX": 0, "positionY": 0}})

    def showing():
        shot = screenshot(obs, before_first_frame=True)
        return shot if shot and mean_level(shot) > NOT_BLACK else None
    before = wait_for("the clip to show", showing)
    if before[:2] != PHOTO_SIZE:
        raise Failure("source screenshot is %dx%d, not the photo's %dx%d"
                      % (before[:2] + PHOTO_SIZE))
    if mean_difference(before, screenshot(obs), WHOLE) > UNCHANGED:
        raise Failure("the clip's frames differ from each other without any filter")
    return before


def add_filter(obs):
    """The Face Beautify filter on the source, with the natural preset only:
    the filter moves the sliders to the preset's values."""
    obs.call("CreateSourceFilter", {"sourceName": SOURCE, "filterName": FILTER,
                                    "filterKind": FILTER_KIND,
                                    "filterSettings": {"preset": "natural"}})
    settings = obs.call("GetSourceFilter",
                        {"sourceName": SOURCE, "filterName": FILTER})["filterSettings"]
    moved = {k: v for k, v in settings.items() if k.startswith("BEAUTIFY_") and v != 0}
    print("filter settings: preset %s, %s" % (settings.get("preset"), moved))
    if settings.get("preset") != "natural" or not moved:
        raise Failure("the natural preset did not reach the filter's sliders: %s" % settings)


def set_filter_enabled(obs, enabled):
    obs.call("SetSourceFilterEnabled", {"sourceName": SOURCE, "filterName": FILTER,
                                        "filterEnabled": enabled})


def face_changed(obs, before):
    """The source's picture when its face differs from `before`, else None."""
    shot = screenshot(obs)
    return shot if mean_difference(before, shot, FACE) > FACE_CHANGED else None


def save_source(obs, path):
    obs.call("SaveSourceScreenshot",
             {"sourceName": SOURCE, "imageFormat": "png", "imageFilePath": path})


def screen_settles_away_from(display, what, screen):
    """The screen once it has changed from `screen` in most of its rows and
    then held still (OBS's frame rate in the status bar may still change)."""
    shots = [screen]

    def settled():
        shots.append(grab_screen(display))
        return (changed_rows(screen, shots[-1]) > SCREEN_CHANGED and
                changed_rows(shots[-2], shots[-1]) < SCREEN_STEADY)
    wait_for(what, settled, interval=0.3)
    return shots[-1]


def capture_filters_dialog(obs, display, path):
    """OBS's window with the filters dialog over it; returns the screen."""
    plain = grab_screen(display)
    obs.call("OpenInputFiltersDialog", {"inputName": SOURCE})
    shown = screen_settles_away_from(display, "the filters dialog to show", plain)
    write_png(shown, SCREEN, path)
    return shown


def check_app(obs, display, clip, out):
    version = obs.call("GetVersion")
    print("OBS %s, obs-websocket %s" % (version["obsVersion"], version["obsWebSocketVersion"]))
    before = show_clip(obs, clip)

    # The engine starts with the first filter; until it is ready frames
    # pass through, so wait until the face changes.
    add_filter(obs)
    after = wait_for("the face to be beautified", lambda: face_changed(obs, before), 0.5)
    face, background = mean_difference(before, after, FACE), background_difference(before, after)
    print("with the filter: face changed by %.2f, background by %.3f" % (face, background))
    if background > UNCHANGED:
        raise Failure("the background changed by %.3f with the filter" % background)
    save_source(obs, os.path.join(out, "source-natural.png"))

    # Disabled, the filter leaves the picture as it was without it.
    set_filter_enabled(obs, False)
    wait_for("the picture without the filter",
             lambda: mean_difference(before, screenshot(obs), WHOLE) <= UNCHANGED)
    save_source(obs, os.path.join(out, "source-plain.png"))
    set_filter_enabled(obs, True)
    wait_for("the face to be beautified again", lambda: face_changed(obs, before), 0.5)

    window = os.path.join(out, "obs-face-beautify.png")
    dialog = capture_filters_dialog(obs, display, window)
    print("wrote", window)

    # With the dialog left open, its status line follows the engine: the
    # source turns to a picture without a face, and with nobody touching
    # the dialog its line comes to tell so.
    faceless = os.path.join(os.path.dirname(clip), "faceless.mkv")
    make_faceless_clip(faceless)
    obs.call("SetInputSettings", {"inputName": SOURCE, "inputSettings": {"local_file": faceless}})

    def status_followed():
        screen = grab_screen(display)
        return screen if rows_differ(dialog, screen, STATUS_ROWS) else None
    dialog = wait_for("the open dialog's status line to follow the engine", status_followed, 0.3)
    followed = os.path.join(out, "obs-face-beautify-faceless.png")
    write_png(dialog, SCREEN, followed)
    print("wrote", followed)

    # The source goes before OBS does, taking its last filter, and so the
    # engine's run, with it; its filters dialog closes. OBS 29 itself
    # crashes now and then in Qt's widget events when told to quit while a
    # media source with a filter is still in a scene, or its dialog just
    # closing (seen with a built-in filter and without this plugin's filter
    # alike), so the quit waits until the screen shows the dialog gone.
    obs.call("RemoveInput", {"inputName": SOURCE})
    screen_settles_away_from(display, "the filters dialog to close", dialog)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", action="append", help="a plugin folder to copy")
    parser.add_argument("--install-from", help="a build to install with cmake --install")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--plugin-dir", help="where the install puts the module libraries")
    parser.add_argument("--data-dir", help="where the install puts the modules' data")
    parser.add_argument("--photo", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if bool(args.plugin) == bool(args.install_from):
        parser.error("give plugin folders or a build to install, one of the two")
    # A timeout's SIGTERM still runs the teardown below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
    for program in ("obs", "Xvfb", "ffmpeg"):
        if not shutil.which(program):
            print("FAILED: %s is not installed (scripts/install-deps.sh installs it)" % program,
                  file=sys.stderr)
            return 1
    if not os.path.isfile(args.photo):
        print("FAILED: no test photo %s (scripts/fetch-test-data.sh fetches it)" % args.photo,
              file=sys.stderr)
        return 1

    private = enter_private_network()
    port = PORT if private else free_port()
    if not private:
        print("note: no private network namespace here; the websocket listens on port %d" % port)
    password = secrets.token_urlsafe(24)

    work = tempfile.mkdtemp(prefix="glowcam-obs-")
    out = os.path.join(work, "out")
    os.makedirs(out)
    home = os.path.join(work, "home")
    xvfb = studio = None
    config = None
    ok = False
    try:
        config = prepare_config(home, port, password)
        plugin_env = install_plugins(args, config, work)
        clip = os.path.join(work, "clip.mkv")
        make_clip(args.photo, clip)
        xvfb, display = start_xvfb(work)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), DISPLAY=display,
                   QT_QPA_PLATFORM="xcb", **plugin_env)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        studio = spawn(["obs", "--multi", "--disable-updater", "--disable-missing-files-check"],
                       open(os.path.join(work, "obs.out"), "w"), env=env)
        obs = connect(port, password, studio)
        try:
            check_app(obs, display, clip, out)
        finally:
            obs.close()
        # OBS unloads the modules on its way out: it must end on its own.
        os.killpg(studio.pid, signal.SIGINT)
        try:
            status = studio.wait(timeout=max(1, min(15, seconds_left())))
        except subprocess.TimeoutExpired:
            raise Failure("OBS did not end within 15 s of SIGINT")
        if status != 0:
            raise Failure("OBS ended with status %d" % status)
        # libobs counts the allocations still held when it has shut down.
        if "Number of memory leaks: 0" not in obs_log(config):
            raise Failure("libobs reports memory still held at exit")
        ok = True
    except (Failure, OSError, subprocess.SubprocessError, websocket.WebSocketException) as failure:
        print("FAILED: %s" % failure, file=sys.stderr)
    finally:
        stop(studio, 2)
        stop(xvfb, 2)
        if config and not ok:
            print(obs_log_excerpt(config), file=sys.stderr)
        if config:
            with open(os.path.join(out, "obs.log"), "w") as f:
                f.write(obs_log(config))
        os.makedirs(args.out, exist_ok=True)
        for name in os.listdir(out):
            shutil.copy(os.path.join(out, name), args.out)
        shutil.rmtree(work, ignore_errors=True)
    print("%.1f s" % (time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
