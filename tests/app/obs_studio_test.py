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
import os
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile

import websocket  # Debian's python3-websocket

from obs_app import (Failure, check_no_leaks, connect, copy_plugins, install_plugins, make_clip,
                     mean_difference, mean_level, obs_environment, obs_log, obs_log_excerpt,
                     prepare_config, quit_obs, require_programs, seconds_left, set_run_seconds,
                     start_obs, start_xvfb, stop, wait_for, websocket_port)
import obs_app

# The whole run must end by itself within two minutes, teardown included.
RUN_SECONDS = 100
CANVAS = (960, 540)
SCREEN = (1280, 800)
SCENE = "glowcam"
SOURCE = "face clip"
FILTER = "Face Beautify"
FILTER_KIND = obs_app.FILTER_KIND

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


def screenshot(obs, before_first_frame=False):
    return obs_app.screenshot(obs, SOURCE, before_first_frame)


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


def make_faceless_clip(clip):
    """Two seconds of flat grey at the photo's size: no face to track."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "color=c=gray:s=%dx%d:r=30" % PHOTO_SIZE, "-t", "2", "-pix_fmt", "yuv420p",
                    "-c:v", "ffv1", clip],
                   check=True, timeout=max(1, seconds_left()))


def write_png(rgb, size, path):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo",
                    "-pix_fmt", "rgb24", "-video_size", "%dx%d" % size, "-i", "-", path],
                   input=rgb, check=True, timeout=max(1, seconds_left()))


# --------------------------------------------------------------------- run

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
    obs_app.save_source(obs, SOURCE, path)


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
    # engine's run, with it; its filters dialog closes, and the quit waits
    # until the screen shows the dialog gone.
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
    missing = require_programs("obs", "Xvfb", "ffmpeg")
    if missing:
        print("FAILED: " + missing, file=sys.stderr)
        return 1
    if not os.path.isfile(args.photo):
        print("FAILED: no test photo %s (scripts/fetch-test-data.sh fetches it)" % args.photo,
              file=sys.stderr)
        return 1
    set_run_seconds(RUN_SECONDS)

    port = websocket_port()
    password = secrets.token_urlsafe(24)

    work = tempfile.mkdtemp(prefix="glowcam-obs-")
    out = os.path.join(work, "out")
    os.makedirs(out)
    home = os.path.join(work, "home")
    xvfb = studio = None
    config = None
    ok = False
    try:
        config = prepare_config(home, port, password, CANVAS)
        plugin_env = {}
        if args.plugin:
            copy_plugins(args.plugin, config)
        else:
            plugin_env = install_plugins(args.install_from, args.cmake, args.plugin_dir,
                                         args.data_dir, work)
        clip = os.path.join(work, "clip.mkv")
        make_clip(args.photo, clip)
        xvfb, display = start_xvfb(work, SCREEN)
        studio = start_obs(work, obs_environment(home, work, display, plugin_env))
        obs = connect(port, password, studio)
        try:
            check_app(obs, display, clip, out)
        finally:
            obs.close()
        # OBS unloads the modules on its way out: asked to close its main
        # window, as a user closes it, it must end on its own.
        status = quit_obs(studio, display, within=15)
        if status != 0:
            raise Failure("OBS ended with status %d" % status)
        check_no_leaks(config)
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
    print("%.1f s" % obs_app.elapsed())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
