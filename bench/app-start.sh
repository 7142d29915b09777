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
#
# With --first-start (first, before the other arguments), what a user meets:
# every launch, the label window's too, gets a fresh HOME and XDG folders, so
# that nothing any start made for itself is there; pellox starts fresh, with
# 500 saved sessions of 50 messages each (about 22 MB) and with 24 of 2,000
# messages each, each once as a first start and once as a second start (after
# one untimed start in the same folders). Resident memory is read from outside, 3 s after the map. Each
# start is paired with a start of the label window right before or after it
# (alternating, and the order of the kinds rotated each round), and the
# figures are the medians of the pairs' ratios.
# With other-build, that build's pellox starts too, its own kinds in the same rounds.
#   scripts/test-env.sh bench/app-start.sh --first-start [build/release] [rounds] [other-build]
set -euo pipefail
cd "$(dirname "$0")/.."
first_start=0
if [ "${1:-}" = "--first-start" ]; then
    first_start=1
    shift
fi
build=${1:-build/release}
runs=${2:-7}
other=${3:-}
if [ "$first_start" -eq 1 ]; then
    echo "reproduce: scripts/test-env.sh bench/app-start.sh --first-start $build $runs $other"
else
    echo "reproduce: scripts/test-env.sh bench/app-start.sh $build $runs $other"
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: run inside scripts/test-env.sh" >&2
    exit 2
fi
# Chromium refuses its sandbox to root, as `make run` knows too.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ "$first_start" -eq 1 ]; then
    exec /usr/bin/python3 - "$build" "$runs" "$other" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, tempfile, threading, time

build, rounds, other = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bare = os.path.join(build, 'bench', 'pellox-bench-bare-window')
watch = os.path.join(build, 'bench', 'pellox-bench-x-watch')
pellox = os.path.join(build, 'pellox')
rss_after_map_s = 3.0
scratch = tempfile.mkdtemp(prefix='pellox-first-start-')
# Many sessions of a usual length, and a few very long ones.
sets = {}
for count, messages in ((500, 50), (24, 2000)):
    folder = os.path.join(scratch, f'sessions-{count}')
    subprocess.run([os.path.join(build, 'bench', 'pellox-bench-saved-sessions'), folder, str(count), str(messages)],
                   check=True)
    on_disk = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)) / 2**20
    sets[f'{count} saved'] = (folder, f'{count} saved sessions of {messages} messages ({on_disk:.1f} MiB on disk)')

def fresh_home(sessions):
    # HOME and every XDG folder new and empty; the saved sessions copied in.
    root = tempfile.mkdtemp(dir=scratch)
    env = {'HOME': os.path.join(root, 'home')}
    for name, sub in (('XDG_CONFIG_HOME', '.config'), ('XDG_DATA_HOME', '.local/share'),
                      ('XDG_CACHE_HOME', '.cache'), ('XDG_STATE_HOME', '.local/state')):
        env[name] = os.path.join(env['HOME'], sub)
        os.makedirs(env[name])
    if sessions:
        shutil.copytree(sessions, os.path.join(env['XDG_DATA_HOME'], 'pellox', 'sessions'))
    return root, env

def resident_mib(pid):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024
    return None

def lines_of(stream, into, cond):
    for line in stream:
        with cond:
            into.append((time.monotonic_ns(), line.split()))
            cond.notify_all()
    with cond:
        into.append((time.monotonic_ns(), None))
        cond.notify_all()

def start_once(program, env):
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT='60000', **env)
    watcher = subprocess.Popen([watch, '30'], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if watcher.stdout.readline().strip() != 'ready':
        sys.exit('the X watcher did not start')
    started = time.monotonic_ns()
    child = subprocess.Popen(program, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    cond = threading.Condition()
    seen, said = [], []
    readers = [threading.Thread(target=lines_of, args=(watcher.stdout, seen, cond), daemon=True),
               threading.Thread(target=lines_of, args=(child.stdout, said, cond), daemon=True)]
    for reader in readers:
        reader.start()
    x = {}
    rss = None
    try:
        deadline = time.monotonic() + 60
        with cond:
            while 'map' not in x and time.monotonic() < deadline:
                for _, words in seen:
                    if words and len(words) == 2 and words[0] in ('map', 'damage'):
                        x[words[0]] = int(words[1])
                if 'map' not in x:
                    cond.wait(1)
        if 'map' in x:
            time.sleep(max(0.0, (x['map'] + rss_after_map_s * 1e9 - time.monotonic_ns()) / 1e9))
            rss = resident_mib(child.pid)
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=30)
        try:
            watcher.wait(timeout=5)
        except subprocess.TimeoutExpired:
            watcher.kill()
        for reader in readers:
            reader.join(timeout=5)
    for _, words in seen:
        if words and len(words) == 2 and words[0] in ('map', 'damage'):
            x[words[0]] = int(words[1])
    paint = next(((int(w[1]) - started) / 1e6 for _, w in said if w and w[0] == 'first-paint'), None)
    if rss is None or 'map' not in x or 'damage' not in x:
        sys.exit(f'{program}: the X server saw no map or first pixels of its window')
    return {'map': (x['map'] - started) / 1e6, 'pixels': (x['damage'] - started) / 1e6, 'paint': paint, 'rss': rss}

label = [bare, '--label']
# Each kind: whether its folders hold the saved sessions, and whether one
# untimed start has run in them first.
kinds = {}
for who, program in [('', pellox)] + ([('other ', os.path.join(other, 'pellox'))] if other else []):
    for start, second in (('first', False), ('second', True)):
        kinds[f'{who}{start} start, fresh'] = (program, None, second)
        for name, (folder, _) in sets.items():
            kinds[f'{who}{start} start, {name}'] = (program, folder, second)
pairs = {kind: [] for kind in kinds}
try:
    # Untimed: the programs' files come into the page cache.
    for program in (label, [pellox]):
        root, env = fresh_home(None)
        start_once(program, env)
        shutil.rmtree(root, ignore_errors=True)
    names = list(kinds)
    for round_ in range(rounds):
        for i, kind in enumerate(names[round_ % len(names):] + names[:round_ % len(names)]):
            program, sessions, second = kinds[kind]
            root, env = fresh_home(sessions)
            if second:
                start_once([program], env)
            label_root, label_env = fresh_home(None)
            if (round_ + i) % 2 == 0:
                anchor, app = start_once(label, label_env), start_once([program], env)
            else:
                app, anchor = start_once([program], env), start_once(label, label_env)
            pairs[kind].append((app, anchor))
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(label_root, ignore_errors=True)
finally:
    shutil.rmtree(scratch, ignore_errors=True)

print(f'{rounds} rounds; every launch in fresh HOME and XDG folders; '
      + '; '.join(text for _, text in sets.values()) + f'; RSS {rss_after_map_s:.0f} s after the map')
print('pellox / bare + label in each pair: median ratio (min-max); then the medians of pellox and of its labels')
for kind, rows in pairs.items():
    cells = []
    for key in ('map', 'pixels', 'rss'):
        ratios = [app[key] / anchor[key] for app, anchor in rows]
        unit = 'MiB' if key == 'rss' else 'ms'
        cells.append(f'{key} {statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f}; '
                     f'{statistics.median(a[key] for a, _ in rows):.1f} vs {statistics.median(b[key] for _, b in rows):.1f} {unit})')
    print(f'{kind:<32} ' + ', '.join(cells))
print('goal: every kind at most 1.5x to the map, to the first pixels and in memory')
PY
fi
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
