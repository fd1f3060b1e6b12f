#!/usr/bin/env python3
"""What OBS Studio's own statistics show with and without Face Beautify.

Runs Debian's OBS Studio under a private Xvfb as the app tests do (with
their helpers, tests/app/obs_app.py: its own configuration folder,
obs-websocket, the build's plugin folders in its per-user plugin folder), with the canvas
and a media source of the given size: a clip of the face photo scaled to the
frame's height, played in a loop. Then it alternates phases without and with
the filter (natural preset) and reads OBS's GetStats at the start and the end
of each: the mean time OBS's graphics thread took per frame over the phase,
frames it skipped, the frame rate and OBS's CPU use. The filter works on
the graphics thread, so its cost shows in the render time.

A benchmark, not a test: it prints a table and checks nothing.

usage: obs_stats.py --plugin DIR --plugin DIR --photo PNG
                    [--size 1280x720] [--seconds 10] [--rounds 2]
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

# No bytecode of the helpers in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "app"))
import obs_app as app  # noqa: E402

SCENE = "glowcam"
SOURCE = "face clip"
FILTER = "Face Beautify"
NOT_BLACK = 20


def show_clip(obs, clip, width, height):
    obs.call("CreateScene", {"sceneName": SCENE})
    obs.call("SetCurrentProgramScene", {"sceneName": SCENE})
    obs.call("CreateInput", {
        "sceneName": SCENE, "inputName": SOURCE, "inputKind": "ffmpeg_source",
        "inputSettings": {"local_file": clip, "is_local_file": True, "looping": True,
                          "hw_decode": False, "close_when_inactive": False,
                          "restart_on_activate": False}})

    def showing():
        shot = app.screenshot(obs, SOURCE, before_first_frame=True)
        return shot if shot and app.mean_level(shot) > NOT_BLACK else None
    shot = app.wait_for("the clip to show", showing)
    if shot[:2] != (width, height):
        raise app.Failure("the source is %dx%d, not %dx%d" % (shot[:2] + (width, height)))


def add_filter(obs):
    obs.call("CreateSourceFilter", {"sourceName": SOURCE, "filterName": FILTER,
                                    "filterKind": app.FILTER_KIND,
                                    "filterSettings": {"preset": "natural"}})


def set_filter_enabled(obs, enabled):
    obs.call("SetSourceFilterEnabled", {"sourceName": SOURCE, "filterName": FILTER,
                                        "filterEnabled": enabled})


def phase(obs, seconds):
    first = obs.call("GetStats")
    time.sleep(seconds)
    last = obs.call("GetStats")
    frames = last["renderTotalFrames"] - first["renderTotalFrames"]
    return {"render_ms": last["averageFrameRenderTime"],
            "skipped": last["renderSkippedFrames"] - first["renderSkippedFrames"],
            "frames": frames, "fps": last["activeFps"], "cpu": last["cpuUsage"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", action="append", required=True)
    parser.add_argument("--photo", required=True)
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))
    app.set_run_seconds(120 + 2 * args.rounds * (args.seconds + 5))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))

    private = app.enter_private_network()
    port = app.PORT if private else app.free_port()
    password = "glowcam-bench"
    work = tempfile.mkdtemp(prefix="glowcam-obs-stats-")
    home = os.path.join(work, "home")
    xvfb = studio = None
    try:
        config = app.prepare_config(home, port, password, (width, height))
        app.copy_plugins(args.plugin, config)
        clip = os.path.join(work, "clip.mkv")
        app.make_clip(args.photo, clip, seconds=4,
                      video_filter="scale=-2:%d,pad=%d:%d:(ow-iw)/2:0" % (height, width, height))
        xvfb, display = app.start_xvfb(work, (max(1280, width), max(800, height)))
        studio = app.start_obs(work, app.obs_environment(home, work, display, {}))
        obs = app.connect(port, password, studio)
        show_clip(obs, clip, width, height)
        add_filter(obs)
        # The engine starts with the filter: let it settle before measuring.
        time.sleep(3)
        results = {False: [], True: []}
        for _ in range(args.rounds):
            for enabled in (False, True):
                set_filter_enabled(obs, enabled)
                time.sleep(2)
                results[enabled].append(phase(obs, args.seconds))
        obs.close()
        print("OBS Studio, %dx%d canvas and I420 media source at 30 fps, %d rounds of %g s"
              % (width, height, args.rounds, args.seconds))
        print("| filter | render time per frame | frames skipped | fps | OBS CPU |")
        print("|---|---|---|---|---|")
        for enabled in (False, True):
            rows = results[enabled]
            print("| %s | %s ms | %d of %d | %.1f | %s %% |" % (
                "Face Beautify, natural" if enabled else "none",
                " / ".join("%.2f" % r["render_ms"] for r in rows),
                sum(r["skipped"] for r in rows), sum(r["frames"] for r in rows),
                statistics.median(r["fps"] for r in rows),
                " / ".join("%.0f" % r["cpu"] for r in rows)))
        ours = [line for line in app.obs_log(config).splitlines() if "glowcam" in line.lower()]
        print("\n".join(ours[-3:]))
        return 0
    finally:
        app.stop(studio, 5)
        app.stop(xvfb, 2)
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    sys.exit(main())
