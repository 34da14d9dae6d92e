#!/usr/bin/env python3
"""The verb run's property-list writer against size, beside libplist's and Python's plistlib.

    plist_series.py BUILD [OLD_BUILD]

BUILD (and OLD_BUILD, another build of the programs, say main's, with this benchmark's
plist_writer_bench) hold bench/plist_writer_bench and the CorrimontMenulet bundle. For file
manager's preferences files of 1, 2, 4, 8, 16 and 32 MiB (bench/plist_writer_bench --write):

- the writer in a warm process: our writer (each build) and libplist's plist_to_bin on the
  tree read from the file, and plistlib's dumps on what plistlib read from it; medians;
- the whole program as a user runs it: `addplaces` on the file (each build; files above
  16 MiB the verb run leaves alone), against plistlib reading and writing the file as a
  process of its own; runs alternate round by round, wall and CPU time and peak resident
  memory from /usr/bin/time; medians.

ROUNDS (default 5) sets the rounds, BENCH_DIR (default /tmp/corrimont-bench) the folder.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SIZES = [1, 2, 4, 8, 10, 16, 32]
VERB_LIMIT = 16 << 20  # the verb run leaves larger preferences alone


def writer_times(bench, path, rounds, out):
    fields = subprocess.run([bench, "--time", path, str(rounds), out], check=True,
                            capture_output=True, text=True).stdout.split()
    return float(fields[1]), float(fields[4])  # ours, libplist's (wall ms)


def plistlib_times(path, rounds):
    script = """
import plistlib, statistics, sys, time
raw = open(sys.argv[1], 'rb').read()
value = plistlib.loads(raw)
times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False)
    times.append(time.perf_counter() - start)
print(statistics.median(times) * 1000)
"""
    out = subprocess.run([sys.executable, "-c", script, path, str(rounds)], check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def timed(command, env):
    """Wall s, CPU s, peak RSS MiB of one run."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report.name, *command],
                       env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wall, user, system, rss = report.read().split()
    return float(wall), float(user) + float(system), int(rss) / 1024


def main():
    build = sys.argv[1]
    old = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    rounds = int(os.environ.get("ROUNDS", "5"))
    work = os.path.join(os.environ.get("BENCH_DIR", "/tmp/corrimont-bench"), "plist")
    os.makedirs(work, exist_ok=True)
    builds = [("new", build)] + ([("old", old)] if old else [])
    bench = {name: os.path.join(b, "bench/plist_writer_bench") for name, b in builds}
    menulet = {name: os.path.join(b, "CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet")
               for name, b in builds}

    files = {}
    for mib in SIZES:
        path = os.path.join(work, f"finder-{mib}m.plist")
        subprocess.run([bench["new"], "--write", path, str(mib)], check=True)
        files[mib] = path

    print(f"== plist writer: median of {rounds} writes in a warm process (wall ms)")
    print("| file | " + " | ".join(f"ours ({n})" for n, _ in builds) +
          " | libplist's plist_to_bin | plistlib dumps | ours (new) / plistlib |")
    for mib, path in files.items():
        ours = {}
        outputs = {}
        for name, _ in builds:
            outputs[name] = os.path.join(work, f"written-{name}.plist")
            ours[name], theirs = writer_times(bench[name], path, rounds, outputs[name])
        same = all(open(o, "rb").read() == open(path, "rb").read() for o in outputs.values())
        py = plistlib_times(path, rounds)
        size = os.path.getsize(path) / (1 << 20)
        print(f"| {size:.1f} MiB | " + " | ".join(f"{ours[n]:.1f}" for n, _ in builds) +
              f" | {theirs:.1f} | {py:.1f} | {ours['new'] / py:.2f} |" +
              ("" if same else " OUTPUT DIFFERS"))

    print(f"== addplaces as a process against plistlib read+write: medians of {rounds} rounds")
    print("| file | run | wall | CPU | peak RSS | RSS / file |")
    home = os.path.join(work, "home")
    stubs = os.path.join(work, "bin")
    os.makedirs(stubs, exist_ok=True)
    with open(os.path.join(stubs, "killall"), "w") as stub:
        stub.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(stubs, "killall"), 0o755)
    env = dict(os.environ, HOME=home, PATH=stubs + ":" + os.environ["PATH"])
    prefs = os.path.join(home, "Library/Preferences/com.apple.finder.plist")
    rewrite = ("import plistlib, sys; p = sys.argv[1]; v = plistlib.loads(open(p, 'rb').read()); "
               "open(p, 'wb').write(plistlib.dumps(v, fmt=plistlib.FMT_BINARY, sort_keys=False))")
    runs = {name: [menulet[name], "addplaces", os.path.join(home, "Skelvane")]
            for name, _ in builds}
    runs["plistlib"] = [sys.executable, "-c", rewrite, prefs]
    for mib, path in files.items():
        if os.path.getsize(path) > VERB_LIMIT:
            continue
        results = {name: [] for name in runs}
        order = list(runs)
        for r in range(rounds):
            for name in (order if r % 2 == 0 else order[::-1]):
                shutil.rmtree(home, ignore_errors=True)
                os.makedirs(os.path.dirname(prefs))
                shutil.copyfile(path, prefs)
                results[name].append(timed(runs[name], env))
                if name != "plistlib" and open(prefs, "rb").read() == open(path, "rb").read():
                    print(f"{name}: addplaces left the file unchanged")
        size = os.path.getsize(path) / (1 << 20)
        for name, got in results.items():
            wall = statistics.median(g[0] for g in got)
            cpu = statistics.median(g[1] for g in got)
            rss = max(g[2] for g in got)
            label = "plistlib read+write" if name == "plistlib" else f"addplaces ({name})"
            print(f"| {size:.1f} MiB | {label} | {wall:.2f} s | {cpu:.2f} s | {rss:.1f} MiB "
                  f"| {rss / size:.1f} |")


if __name__ == "__main__":
    main()
