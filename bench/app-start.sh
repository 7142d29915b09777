#!/usr/bin/env bash
# The application's start against a bare Qt Widgets window of the same size,
# whole process against whole process, on one display in one run. For each
# start: the window's map and its first pixels on the X server (the first
# XDamage event of the window, as pellox-bench-x-watch sees it from outside),
# from CLOCK_MONOTONIC before the program starts; the first paint event the
# program's FirstPaintProbe prints (which comes before anything is drawn); and
# resident memory once start-up has settled, with the process tree checked for
# web engine processes at that moment. Pellox starts with no saved session and
# with 500 (a data folder of their own, written by pellox-bench-saved-sessions).
# Then the time from asking for the first web view to its loaded page.
# The anchor is "bare + label": a window that draws one line of text.
# Builds nothing: build the release with the benchmarks first,
#   cmake --preset release -DPELLOX_BUILD_BENCH=ON
#   cmake --build --preset release --target pellox pellox-reaper pellox-webengine pellox-bench-bare-window \
#       pellox-bench-first-web-view pellox-bench-x-watch pellox-bench-saved-sessions
# and run it inside the test environment (Xvfb, temporary HOME):
#   scripts/test-env.sh bench/app-start.sh [build/release] [runs] [other-build]
# With other-build (a folder holding another build's pellox, pellox-reaper and
# pellox-webengine.so, say one of the commit before a change) that pellox
# starts too, interleaved with the others, so that both are measured on the
# same machine in one run.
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
import os, shutil, signal, statistics, subprocess, sys, tempfile, time

build, runs, other = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bare = os.path.join(build, 'bench', 'pellox-bench-bare-window')
watch = os.path.join(build, 'bench', 'pellox-bench-x-watch')
saved_sessions = 500
scratch = tempfile.mkdtemp(prefix='pellox-app-start-')
# The saved sessions' data folder: the settings stay the environment's own.
with_sessions = os.path.join(scratch, 'data')
subprocess.run([os.path.join(build, 'bench', 'pellox-bench-saved-sessions'),
                os.path.join(with_sessions, 'pellox', 'sessions'), str(saved_sessions)], check=True)
sessions_env = {'XDG_DATA_HOME': with_sessions}
programs = {
    'bare window': ([bare], {}),
    # One line of text: setting up the fonts is most of what any real window adds.
    'bare + label': ([bare, '--label'], {}),
    'pellox': ([os.path.join(build, 'pellox')], {}),
    f'pellox {saved_sessions} saved': ([os.path.join(build, 'pellox')], sessions_env),
}
if other:
    programs['other'] = ([os.path.join(other, 'pellox')], {})
    programs[f'other {saved_sessions} saved'] = ([os.path.join(other, 'pellox')], sessions_env)
anchor = 'bare + label'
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

def start_once(program, extra_env):
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT=str(settle_ms), **extra_env)
    # The watcher sees the window from the X server's side; it is ready before the program starts.
    watcher = subprocess.Popen([watch, '30'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if watcher.stdout.readline().strip() != 'ready':
        sys.exit('the X watcher did not start')
    started = time.monotonic_ns()
    child = subprocess.Popen(program, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    paint = rss = None
    marks = {}
    web = []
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
    try:
        seen, _ = watcher.communicate(timeout=5)
    except subprocess.TimeoutExpired:
        watcher.kill()
        seen, _ = watcher.communicate()
    x = {}
    for line in seen.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] in ('map', 'damage'):
            x[words[0]] = (int(words[1]) - started) / 1e6
    if paint is None or rss is None or 'map' not in x or 'damage' not in x:
        sys.exit(f'{program} reported no first paint, or the X server saw no map or first pixels of its window')
    return {'map': x['map'], 'pixels': x['damage'], 'paint': paint, 'rss': rss, 'web': web, 'marks': marks}

try:
    results = {name: [] for name in programs}
    names = list(programs)
    # One untimed round first: the first start in a data folder seeds it, and
    # the files come into the page cache.
    for name in names:
        start_once(*programs[name])
    for run in range(runs):
        # Interleaved, so that all see the same machine, and in turns: the program
        # started right after another pays a little more for its loading.
        for name in names[run % len(names):] + names[:run % len(names)]:
            results[name].append(start_once(*programs[name]))
finally:
    shutil.rmtree(scratch, ignore_errors=True)

def median(name, key):
    return statistics.median(r[key] for r in results[name])

def spread(name, key):
    values = [r[key] for r in results[name]]
    return f'{min(values):.1f}-{max(values):.1f}'

print(f'ms from the fork, medians of {runs} (min-max); RSS in MiB once settled ({settle_ms} ms after the first paint event)')
print(f'{"program":<20} {"window mapped":>20} {"first pixels (XDamage)":>24} {"first paint event":>20} {"RSS MiB":>18} {"web engine procs":>17}')
for name in programs:
    print(f'{name:<20} {median(name, "map"):>7.1f} ({spread(name, "map"):>11}) {median(name, "pixels"):>11.1f} ({spread(name, "pixels"):>11})'
          f' {median(name, "paint"):>20.1f} {median(name, "rss"):>7.1f} ({spread(name, "rss"):>9}) {sum(len(r["web"]) for r in results[name]):>17d}')
for app in [name for name in programs if name.startswith(('pellox', 'other'))]:
    ratios = ', '.join(f'{label} {median(app, key) / median(anchor, key):.2f}x'
                       for key, label in (('map', 'map'), ('pixels', 'first pixels'), ('rss', 'memory')))
    print(f'{app} / {anchor}: {ratios}')
print(f'goal: pellox at most 1.5x {anchor} to the map, to the first pixels and in memory '
      f'(with {saved_sessions} saved sessions too), with no web engine process')

phases = ('main', 'application', 'started')
print('phases, ms from the fork to: main(), the QApplication built, the start done (window shown), '
      'the first paint event, the map, the first pixels; medians, the main thread\'s CPU time in brackets')
for name, rows in results.items():
    cells = []
    for phase in phases:
        seen = [r['marks'][phase] for r in rows if phase in r['marks']]
        if len(seen) != len(rows):
            cells.append('-')
            continue
        cells.append(f'{statistics.median(s[0] for s in seen):.1f} ({statistics.median(s[1] for s in seen):.1f})')
    cells += [f'{median(name, key):.1f}' for key in ('paint', 'map', 'pixels')]
    print(f'{name:<20} ' + ' '.join(f'{c:>14}' for c in cells))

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
