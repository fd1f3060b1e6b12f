#!/usr/bin/env python3
"""What OBS Studio's own statistics show with and without Face Beautify.

Runs Debian's OBS Studio under a private Xvfb as the app test does
(tests/app/obs_studio_test.py: its own configuration folder, obs-websocket,
the build's plugin folders in its per-user plugin folder), with the canvas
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
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "app"))
import obs_studio_test as app  # noqa: E402


def make_clip(photo, clip, width, height, seconds):
    """The photo scaled to the frame's height, centred, losslessly coded."""
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-loop", "1", "-i", photo,
                    "-t", str(seconds), "-r", "30",
                    "-vf", "scale=-2:%d,pad=%d:%d:(ow-iw)/2:0" % (height, width, height),
                    "-pix_fmt", "yuv420p", "-c:v", "ffv1", clip], check=True)


def show_clip(obs, clip, width, height):
    obs.call("CreateScene", {"sceneName": app.SCENE})
    obs.call("SetCurrentProgramScene", {"sceneName": app.SCENE})
    obs.call("CreateInput", {
        "sceneName": app.SCENE, "inputName": app.SOURCE, "inputKind": "ffmpeg_source",
        "inputSettings": {"local_file": clip, "is_local_file": True, "looping": True,
                          "hw_decode": False, "close_when_inactive": False,
                          "restart_on_activate": False}})

    def showing():
        shot = app.screenshot(obs, before_first_frame=True)
        return shot if shot and app.mean_level(shot) > app.NOT_BLACK else None
    shot = app.wait_for("the clip to show", showing)
    if shot[:2] != (width, height):
        raise app.Failure("the source is %dx%d, not %dx%d" % (shot[:2] + (width, height)))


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
    app.CANVAS = (width, height)
    app.RUN_SECONDS = 120 + 2 * args.rounds * (args.seconds + 5)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))

    private = app.enter_private_network()
    port = app.PORT if private else app.free_port()
    password = "glowcam-bench"
    work = tempfile.mkdtemp(prefix="glowcam-obs-stats-")
    home = os.path.join(work, "home")
    xvfb = studio = None
    try:
        config = app.prepare_config(home, port, password)
        for folder in args.plugin:
            shutil.copytree(folder, os.path.join(config, "plugins", os.path.basename(folder)))
        clip = os.path.join(work, "clip.mkv")
        make_clip(args.photo, clip, width, height, 4)
        xvfb, display = app.start_xvfb(work)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_RUNTIME_DIR=os.path.join(work, "run"), DISPLAY=display,
                   QT_QPA_PLATFORM="xcb")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        studio = app.spawn(["obs", "--multi", "--disable-updater",
                            "--disable-missing-files-check"],
                           open(os.path.join(work, "obs.out"), "w"), env=env)
        obs = app.connect(port, password, studio)
        show_clip(obs, clip, width, height)
        app.add_filter(obs)
        # The engine starts with the filter: let it settle before measuring.
        time.sleep(3)
        results = {False: [], True: []}
        for _ in range(args.rounds):
            for enabled in (False, True):
                app.set_filter_enabled(obs, enabled)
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
        log = app.obs_log(config)
        ours = [line for line in log.splitlines() if "glowcam" in line.lower()]
        print("\n".join(ours[-5:]))
        return 0
    finally:
        app.stop(studio, 5)
        app.stop(xvfb, 2)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
