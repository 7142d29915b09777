#!/usr/bin/env bash
# The application's start against a bare Qt Widgets window of the same size,
# whole process against whole process, on one display in one run: start to
# first paint of the main window (CLOCK_MONOTONIC before the program starts to
# the time its FirstPaintProbe prints) and resident memory once start-up has
# settled, with the process tree checked for web engine processes at that
# moment; then the time from asking for the first web view to its loaded page.
# Builds nothing: build the release with the benchmarks first,
#   cmake --preset release -DPELLOX_BUILD_BENCH=ON
#   cmake --build --preset release --target pellox pellox-bench-bare-window pellox-bench-first-web-view
# and run it inside the test environment (Xvfb, temporary HOME):
#   scripts/test-env.sh bench/app-start.sh [build/release] [runs] [other-build]
# With other-build (a folder holding another build's pellox and pellox-reaper,
# say one of the commit before a change) that pellox starts too, interleaved
# with the others, so that both are measured on the same machine in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-7}
other=${3:-}
echo "reproduce: scripts/test-env.sh bench/app-start.sh $build $runs $other"
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run inside scripts/test-env.sh" >&2
    exit 2
fi
# Chromium refuses its sandbox to root, as `make run` knows too.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec /usr/bin/python3 - "$build" "$runs" "$other" <<'PY'
import os, signal, statistics, subprocess, sys, time

build, runs, other = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bare = os.path.join(build, 'bench', 'pellox-bench-bare-window')
programs = {
    'bare window': [bare],
    # One line of text: setting up the fonts is most of what any real window adds.
    'bare + label': [bare, '--label'],
    'pellox': [os.path.join(build, 'pellox')],
}
if other:
    programs['pellox (other)'] = [os.path.join(other, 'pellox')]
settle_ms = 1500

def descendants(root):
    parent = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat', 'rb') as f:
                text = f.read()
        except OSError:
            continue
        close = text.rindex(b')')
        parent[int(entry)] = (int(text[close + 2:].split()[1]), text[text.index(b'(') + 1:close].decode())
    found = []
    for pid, (ppid, comm) in parent.items():
        while ppid > 1:
            if ppid == root:
                found.append(comm)
                break
            ppid = parent.get(ppid, (0, ''))[0]
    return found

def start_once(program):
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT=str(settle_ms))
    started = time.monotonic_ns()
    child = subprocess.Popen(program, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    paint = rss = None
    marks = {}
    try:
        for line in child.stdout:
            words = line.split()
            if words[:1] == ['mark'] and len(words) == 4:
                # ms from the fork, and the main thread's CPU time by then
                marks[words[1]] = ((int(words[2]) - started) / 1e6, int(words[3]) / 1e6)
            elif words[:1] == ['first-paint']:
                paint = (int(words[1]) - started) / 1e6
            elif words[:2] == ['settled', 'rss-kb']:
                rss = int(words[2]) / 1024
                web = [c for c in descendants(child.pid) if c.startswith('QtWebEngineProc')]
                break
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=30)
    if paint is None or rss is None:
        sys.exit(f'{program} reported no first paint')
    return paint, rss, web, marks

results = {name: [] for name in programs}
names = list(programs)
for run in range(runs):
    # Interleaved, so that all see the same machine, and in turns: the program
    # started right after another pays a little more for its loading.
    for name in names[run % len(names):] + names[:run % len(names)]:
        results[name].append(start_once(programs[name]))

print(f'{"program":<16} {"first paint ms (median of " + str(runs) + ")":>32} {"RSS MB (median)":>16} {"web engine processes":>22}')
medians = {}
for name, rows in results.items():
    paint = statistics.median(r[0] for r in rows)
    rss = statistics.median(r[1] for r in rows)
    web = sum(len(r[2]) for r in rows)
    medians[name] = (paint, rss)
    print(f'{name:<16} {paint:>32.1f} {rss:>16.1f} {web:>22d}')
for app in [name for name in medians if name.startswith('pellox')]:
    ap, ar = medians[app]
    for name in ('bare window', 'bare + label'):
        bp, br = medians[name]
        print(f'{app} / {name}: first paint {ap / bp:.2f}x, memory {ar / br:.2f}x')
print('goal: pellox at most 1.5x the bare window in both, with no web engine process')

phases = ('main', 'application', 'started')
print('phases, ms from the fork to: main(), the QApplication built, the start done (window shown), '
      'the first paint; medians, the main thread\'s CPU time in brackets')
for name, rows in results.items():
    cells = []
    for phase in phases:
        seen = [r[3][phase] for r in rows if phase in r[3]]
        if len(seen) != len(rows):
            cells.append('-')
            continue
        cells.append(f'{statistics.median(s[0] for s in seen):.1f} ({statistics.median(s[1] for s in seen):.1f})')
    cells.append(f'{medians[name][0]:.1f}')
    print(f'{name:<16} ' + ' '.join(f'{c:>14}' for c in cells))

web_view = os.path.join(build, 'bench', 'pellox-bench-first-web-view')
times = []
for _ in range(3):
    out = subprocess.run([web_view], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=120).stdout
    words = out.split()
    if words[:1] != ['first-web-view-ms'] or words[2] != 'ok':
        sys.exit(f'first web view failed: {out!r}')
    times.append(int(words[1]))
print(f'first web view: asked to loaded page {statistics.median(times)} ms (median of 3: {times})')
PY
