#!/usr/bin/env python3
"""zkhost beside the simplest peers that do the same job, run by hand:

  python3 bench/peers/peers.py [--build build/default] [--drawings 200]
      [--objects 10000] [--large 1000000] [--jobs N] [--repeat 3]

- the rename of scale 1:10 to "1:10 Detail" over DRAWINGS drawings of
  OBJECTS objects: `zkhost run --save` with --jobs 1 and --jobs N against the
  same job in Python's json module (load, rename, write a temporary file,
  fsync it, rename it over the drawing), in one process and in N;
- `zkhost show` against Python and jq reading a drawing of LARGE objects and
  printing its scales with how many objects use each.

Each figure is the best of REPEAT runs (wall time); the drawings are made with
make_large_drawing and copied back from a pristine set before every run, in
$ZK_PEERS_DIR (default /dev/shm). A peer whose tool is missing is skipped
with a note.
"""
import argparse
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "rename-1-10.jsonl")

# What the Python and jq peers print for `show`: each scale in list order
# with the number of entities, attributes and blocks' entities that carry it.
JQ_SHOW = r'''
  ([.entities[], (.entities[].attributes // [] | .[]), (.blocks[].entities[])]
   | map(.scales // []) | add // []) as $used
  | ($used | group_by(.) | map({key: .[0], value: length}) | from_entries) as $count
  | .scales[] | "\(.name)\t\(.paperUnits) : \(.drawingUnits)\t\($count[.handle] // 0)"
'''


def rename_one(path):
    with open(path, "rb") as f:
        drawing = json.load(f)
    for scale in drawing["scales"]:
        if scale["name"] == "1:10":
            scale["name"] = "1:10 Detail"
    folder = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".peer-")
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(drawing, f, ensure_ascii=False, indent=1)
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)
    return path


def show_python(path):
    with open(path, "rb") as f:
        drawing = json.load(f)
    count = {}
    entities = list(drawing.get("entities", []))
    for entity in drawing.get("entities", []):
        entities.extend(entity.get("attributes", []))
    for block in drawing.get("blocks", []):
        entities.extend(block.get("entities", []))
    for entity in entities:
        for handle in entity.get("scales", []):
            count[handle] = count.get(handle, 0) + 1
    lines = [f'{s["name"]}\t{s["paperUnits"]} : {s["drawingUnits"]}\t{count.get(s["handle"], 0)}'
             for s in drawing["scales"]]
    sys.stdout.write("\n".join(lines) + "\n")


def best(repeat, prepare, run):
    times = []
    for _ in range(repeat):
        prepare()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def quiet(args):
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"peers: {os.path.basename(args[0])} {args[1]} failed ({done.returncode}): {done.stderr.strip()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--drawings", type=int, default=200)
    parser.add_argument("--objects", type=int, default=10000)
    parser.add_argument("--large", type=int, default=1000000)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--repeat", type=int, default=3)
    a = parser.parse_args()
    zkhost = os.path.join(a.build, "bin", "zkhost")
    make = os.path.join(a.build, "tests", "make_large_drawing")
    for tool in (zkhost, make):
        if not os.access(tool, os.X_OK):
            sys.exit(f"peers: {tool} is missing: build first (cmake --build --preset default)")

    base = os.environ.get("ZK_PEERS_DIR") or ("/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    work = tempfile.mkdtemp(prefix="zk-peers-", dir=base)
    try:
        pristine = os.path.join(work, "pristine.zkd")
        quiet([make, str(a.objects), pristine])
        folder = os.path.join(work, "drawings")
        os.mkdir(folder)
        paths = [os.path.join(folder, f"d{i:04d}.zkd") for i in range(a.drawings)]

        def fresh():
            for p in paths:
                shutil.copyfile(pristine, p)

        def zk(jobs):
            return lambda: quiet([zkhost, "run", *paths, "--save", "--jobs", str(jobs), "--script", SCRIPT])

        def py(jobs):
            if jobs == 1:
                return lambda: [rename_one(p) for p in paths]

            def pool():
                with multiprocessing.Pool(jobs) as workers:
                    workers.map(rename_one, paths)
            return pool

        print(f"rename over {a.drawings} drawings of {a.objects} objects (best of {a.repeat}, seconds)")
        for jobs in sorted({1, a.jobs}):
            z = best(a.repeat, fresh, zk(jobs))
            p = best(a.repeat, fresh, py(jobs))
            print(f"  jobs {jobs:3d}: zkhost run {z:8.3f}  python json {p:8.3f}  python/zkhost {p / z:6.2f}")

        large = os.path.join(work, "large.zkd")
        quiet([make, str(a.large), large])
        nothing = lambda: None
        print(f"show on a drawing of {a.large} objects (best of {a.repeat}, seconds)")
        z = best(a.repeat, nothing, lambda: quiet([zkhost, "show", large]))
        print(f"  zkhost show {z:8.3f}")
        p = best(a.repeat, nothing, lambda: quiet([sys.executable, __file__, "--show", large]))
        print(f"  python json {p:8.3f}  python/zkhost {p / z:6.2f}")
        jq = shutil.which("jq")
        if jq:
            j = best(a.repeat, nothing, lambda: quiet([jq, "-r", JQ_SHOW, large]))
            print(f"  jq          {j:8.3f}  jq/zkhost     {j / z:6.2f}")
        else:
            print("  jq: skipped, not installed")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--show":
        show_python(sys.argv[2])
    else:
        main()
