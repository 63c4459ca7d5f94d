#!/usr/bin/env python3
"""Start to first painted 24-megapixel JPEG: the program against a minimal Qt viewer.

Both programs are started alternately on the same file under one Xvfb display. Each writes the end of
its first paint that shows the picture to stderr ("first-paint-ns <CLOCK_MONOTONIC>", the program
when PIXTA_REPORT_FIRST_PAINT is set); the time from the start of the process to that line is the
start-up time, and VmHWM of the process at that moment its peak memory. The medians and their
ratios are printed.

    bench/first_paint.py BUILD_DIR [RUNS]
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def make_photo(folder):
    """A 6000 x 4000 photo-like JPEG (gradients and noise), made with ImageMagick and cjpeg."""
    ppm = os.path.join(folder, "photo.ppm")
    jpg = os.path.join(folder, "photo.jpg")
    subprocess.run(["convert", "-size", "6000x4000", "gradient:#4060a0-#e0c080", "-attenuate", "0.4",
                    "+noise", "Gaussian", ppm], check=True)
    with open(jpg, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "92", ppm], stdout=out, check=True)
    os.remove(ppm)
    return jpg


def start_xvfb():
    for display in range(91, 120):
        if os.path.exists("/tmp/.X11-unix/X%d" % display) or os.path.exists("/tmp/.X%d-lock" % display):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % display):
                return proc, ":%d" % display
            time.sleep(0.05)
        proc.kill()
    sys.exit("no free display for Xvfb")


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_once(argv, env, timeout=60.0):
    """Seconds from the start to the end of the first paint, and the peak memory in MiB then."""
    start = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = proc.stderr.readline()
            if not line:
                break
            if line.startswith("first-paint-ns "):
                painted = int(line.split()[1])
                return (painted - start) / 1e9, peak_kib(proc.pid) / 1024.0
        raise RuntimeError("%s: no first paint reported" % argv[0])
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    program = os.path.join(build, "app", "pixtalume")
    viewer = os.path.join(build, "bench", "minimal_viewer")
    work = tempfile.mkdtemp(prefix="pixta-first-paint-")
    xvfb = None
    try:
        photos = os.path.join(work, "photos")
        os.mkdir(photos)
        photo = make_photo(photos)
        xvfb, display = start_xvfb()
        results = {"program": [], "viewer": []}
        for i in range(runs + 1):
            for name, argv in (("program", [program, photo]), ("viewer", [viewer, photo])):
                home = os.path.join(work, "home-%s-%d" % (name, i))
                runtime = os.path.join(home, "run")
                os.makedirs(runtime, mode=0o700)
                env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                           XDG_RUNTIME_DIR=runtime, PIXTA_REPORT_FIRST_PAINT="1")
                env.pop("QT_QPA_PLATFORM", None)
                seconds, mib = run_once(argv, env)
                if i > 0:  # the first pair only warms the disk cache
                    results[name].append((seconds, mib))
        med = {name: (statistics.median(s for s, _ in r), statistics.median(m for _, m in r))
               for name, r in results.items()}
        for name in ("program", "viewer"):
            print("%-8s first paint %7.3f s  peak %7.1f MiB  (median of %d)" % (name, med[name][0], med[name][1], runs))
        print("ratio time   program : viewer = %.2f" % (med["program"][0] / med["viewer"][0]))
        print("ratio memory program : viewer = %.2f" % (med["program"][1] / med["viewer"][1]))
    finally:
        if xvfb:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
