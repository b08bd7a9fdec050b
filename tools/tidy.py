#!/usr/bin/env python3
"""Runs clang-tidy over the C++ sources whose check result is not yet known, in parallel.

usage: tools/tidy.py [--build DIR] [--jobs N] [--all] [--budget SECONDS] [FILE ...]

A source's result is known when a stamp for its key sits in the cache folder
(${XDG_CACHE_HOME:-~/.cache}/quillbox-tidy). The key covers everything the result depends on:
clang-tidy's version, .clang-tidy, the source's compile command, and the contents of the source
and of every header of ours it includes (from the build's own dependency records). Paths are
taken relative to the checkout, so a fresh clone elsewhere (as on CI) finds the stamps of an
earlier clone: the first run checks everything, later ones only what changed since any run that
passed. System headers count by path, size and modification time, so a package upgrade makes
every source that uses it stale again. A source the build has no dependency record for is always
checked. Only sources that pass get a stamp, so a failure is reported again on every run.

Sources are checked newest first: by the last commit that touched the source or a header of ours
it includes. With --budget, no check starts once that many seconds have passed; the rest are
named as left unchecked. A cold cache on a small machine (a whole pass is about an hour of one
core) then still checks what changed lately, which is all a passing tree can have broken, and a
machine that keeps its cache works through the rest over later runs.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-16")
# Stamps nobody has hit for this long belong to sources long since changed.
STAMP_MAX_AGE = 60 * 24 * 3600


def cache_dir() -> Path:
    base = os.environ.get("XDG_CACHE_HOME") or str(Path.home() / ".cache")
    return Path(base) / "quillbox-tidy"


def relative(path: str, build: Path) -> str:
    """The path as the key sees it: relative to the checkout, or marked as the build's own."""
    p = Path(path) if os.path.isabs(path) else (build / path)
    p = Path(os.path.normpath(p))
    for base, mark in ((build, "<build>"), (ROOT, ".")):
        try:
            return f"{mark}/{p.relative_to(base)}"
        except ValueError:
            pass
    return str(p)


def ninja_deps(build: Path) -> dict[str, list[str]]:
    """Each object file's recorded inputs, from ninja's dependency log."""
    out = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], capture_output=True, text=True,
                         check=True).stdout
    deps: dict[str, list[str]] = {}
    current: list[str] | None = None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            obj, _, state = line.partition(": ")
            # A stale record lists the inputs of an older version of the source: not to be trusted.
            current = [] if "(VALID)" in state else None
            if current is not None:
                deps[os.path.normpath(build / obj)] = current
        elif current is not None:
            current.append(line.strip())
    return deps


class Hasher:
    def __init__(self, build: Path):
        self.build = build
        self.memo: dict[str, str] = {}

    def file(self, path: str) -> str:
        if path not in self.memo:
            p = Path(path) if os.path.isabs(path) else self.build / path
            p = Path(os.path.normpath(p))
            inside = p.is_relative_to(ROOT)
            if inside:
                self.memo[path] = hashlib.sha256(p.read_bytes()).hexdigest()
            else:
                st = p.stat()
                self.memo[path] = f"{st.st_size}:{st.st_mtime_ns}"
        return self.memo[path]


def tidy_version() -> str:
    return subprocess.run([TIDY, "--version"], capture_output=True, text=True, check=True).stdout


# See qb_batch_library_sources in cmake/Dependencies.cmake.
BATCH_ONLY_FLAG = " -Wno-subobject-linkage"


def split_batches(entries: list[dict], build: Path) -> tuple[list[dict], dict[str, set[str]]]:
    """The compile commands with each batch of sources (a generated file that includes several,
    see qb_source_batches) replaced by one command per source, and each source's siblings in its
    batch, whose contents say nothing about its own result. A source checked on its own needs none
    of the flags a batch takes for GCC, which clang does not know."""
    split: list[dict] = []
    siblings: dict[str, set[str]] = {}
    for entry in entries:
        batch = Path(entry["file"])
        if not (batch.is_relative_to(build) and batch.parent.name.endswith("_batches")):
            split.append(entry)
            continue
        members = [os.path.normpath(ROOT / "native" / line.split('"')[1])
                   for line in batch.read_text().splitlines() if line.startswith("#include \"")]
        for member in members:
            command = entry["command"].replace(str(batch), member).replace(BATCH_ONLY_FLAG, "")
            split.append({**entry, "file": member, "command": command})
            siblings[member] = {os.path.normpath(m) for m in members if m != member}
    return split, siblings


def commit_times() -> dict[str, int]:
    """Each tracked path's last commit time, from one walk of the history (newest first)."""
    run = subprocess.run(["git", "-C", str(ROOT), "log", "--format=%x00%ct", "--name-only", "HEAD"],
                         capture_output=True, text=True)
    times: dict[str, int] = {}
    if run.returncode != 0:
        return times
    for block in run.stdout.split("\0")[1:]:
        lines = block.split("\n")
        when = int(lines[0])
        for name in lines[1:]:
            if name:
                times.setdefault(f"./{name}", when)
    return times


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--all", action="store_true", help="check every source, stamped or not")
    parser.add_argument("--budget", type=float, default=None,
                        help="start no check after this many seconds; name the sources left")
    parser.add_argument("files", nargs="*", help="only these sources (default: every source)")
    args = parser.parse_args()

    build = Path(args.build).resolve()
    entries, siblings = split_batches(json.loads((build / "compile_commands.json").read_text()), build)
    # clang-tidy reads the commands of the sources one by one from a database of its own.
    database = build / "tidy"
    database.mkdir(exist_ok=True)
    (database / "compile_commands.json").write_text(json.dumps(entries, indent=1))
    wanted = {os.path.normpath(os.path.abspath(f)) for f in args.files}
    deps = ninja_deps(build)
    hasher = Hasher(build)
    common = hashlib.sha256()
    common.update(tidy_version().encode())
    common.update((ROOT / ".clang-tidy").read_bytes())

    stamps = cache_dir()
    stamps.mkdir(parents=True, exist_ok=True)
    stale: list[tuple[str, Path]] = []
    newest: dict[str, int] = {}
    committed = commit_times()
    # Uncommitted work is the newest of all.
    now = int(time.time())
    total = 0
    for entry in entries:
        source = os.path.normpath(entry["file"])
        # Generated sources (the page's assets as data) are nothing a person writes.
        if Path(source).is_relative_to(build) or not Path(source).is_relative_to(ROOT):
            continue
        if wanted and source not in wanted:
            continue
        total += 1
        argv = shlex.split(entry["command"])
        obj = os.path.normpath(build / argv[argv.index("-o") + 1])
        key = common.copy()
        key.update(entry["command"].replace(str(build), "<build>").replace(str(ROOT), ".").encode())
        key.update(f"\0{relative(source, build)}:{hasher.file(source)}".encode())
        inputs = deps.get(obj)
        newest[source] = committed.get(relative(source, build), now)
        if inputs is None:
            stale.append((source, Path()))
            continue
        for dep in inputs:
            if os.path.normpath(dep if os.path.isabs(dep) else build / dep) in siblings.get(source, ()):
                continue
            key.update(f"\0{relative(dep, build)}:{hasher.file(dep)}".encode())
            if relative(dep, build).startswith("./"):
                newest[source] = max(newest[source], committed.get(relative(dep, build), 0))
        stamp = stamps / key.hexdigest()
        if stamp.exists() and not args.all:
            os.utime(stamp)
        else:
            stale.append((source, stamp))

    print(f"tidy: {len(stale)} of {total} sources to check", flush=True)
    stale.sort(key=lambda item: newest[item[0]], reverse=True)
    deadline = None if args.budget is None else time.monotonic() + args.budget

    def check(item: tuple[str, Path]) -> tuple[str, Path, int | None, str]:
        source, stamp = item
        if deadline is not None and time.monotonic() > deadline:
            return source, stamp, None, ""
        run = subprocess.run([TIDY, "-p", str(database), "--quiet", "--warnings-as-errors=*", source],
                             capture_output=True, text=True)
        return source, stamp, run.returncode, run.stdout + run.stderr

    failed = 0
    unchecked: list[str] = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for source, stamp, rc, output in pool.map(check, stale):
            if rc is None:
                unchecked.append(relative(source, build))
            elif rc == 0:
                if stamp != Path():
                    stamp.touch()
            else:
                failed += 1
                # clang-tidy's own summary lines say nothing a reader needs.
                lines = [l for l in output.splitlines()
                         if not l.endswith("warnings generated.") and not l.startswith("Suppressed ")]
                print(f"tidy: {relative(source, build)}", *lines, sep="\n", flush=True)

    cutoff = time.time() - STAMP_MAX_AGE
    for old in stamps.iterdir():
        if old.stat().st_mtime < cutoff:
            old.unlink(missing_ok=True)

    if unchecked:
        shown = unchecked[:20] + ([f"... and {len(unchecked) - 20} more"] if len(unchecked) > 20 else [])
        print(f"tidy: {len(unchecked)} older sources left unchecked for the time budget:",
              *shown, sep="\n  ", flush=True)
    if failed:
        print(f"tidy: {failed} sources have findings", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
