#!/usr/bin/env python3
"""A soak of the Face Beautify filter in OBS Studio itself.

Debian's OBS Studio under a private Xvfb (see obs_app) plays two face
clips of different sizes in two media sources, each with its own Face
Beautify filter. For the given time a seeded random script, over
obs-websocket, switches scenes, removes and adds the sources, their
filters and a third, passing source, removes every filter and adds them
back, at once or after a pause (so that the engine stops and starts
again), enables and disables filters and scene items, switches presets,
moves sliders and changes a source's clip to one of another resolution and
format while it plays. Every few seconds it checks that OBS is up and the
media sources play on; a second connection reads OBS's stats ten times a
second for stalls of its graphics thread. At the end the lag must not have
grown over the soak.

At the end each source's face must be beautified with its own settings:
against the source with its filter disabled, the face region changed and
the background far from it did not; with both filters running, each
source's picture is the one it has with its own filter alone, and not the
one it has with the other source's settings. Then OBS is quit through its
main window, as a user quits it, and must end by itself with status 0 and
libobs's count of memory still held at exit 0.

usage: obs_soak.py --plugin DIR --plugin DIR --photo PNG --out DIR
                   [--seconds N] [--seed N] [--idle | --only KIND...] [--wrap COMMAND]
"""

import argparse
import json
import os
import random
import secrets
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import websocket  # Debian's python3-websocket

import obs_app
from obs_app import (Failure, check_no_leaks, connect, copy_plugins, make_clip, mean_difference,
                     mean_level, obs_environment, obs_log, obs_log_excerpt, prepare_config,
                     quit_obs, require_programs, screenshot, set_run_seconds, start_obs,
                     start_xvfb, stop, wait_for, websocket_port)

FPS = 30
CANVAS = (960, 540)
SCREEN = (1280, 800)
FILTER = "Face Beautify"
# Set up, warm-up, final checks and quit, beyond the soak's own time.
OVERHEAD_SECONDS = 70
SAMPLE_SECONDS = 3.0
# A media source whose position has not moved for this long has stalled.
MEDIA_STALL_SECONDS = 8.0

# The astronaut photo (512x512): her face and three parts of the background
# far from it (the flag at the left, the wall and shuttle at the top right,
# the helmet at the bottom right), as (x0, y0, x1, y1).
PHOTO_EDGE = 512
FACE = (180, 60, 290, 190)
BACKGROUND = [(0, 0, 110, 512), (330, 0, 512, 260), (300, 350, 512, 512)]

# The clips: the photo scaled to `edge` and placed at `at` in a frame of
# `size`, in the formats webcams deliver to OBS's filters (MJPEG ones as
# full-range 4:2:2, YUYV ones as packed YUY2) and the media source's
# common 4:2:0.
CLIPS = {
    "512 I420": {"size": (512, 512), "edge": 512, "at": (0, 0), "file": "a512.mkv",
                 "pix_fmt": "yuv420p", "codec": "ffv1", "extra": ()},
    "848x480 I422 full": {"size": (848, 480), "edge": 480, "at": (184, 0), "file": "a848.mkv",
                          "pix_fmt": "yuv422p", "codec": "ffv1", "full": True,
                          "extra": ("-color_range", "pc")},
    "384 YUY2": {"size": (384, 384), "edge": 384, "at": (0, 0), "file": "b384.nut",
                 "pix_fmt": "yuyv422", "codec": "rawvideo", "extra": ()},
    "640x480 YUY2": {"size": (640, 480), "edge": 480, "at": (80, 0), "file": "b640.nut",
                     "pix_fmt": "yuyv422", "codec": "rawvideo", "extra": ()},
}
CLIP_SECONDS = 4

# The two sources, each with the clips it switches between and the
# settings its filter ends with: the natural preset on one; on the other
# the strong preset with its whole-picture effects moved back to nothing
# (so that the background stays as it was) and two sliders moved, which
# makes it custom.
SOURCES = {
    "face A": {"clips": ("512 I420", "848x480 I422 full"), "bounds": (0, 0, 480, 540),
               "final": [{"preset": "natural"}], "final preset": "natural"},
    "face B": {"clips": ("384 YUY2", "640x480 YUY2"), "bounds": (480, 0, 480, 540),
               "final": [{"preset": "strong"},
                         {"BEAUTIFY_CONTRAST_STRENGTH": 0.0, "BEAUTIFY_SATURATION_STRENGTH": 0.0,
                          "BEAUTIFY_SMOOTH_STRENGTH": 1.0, "BEAUTIFY_ENLARGE_EYE_RATIO": 0.6}],
               "final preset": "custom"},
}
EXTRA = "face extra"
SCENES = {"soak both": ("face A", "face B"), "soak A": ("face A",), "soak B": ("face B",)}
PRESETS = ("off", "natural", "strong")
SLIDERS = ("BEAUTIFY_SMOOTH_STRENGTH", "BEAUTIFY_WHITEN_STRENGTH", "BEAUTIFY_REDDEN_STRENGTH",
           "BEAUTIFY_ENLARGE_EYE_RATIO", "BEAUTIFY_SHRINK_FACE_RATIO",
           "BEAUTIFY_3D_NARROW_NOSE_RATIO", "BEAUTIFY_SMOOTH_MODE")

# Mean absolute differences per channel (0..255) and levels.
FACE_CHANGED = 1.0
UNCHANGED = 0.15
NOT_BLACK = 20
# With both filters running, a source's face is within this share of its
# change from the plain picture of what its own filter alone makes of it;
# the other source's settings make it differ visibly, and by more than
# twice as much.
OWN_SHARE = 0.25
CROSS_FACTOR = 2.0

# How far OBS's graphics thread may lag behind its clock. The filter hands
# each frame to the engine on that thread and waits for it, and OBS renders
# with Mesa's software rasteriser here, so on a busy machine, and with the
# slower smoothing on both sources, ticks come late, with or without the
# filter's work; that is the benchmarks' business. What must not happen is
# a stall: a wait on the engine's start, stop or driver check lasts
# seconds, and shows as a jump in the lagged count between two stats, read
# ten times a second, of more than the frames due in the time between them
# and a second's more. Over the whole soak at least half the frames come on
# time, and the lag does not grow: the last fifth of a long soak lags at
# most twice the share of the first fifth and some points more, for the
# machine's changing load and the script's changing settings.
STALL_SECONDS = 1.0
LAG_SHARE = 0.5
GROWTH_FACTOR = 2.0
GROWTH_POINTS = 0.05
GROWTH_MIN_SECONDS = 300
# By the end of a long soak's first fifth OBS has met every clip, format
# and setting, and its memory has settled; from there to the end it may
# grow by what the allocators keep (a fifth, and some MiB for a small OBS).
MEMORY_SHARE = 0.2
MEMORY_MIB = 64


def scaled(box, clip):
    c = CLIPS[clip]
    k = c["edge"] / float(PHOTO_EDGE)
    x, y = c["at"]
    return (x + int(box[0] * k), y + int(box[1] * k), x + int(box[2] * k), y + int(box[3] * k))


# --------------------------------------------------------------- the session

class Session:
    """OBS's state as the script made it, and the figures of the soak."""

    def __init__(self, obs, studio, clips, rng):
        self.obs, self.studio, self.clips, self.rng = obs, studio, clips, rng
        self.sources = {}
        for name, spec in SOURCES.items():
            self.sources[name] = {"clip": spec["clips"][0], "filter": True, "enabled": True,
                                  "settings": {"preset": "natural"}, "since": time.monotonic(),
                                  "cursor": None, "moved": time.monotonic()}
        self.extra = False
        self.scene = "soak both"
        self.counts = {}
        self.samples = []
        self.lag_after = {}
        self.round = "none"

    def count(self, action):
        self.counts[action] = self.counts.get(action, 0) + 1

    # ---- building blocks

    def input_settings(self, clip):
        return {"local_file": self.clips[clip], "is_local_file": True, "looping": True,
                "hw_decode": False, "close_when_inactive": False, "restart_on_activate": False}

    def fit(self, scene, item, bounds):
        x, y, w, h = bounds
        self.obs.call("SetSceneItemTransform", {
            "sceneName": scene, "sceneItemId": item,
            "sceneItemTransform": {"boundsType": "OBS_BOUNDS_SCALE_INNER", "boundsAlignment": 0,
                                   "boundsWidth": w, "boundsHeight": h,
                                   "positionX": x, "positionY": y}})

    def create_input(self, scene, name, clip):
        """A media source; a name just freed by a removal may still be taken
        until OBS has let the old source go."""
        data = {"sceneName": scene, "inputName": name, "inputKind": "ffmpeg_source",
                "inputSettings": self.input_settings(clip)}

        def created():
            if self.obs.call("GetInputSettings", {"inputName": name}, allow_failure=True):
                return None
            return self.obs.call("CreateInput", data)
        return wait_for("the name %s to be free" % name, created, 0.05, within=10)["sceneItemId"]

    def add_filter(self, name, settings, enabled=True):
        self.obs.call("CreateSourceFilter", {"sourceName": name, "filterName": FILTER,
                                             "filterKind": obs_app.FILTER_KIND,
                                             "filterSettings": settings})
        if not enabled:
            self.set_enabled(name, False)

    def set_enabled(self, name, enabled):
        self.obs.call("SetSourceFilterEnabled", {"sourceName": name, "filterName": FILTER,
                                                 "filterEnabled": enabled})

    def filter_settings(self, name):
        return self.obs.call("GetSourceFilter",
                             {"sourceName": name, "filterName": FILTER})["filterSettings"]

    def set_settings(self, name, settings, overlay=True):
        self.obs.call("SetSourceFilterSettings", {"sourceName": name, "filterName": FILTER,
                                                  "filterSettings": settings,
                                                  "overlay": overlay})

    def add_source(self, name):
        s = self.sources[name]
        bounds = SOURCES[name]["bounds"]
        self.fit("soak both", self.create_input("soak both", name, s["clip"]), bounds)
        solo = "soak " + name[-1]
        item = self.obs.call("CreateSceneItem", {"sceneName": solo, "sourceName": name})
        self.fit(solo, item["sceneItemId"], (0, 0) + CANVAS)
        if s["filter"]:
            self.add_filter(name, s["settings"], s["enabled"])
        s["since"] = s["moved"] = time.monotonic()
        s["cursor"] = None

    def remove_source(self, name):
        """As a user removes a source: its items in scenes not on the screen
        go first (libobs prunes a removed source's items only from scenes it
        renders), then the source itself from the scene being shown."""
        for scene in SCENES:
            if scene == self.scene:
                continue
            item = self.obs.call("GetSceneItemId", {"sceneName": scene, "sourceName": name},
                                 allow_failure=True)
            if item:
                self.obs.call("RemoveSceneItem", {"sceneName": scene,
                                                  "sceneItemId": item["sceneItemId"]})
        # Gone already when no scene being shown had it.
        self.obs.call("RemoveInput", {"inputName": name}, allow_failure=True)

    def remove_filter(self, name):
        s = self.sources[name]
        s["settings"] = self.filter_settings(name)
        self.obs.call("RemoveSourceFilter", {"sourceName": name, "filterName": FILTER})
        s["filter"] = False

    def restore_filter(self, name):
        s = self.sources[name]
        self.add_filter(name, s["settings"], s["enabled"])
        s["filter"] = True

    # ---- the actions, each a round of one kind

    def pick_source(self):
        return self.rng.choice(sorted(self.sources))

    def with_filter(self):
        name = self.pick_source()
        if not self.sources[name]["filter"]:
            self.restore_filter(name)
        return name

    def switch_scene(self):
        self.scene = self.rng.choice([s for s in SCENES if s != self.scene])
        self.obs.call("SetCurrentProgramScene", {"sceneName": self.scene})

    def cycle_source(self):
        name = self.pick_source()
        s = self.sources[name]
        if s["filter"]:
            s["settings"] = self.filter_settings(name)
        self.remove_source(name)
        self.add_source(name)

    def cycle_filter(self):
        name = self.pick_source()
        if self.sources[name]["filter"]:
            self.remove_filter(name)
        self.restore_filter(name)

    def cycle_every_filter(self, pause=0.0):
        """The last filter goes, so the engine stops; the first one back
        starts it again. libobs destroys removed filters on a thread of its
        own, so without a pause the new filters may come before the old ones
        have gone."""
        present = [n for n in sorted(self.sources) if self.sources[n]["filter"]]
        for name in present:
            self.remove_filter(name)
        if self.extra:
            self.remove_source(EXTRA)
            self.extra = False
        time.sleep(pause)
        for name in present:
            self.restore_filter(name)

    def cycle_every_filter_with_pause(self):
        self.cycle_every_filter(self.rng.uniform(0.2, 1.0))

    def toggle_extra(self):
        """A third source with its own filter, in whatever scene is on."""
        if self.extra:
            self.remove_source(EXTRA)
        else:
            clip = self.rng.choice(sorted(CLIPS))
            item = self.create_input(self.scene, EXTRA, clip)
            self.fit(self.scene, item, (CANVAS[0] // 3, CANVAS[1] // 3, CANVAS[0] // 3,
                                        CANVAS[1] // 3))
            self.add_filter(EXTRA, {"preset": self.rng.choice(PRESETS)})
        self.extra = not self.extra

    def toggle_filter(self):
        name = self.with_filter()
        s = self.sources[name]
        s["enabled"] = not s["enabled"]
        self.set_enabled(name, s["enabled"])

    def toggle_item(self):
        name = self.pick_source()
        item = self.obs.call("GetSceneItemId", {"sceneName": "soak both", "sourceName": name})
        for enabled in (False, True):
            self.obs.call("SetSceneItemEnabled", {"sceneName": "soak both",
                                                  "sceneItemId": item["sceneItemId"],
                                                  "sceneItemEnabled": enabled})

    def switch_preset(self):
        self.set_settings(self.with_filter(), {"preset": self.rng.choice(PRESETS)})

    def move_slider(self):
        slider = self.rng.choice(SLIDERS)
        value = float(self.rng.randint(0, 1)) if slider.endswith("MODE") else \
            round(self.rng.uniform(-1 if "_3D_" in slider else 0, 1), 2)
        self.set_settings(self.with_filter(), {slider: value})

    def switch_clip(self):
        name = self.pick_source()
        s = self.sources[name]
        s["clip"] = [c for c in SOURCES[name]["clips"] if c != s["clip"]][0]
        self.obs.call("SetInputSettings", {"inputName": name,
                                           "inputSettings": self.input_settings(s["clip"])})
        s["moved"] = time.monotonic()
        s["cursor"] = None

    ACTIONS = [("scene", switch_scene, 3), ("filter on/off", toggle_filter, 3),
               ("preset", switch_preset, 3), ("slider", move_slider, 3),
               ("item on/off", toggle_item, 2), ("clip", switch_clip, 2),
               ("filter out/in", cycle_filter, 2), ("source out/in", cycle_source, 1),
               ("extra source", toggle_extra, 1), ("every filter out/in", cycle_every_filter, 1),
               ("every filter out, pause, in", cycle_every_filter_with_pause, 1)]

    def act(self, kinds=None):
        """One round of a kind picked at random (among `kinds` when given);
        returns its kind."""
        actions = [a for a in self.ACTIONS if not kinds or a[0] in kinds]
        name, action, _ = self.rng.choices(actions, [a[2] for a in actions])[0]
        action(self)
        self.count(name)
        return name

    # ---- watching OBS

    def stats(self):
        if self.studio.poll() is not None:
            raise Failure("OBS ended during the soak (status %s)" % self.studio.returncode)
        stats = self.obs.call("GetStats")
        stats["at"] = time.monotonic()
        try:
            stats["threads"] = len(os.listdir("/proc/%d/task" % self.studio.pid))
        except OSError:
            stats["threads"] = 0
        return stats

    def wait_frames(self, count=3):
        """Until the graphics thread has ticked a few times."""
        due = self.stats()["renderTotalFrames"] + count
        wait_for("%d frames" % count, lambda: self.stats()["renderTotalFrames"] >= due, 0.02)

    def sample(self):
        """Stats now, and a check that each source's clip plays on."""
        stats = self.stats()
        self.samples.append(stats)
        now = time.monotonic()
        for name, s in self.sources.items():
            status = self.obs.call("GetMediaInputStatus", {"inputName": name})
            if now - s["since"] < MEDIA_STALL_SECONDS:
                continue
            if status["mediaState"] != "OBS_MEDIA_STATE_PLAYING":
                raise Failure("%s is %s, not playing" % (name, status["mediaState"]))
            if status["mediaCursor"] != s["cursor"]:
                s["cursor"], s["moved"] = status["mediaCursor"], now
            elif now - s["moved"] > MEDIA_STALL_SECONDS:
                raise Failure("%s has not moved from %s ms for %.0f s"
                              % (name, s["cursor"], now - s["moved"]))
        return stats


class StallWatch:
    """Reads OBS's stats ten times a second over a connection of its own:
    a jump in the lagged count between two reads, beyond the frames due in
    the time between them, is how long the graphics thread stood still."""

    def __init__(self, port, password, studio, session):
        self.obs = connect(port, password, studio)
        self.session = session
        self.worst = (0.0, "none")
        self.failure = None
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            before = self.obs.call("GetStats")
            before_at = time.monotonic()
            while not self.done.wait(0.1):
                after = self.obs.call("GetStats")
                after_at = time.monotonic()
                lagged = after["renderSkippedFrames"] - before["renderSkippedFrames"]
                stall = lagged / float(FPS) - (after_at - before_at)
                if stall > self.worst[0]:
                    # The round the script is in, or has just done.
                    self.worst = (stall, self.session.round)
                before, before_at = after, after_at
        except (Failure, OSError, websocket.WebSocketException) as failure:
            self.failure = failure

    def stop(self):
        self.done.set()
        self.thread.join()
        self.obs.close()
        if self.failure:
            raise Failure("reading OBS's stats: %s" % self.failure)
        return self.worst


def render_figures(first, last):
    """What the graphics thread did between two stats: its ticks that were
    due, those it rendered and those it lagged behind its clock."""
    due = last["renderTotalFrames"] - first["renderTotalFrames"]
    lagged = last["renderSkippedFrames"] - first["renderSkippedFrames"]
    return {"seconds": last["at"] - first["at"], "due": due, "rendered": due - lagged,
            "lagged": lagged,
            "output": last["outputTotalFrames"] - first["outputTotalFrames"],
            "output skipped": last["outputSkippedFrames"] - first["outputSkippedFrames"]}


def share(figures):
    return figures["lagged"] / float(max(1, figures["due"]))


def check_rendering(session, stall):
    samples = session.samples
    figures = render_figures(samples[0], samples[-1])
    windows = [render_figures(a, b) for a, b in zip(samples, samples[1:])]
    worst = max(w["lagged"] for w in windows)
    stall, stall_kind = stall
    fifth = max(1, len(samples) // 5)
    first, last = render_figures(samples[0], samples[fifth]), \
        render_figures(samples[-1 - fifth], samples[-1])
    memory = [x["memoryUsage"] for x in samples]
    threads = [x["threads"] for x in samples]
    print("rendering: %.0f s, %d frames rendered of %d due, %d lagged (%.1f %%; first fifth "
          "%.1f %%, last fifth %.1f %%; worst %d in %.0f s); output %d frames, %d skipped"
          % (figures["seconds"], figures["rendered"], figures["due"], figures["lagged"],
             100 * share(figures), 100 * share(first), 100 * share(last), worst,
             SAMPLE_SECONDS, figures["output"], figures["output skipped"]))
    print("longest stall of the graphics thread: %.2f s (in or after a round of %s)"
          % (stall, stall_kind))
    print("lagged frames after each kind of round: %s"
          % json.dumps(dict(sorted(session.lag_after.items()))))
    print("memory of OBS (MiB): %.0f at the start, %s at each fifth, %.0f at most; average "
          "frame render time %.2f ms at the end"
          % (memory[0], ", ".join("%.0f" % memory[min(len(memory) - 1, i * fifth)]
                                  for i in range(1, 6)),
             max(memory), samples[-1]["averageFrameRenderTime"]))
    print("threads of OBS: %d at the start, %s at each fifth, %d at most"
          % (threads[0], ", ".join("%d" % threads[min(len(threads) - 1, i * fifth)]
                                   for i in range(1, 6)), max(threads)))
    failures = []
    if stall > STALL_SECONDS:
        failures.append("OBS's rendering stood still for %.1f s in or after a round of %s"
                        % (stall, stall_kind))
    if share(figures) > LAG_SHARE:
        failures.append("OBS's rendering lagged %.1f %% of its frames" % (100 * share(figures)))
    if figures["seconds"] >= GROWTH_MIN_SECONDS and \
            share(last) > GROWTH_FACTOR * share(first) + GROWTH_POINTS:
        failures.append("OBS's rendering lag grew from %.1f %% to %.1f %% of its frames"
                        % (100 * share(first), 100 * share(last)))
    settled, end = memory[fifth], memory[-1]
    if figures["seconds"] >= GROWTH_MIN_SECONDS and \
            end > settled + max(MEMORY_MIB, MEMORY_SHARE * settled):
        failures.append("OBS's memory grew from %.0f MiB at the end of the first fifth to "
                        "%.0f MiB" % (settled, end))
    if figures["output skipped"] > STALL_SECONDS * FPS:
        failures.append("OBS's video output skipped %d frames" % figures["output skipped"])
    if figures["due"] < 0.95 * FPS * figures["seconds"]:
        failures.append("OBS's graphics thread counted %d frames in %.0f s, not %d a second"
                        % (figures["due"], figures["seconds"], FPS))
    if failures:
        raise Failure("; ".join(failures))


# --------------------------------------------------------------- the pictures

def steady_shot(obs, name, what):
    """The source's picture once two shots in a row agree (a source not yet
    showing its first frame has none)."""
    shots = [None]

    def steady():
        shot = screenshot(obs, name, before_first_frame=True)
        if shot is None:
            return None
        same = (shots[-1] is not None and shot[:2] == shots[-1][:2] and
                mean_difference(shots[-1], shot, (0, 0) + shot[:2]) <= UNCHANGED)
        shots.append(shot)
        return shot if same and mean_level(shot) > NOT_BLACK else None
    return wait_for(what, steady, 0.3, within=20)


def face(shot_a, shot_b, clip):
    return mean_difference(shot_a, shot_b, scaled(FACE, clip))


def background(shot_a, shot_b, clip):
    return max(mean_difference(shot_a, shot_b, scaled(box, clip)) for box in BACKGROUND)


def beautified_shot(obs, name, plain, clip, what):
    """The source's picture once its face differs from the plain one and
    holds still."""
    wait_for(what, lambda: face(plain, screenshot(obs, name), clip) > FACE_CHANGED, 0.3,
             within=30)
    return steady_shot(obs, name, what)


def check_own_settings(session, out):
    """Each source beautified at the end with its own settings."""
    obs = session.obs
    if session.extra:
        session.toggle_extra()
    for name in sorted(session.sources):
        # A fresh filter takes its first settings at once; later ones reach
        # it at the next frame (libobs defers the updates of video filters).
        s = session.sources[name]
        if s["filter"]:
            session.remove_filter(name)
        s["enabled"] = True
        first, *more = SOURCES[name]["final"]
        s["settings"] = first
        session.restore_filter(name)
        for settings in more:
            session.set_settings(name, settings)
            session.wait_frames()
        s["settings"] = session.filter_settings(name)
        if s["settings"].get("preset") != SOURCES[name]["final preset"]:
            raise Failure("%s's filter ends with preset %s, not %s: %s"
                          % (name, s["settings"].get("preset"), SOURCES[name]["final preset"],
                             s["settings"]))
    a, b = sorted(session.sources)
    results = {}
    for name, other in ((a, b), (b, a)):
        clip = session.sources[name]["clip"]
        size = CLIPS[clip]["size"]
        session.set_enabled(name, False)
        plain = steady_shot(obs, name, "%s without its filter" % name)
        if plain[:2] != size:
            raise Failure("%s shows %dx%d, not its clip's %dx%d" % ((name,) + plain[:2] + size))
        obs_app.save_source(obs, name, os.path.join(out, "%s plain.png" % name))
        session.set_enabled(name, True)
        own = beautified_shot(obs, name, plain, clip, "%s's face beautified" % name)
        obs_app.save_source(obs, name, os.path.join(out, "%s beautified.png" % name))
        session.set_enabled(other, False)
        alone = beautified_shot(obs, name, plain, clip, "%s's face with its filter alone" % name)
        session.set_enabled(other, True)
        session.set_settings(name, session.sources[other]["settings"], overlay=False)
        session.wait_frames()
        cross = beautified_shot(obs, name, plain, clip,
                                "%s's face with %s's settings" % (name, other))
        session.set_settings(name, session.sources[name]["settings"], overlay=False)
        session.wait_frames()
        results[name] = {"clip": clip, "preset": session.sources[name]["settings"]["preset"],
                         "face": face(plain, own, clip), "background": background(plain, own, clip),
                         "own vs alone": face(own, alone, clip),
                         "cross vs alone": face(cross, alone, clip)}
    failures = []
    for name, r in sorted(results.items()):
        print("%s (%s, preset %s): face changed by %.2f, background by %.3f; against its filter "
              "alone %.2f, with the other's settings %.2f"
              % (name, r["clip"], r["preset"], r["face"], r["background"], r["own vs alone"],
                 r["cross vs alone"]))
        if r["face"] <= FACE_CHANGED:
            failures.append("%s's face is not beautified" % name)
        if r["background"] > UNCHANGED:
            failures.append("%s's background changed" % name)
        if r["own vs alone"] > OWN_SHARE * r["face"]:
            failures.append("%s is not beautified with its own settings" % name)
        if r["cross vs alone"] < max(FACE_CHANGED, CROSS_FACTOR * r["own vs alone"]):
            failures.append("%s's own and the other's settings cannot be told apart" % name)
    if failures:
        raise Failure("; ".join(failures))


# --------------------------------------------------------------------- run

def make_clips(photo, work):
    clips = {}
    for name, c in CLIPS.items():
        path = os.path.join(work, c["file"])
        edge, (x, y), (w, h) = c["edge"], c["at"], c["size"]
        scale = "scale=%d:%d" % (edge, edge) + (":out_range=full" if c.get("full") else "")
        make_clip(photo, path, seconds=CLIP_SECONDS, fps=FPS,
                  video_filter="%s,pad=%d:%d:%d:%d" % (scale, w, h, x, y),
                  pix_fmt=c["pix_fmt"], codec=c["codec"], extra=c["extra"])
        clips[name] = path
    return clips


def set_up(session):
    obs = session.obs
    for scene in SCENES:
        obs.call("CreateScene", {"sceneName": scene})
    obs.call("SetCurrentProgramScene", {"sceneName": session.scene})
    for name in sorted(session.sources):
        session.add_source(name)
    for name in sorted(session.sources):
        clip = session.sources[name]["clip"]
        session.set_enabled(name, False)
        plain = steady_shot(obs, name, "%s to show its clip" % name)
        session.set_enabled(name, True)
        beautified_shot(obs, name, plain, clip, "%s's face beautified at the start" % name)


def soak(session, seconds, idle=False, kinds=None):
    before = session.sample()
    end = time.monotonic() + seconds
    next_sample = time.monotonic() + SAMPLE_SECONDS
    rounds = 0
    while time.monotonic() < end:
        kind = session.act(kinds) if not idle else "none"
        session.round = kind
        rounds += 1
        time.sleep(session.rng.uniform(0.05, 0.4))
        if time.monotonic() >= next_sample:
            after = session.sample()
            next_sample += SAMPLE_SECONDS
        else:
            after = session.stats()
        lagged = after["renderSkippedFrames"] - before["renderSkippedFrames"]
        session.lag_after[kind] = session.lag_after.get(kind, 0) + lagged
        before = after
    session.sample()
    print("%d rounds: %s" % (rounds, json.dumps(dict(sorted(session.counts.items())))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", action="append", required=True,
                        help="a plugin folder to copy")
    parser.add_argument("--photo", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seconds", type=float, default=30, help="the soak's length")
    parser.add_argument("--seed", type=int, default=23)
    parser.add_argument("--idle", action="store_true",
                        help="no rounds: the sources play with their filters for the time")
    parser.add_argument("--only", action="append", metavar="KIND",
                        help="rounds of this kind only (repeatable), e.g. 'clip'")
    parser.add_argument("--wrap", default="",
                        help="a command to run OBS under, in shell words; for backtraces in "
                        "obs.out: \"gdb -q -batch -return-child-result -ex run -ex "
                        "'thread apply all bt' --args\"")
    args = parser.parse_args()
    unknown = set(args.only or ()) - set(a[0] for a in Session.ACTIONS)
    if unknown:
        parser.error("no rounds of kind %s; the kinds: %s"
                     % (", ".join(sorted(unknown)), ", ".join(a[0] for a in Session.ACTIONS)))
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
    set_run_seconds(args.seconds + OVERHEAD_SECONDS)

    port = websocket_port()
    password = secrets.token_urlsafe(24)
    work = tempfile.mkdtemp(prefix="glowcam-soak-")
    out = os.path.join(work, "out")
    os.makedirs(out)
    home = os.path.join(work, "home")
    xvfb = studio = None
    config = None
    ok = False
    try:
        config = prepare_config(home, port, password, CANVAS, FPS)
        copy_plugins(args.plugin, config)
        clips = make_clips(args.photo, work)
        xvfb, display = start_xvfb(work, SCREEN)
        studio = start_obs(work, obs_environment(home, work, display, {}),
                           shlex.split(args.wrap))
        obs = connect(port, password, studio)
        try:
            version = obs.call("GetVersion")
            print("OBS %s, obs-websocket %s; seed %d, %.0f s"
                  % (version["obsVersion"], version["obsWebSocketVersion"], args.seed,
                     args.seconds))
            session = Session(obs, studio, clips, random.Random(args.seed))
            set_up(session)
            watch = StallWatch(port, password, studio, session)
            try:
                soak(session, args.seconds, args.idle, args.only)
            finally:
                stall = watch.stop()
            check_rendering(session, stall)
            check_own_settings(session, out)
        finally:
            obs.close()
        status = quit_obs(studio, display, within=20)
        if status != 0:
            raise Failure("OBS ended with status %d" % status)
        check_no_leaks(config)
        print("OBS quit with status 0; libobs: Number of memory leaks: 0")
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
        shutil.copy(os.path.join(work, "obs.out"), out) if os.path.exists(
            os.path.join(work, "obs.out")) else None
        os.makedirs(args.out, exist_ok=True)
        for name in os.listdir(out):
            shutil.copy(os.path.join(out, name), args.out)
        shutil.rmtree(work, ignore_errors=True)
    print("%.1f s" % obs_app.elapsed())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
