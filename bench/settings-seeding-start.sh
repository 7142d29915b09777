#!/usr/bin/env bash
# The application's first window when the starter sub-agents and skills are
# still to be seeded (a fresh data and settings folder each run) against the
# same start with seeding done (one folder pair seeded by a first start),
# whole process against whole process, interleaved in one run: start to first
# paint of the main window, as the application's FirstPaintProbe reports it.
# The seeding runs after the first paint, off the GUI thread, so the goal is
# at most 1.05x. Builds nothing: build the release first,
#   cmake --preset release -DPELLOX_BUILD_BENCH=ON
#   cmake --build --preset release --target pellox
# and run it inside the test environment (Xvfb, temporary HOME):
#   scripts/test-env.sh bench/settings-seeding-start.sh [build/release] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 - "${1:-build/release}" "${2:-9}" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, tempfile, time

build, runs = sys.argv[1], int(sys.argv[2])
print(f'reproduce: scripts/test-env.sh bench/settings-seeding-start.sh {build} {runs}')
if not os.environ.get('DISPLAY'):
    sys.exit('no display: run inside scripts/test-env.sh')
program = [os.path.join(build, 'pellox')]
scratch = tempfile.mkdtemp(prefix='pellox-seeding-bench-')

def start_once(data, config, settle_ms=500):
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT=str(settle_ms), XDG_DATA_HOME=data, XDG_CONFIG_HOME=config)
    started = time.monotonic_ns()
    child = subprocess.Popen(program, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    paint = None
    try:
        for line in child.stdout:
            words = line.split()
            if words[:1] == ['first-paint']:
                paint = (int(words[1]) - started) / 1e6
            elif words[:1] == ['settled']:
                break
    finally:
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=30)
    if paint is None:
        sys.exit('pellox reported no first paint')
    return paint

def folders(name):
    data, config = os.path.join(scratch, name, 'data'), os.path.join(scratch, name, 'config')
    os.makedirs(data)
    os.makedirs(config)
    return data, config

def seeded(config):
    path = os.path.join(config, 'pellox', 'pellox.conf')
    return os.path.exists(path) and 'seededStarterSkillNames' in open(path, encoding='utf-8').read()

try:
    done_data, done_config = folders('done')
    start_once(done_data, done_config, settle_ms=4000)
    if not seeded(done_config):
        sys.exit('the first start did not record its seeding')
    fresh, done = [], []
    for run in range(runs):
        fresh.append(start_once(*folders(f'fresh-{run}')))
        done.append(start_once(done_data, done_config))
    for name, rows in (('seeding to do', fresh), ('seeding done', done)):
        print(f'{name:<14} first paint ms median {statistics.median(rows):7.1f}  min {min(rows):7.1f}  (runs {len(rows)})')
    print(f'seeding to do / seeding done: {statistics.median(fresh) / statistics.median(done):.3f}x (goal <= 1.05x)')
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
