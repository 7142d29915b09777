#!/usr/bin/env python3
"""Finds which source files of a target clash when they share a unity batch.

Usage: scripts/unity-clashes.py BUILD_DIR [TARGET ...]

For each target built in unity batches (cmake/UnityBuild.cmake), every .cpp
file of the target -- batched or compiled alone -- is parsed as one
translation unit (clang's -fsyntax-only, with the flags of the target's first
batch). Each error whose diagnostic names two or more of the target's files
(a redefinition and its previous definition, an ambiguous name and its
candidates) makes those files a clashing pair; a file with errors that name no
other file (a macro that reaches its neighbours, say) must compile alone.
Then the batches the build would make from those pairs are parsed one by one,
and whatever still fails is named the same way, until every batch parses.

Two files that define a file-local function of the same name (in an anonymous
namespace, or static) are a clashing pair too, whether or not their batch
fails: with different parameters both compile, and a call in one file may bind
to the other file's overload without any error.

Prints the lines of cmake/UnityClashes.txt ("a.cpp b.cpp", paths from the
source folder) and, after a "# alone" line, the files that must stay alone.
"""
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

build = os.path.abspath(sys.argv[1])
wanted = set(sys.argv[2:])
source_root = None
with open(os.path.join(build, "CMakeCache.txt")) as cache:
    for line in cache:
        if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
            source_root = line.split("=", 1)[1].strip()
batch_size = 16
with open(os.path.join(build, "CMakeCache.txt")) as cache:
    for line in cache:
        if line.startswith("PELLOX_UNITY_BATCH_SIZE:"):
            batch_size = int(line.split("=", 1)[1])

commands = json.load(open(os.path.join(build, "compile_commands.json")))
excluded = set()
with open(os.path.join(source_root, "cmake", "UnityExcluded.txt")) as f:
    for line in f:
        line = line.strip()
        if line and not line.startswith("#"):
            excluded.add(line)

unity_root = os.path.join(build, "unity")
include_re = re.compile(r'^#include "([^"]+)"$')


def rel(path):
    return os.path.relpath(os.path.realpath(path), source_root)


targets = {}
for target in sorted(os.listdir(unity_root)):
    if wanted and target not in wanted:
        continue
    folder = os.path.join(unity_root, target)
    batches = sorted((f for f in os.listdir(folder) if f.endswith(".cpp")),
                     key=lambda f: int(re.search(r"_(\d+)\.cpp$", f).group(1)))
    if not batches:
        continue
    prelude, members = [], []
    for i, batch in enumerate(batches):
        for line in open(os.path.join(folder, batch)):
            m = include_re.match(line.strip())
            if m and not m.group(1).startswith("<"):
                members.append(rel(os.path.join(folder, m.group(1))))
            elif i == 0 and not members:
                prelude.append(line)
    first = os.path.join(folder, batches[0])
    entry = next(c for c in commands if os.path.realpath(c["file"]) == os.path.realpath(first))
    marker = "/%s.dir/" % target
    alone = [rel(c["file"]) for c in commands
             if marker in c.get("output", c["command"]) and rel(c["file"]) in excluded]
    targets[target] = dict(prelude="".join(prelude), members=members, alone=alone, entry=entry)

local_fn_re = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+)*(?:[\w:<>,]+[\s*&]+)+(\w+)\s*\(")


def local_names(path):
    """Names of the functions PATH defines at file scope in an anonymous namespace, or static."""
    names, anonymous = set(), 0
    for line in open(os.path.join(source_root, path), errors="replace"):
        if re.match(r"^namespace\s*\{", line):
            anonymous += 1
            continue
        if anonymous and re.match(r"^\}\s*//\s*namespace\s*$", line):
            anonymous -= 1
            continue
        m = local_fn_re.match(line)
        if m and (anonymous or line.startswith("static ")) and m.group(1) not in ("if", "for", "while", "switch", "return"):
            names.add(m.group(1))
    return names


def same_names(target):
    """Pairs of the target's files that define a file-local function of one name."""
    t = targets[target]
    by_name = {}
    for f in t["members"] + t["alone"]:
        for name in local_names(f):
            by_name.setdefault(name, set()).add(f)
    return {(a, b) for files in by_name.values() for a in files for b in files if a != b}


diag_re = re.compile(r"^(/[^:]+):(\d+):\d+: (error|note|warning): (.*)$")


def parse(target, files, tag):
    """Parses FILES as one unit; returns the groups of files each error names."""
    t = targets[target]
    unit_dir = os.path.join(build, "unity-clashes", target)
    os.makedirs(unit_dir, exist_ok=True)
    unit = os.path.join(unit_dir, tag + ".cpp")
    with open(unit, "w") as out:
        out.write(t["prelude"])
        for f in files:
            out.write('#include "%s"\n' % os.path.relpath(os.path.join(source_root, f), unit_dir))
    args = shlex.split(t["entry"]["command"]) if "command" in t["entry"] else list(t["entry"]["arguments"])
    cleaned, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD") or a == t["entry"]["file"] or os.path.realpath(a) == os.path.realpath(t["entry"]["file"]):
            continue
        cleaned.append(a)
    run = subprocess.run(cleaned + ["-fsyntax-only", "-ferror-limit=0", "-fno-caret-diagnostics",
                                    "-fno-diagnostics-show-note-include-stack", unit],
                         cwd=t["entry"]["directory"], capture_output=True, text=True)
    members = set(files)
    groups, current = [], None
    for line in run.stderr.splitlines():
        m = diag_re.match(line)
        if not m:
            continue
        path, kind = rel(m.group(1)), m.group(3)
        if kind == "error":
            current = set()
            groups.append(current)
        if current is not None and path in members:
            current.add(path)
    if run.returncode != 0 and not groups:
        groups.append(set(files))
    return groups


def batches_of(members, clashes):
    """The batches cmake/UnityBuild.cmake makes: first fit, in order."""
    pending, out = list(members), []
    while pending:
        batch, rest = [], []
        for f in pending:
            if len(batch) < batch_size and not any((f, b) in clashes for b in batch):
                batch.append(f)
            else:
                rest.append(f)
        out.append(batch)
        pending = rest
    return out


def settle(target):
    t = targets[target]
    # The order CMake lists a target's sources in: its folders' globs, sorted.
    everything = sorted(t["members"] + t["alone"])
    clashes, alone = same_names(target), set()

    def learn(groups, files):
        found = False
        for g in groups:
            if len(g) >= 2:
                for a in g:
                    for b in g:
                        if a != b:
                            clashes.add((a, b))
                found = True
        named = set().union(*groups) if groups else set()
        for g in groups:
            if len(g) == 1:
                (f,) = g
                if not any((f, o) in clashes for o in files if o != f):
                    alone.add(f)
                    found = True
        if not found and groups:
            # Errors that name none of the files: keep the newcomers alone.
            for f in files:
                if f in t["alone"]:
                    alone.add(f)
        return found

    learn(parse(target, everything, "all"), everything)
    for round_ in range(6):
        candidates = [f for f in everything if f not in alone]
        failed = False
        for i, batch in enumerate(batches_of(candidates, clashes)):
            if len(batch) < 2 or not any(f in t["alone"] for f in batch):
                continue
            groups = parse(target, batch, "r%d_%d" % (round_, i))
            if groups:
                failed = True
                if not learn(groups, batch):
                    for f in batch:
                        if f in t["alone"]:
                            alone.add(f)
        if not failed:
            break
    return target, clashes, alone


with ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "4"))) as pool:
    results = list(pool.map(settle, [t for t in targets if targets[t]["alone"]]))
results += [(t, same_names(t), set()) for t in targets if not targets[t]["alone"]]

pairs, alone = set(), set()
for target, clashes, target_alone in results:
    for a, b in clashes:
        if a < b:
            pairs.add((a, b))
    alone |= target_alone
for a, b in sorted(pairs):
    print(a, b)
print("# alone")
for f in sorted(alone):
    print(f)
