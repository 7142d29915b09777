#!/usr/bin/env bash
# The application's first window when the starter sub-agents and skills are
# still to be seeded against the same start with seeding done (one data and
# settings folder pair seeded by a first start; each "to do" run gets a copy
# of it less what the seeding made),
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
    # Seeding to do: the seeded pair less what the seeding made (the starters'
    # folders, their records and the settings naming them), so the two starts
    # differ in nothing else.
    def unseeded(name):
        data, config = os.path.join(scratch, name, 'data'), os.path.join(scratch, name, 'config')
        shutil.copytree(done_data, data)
        shutil.copytree(done_config, config)
        for made in ('skills', 'agents', 'skill-seed-state.json', 'agent-seed-state.json'):
            path = os.path.join(data, 'pellox', made)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        settings = os.path.join(config, 'pellox', 'pellox.conf')
        kept = [line for line in open(settings, encoding='utf-8') if 'seededStarter' not in line]
        open(settings, 'w', encoding='utf-8').writelines(kept)
        return data, config
    fresh, done = [], []
    seeded_runs = 0
    for run in range(runs):
        data, config = unseeded(f'fresh-{run}')
        fresh.append(start_once(data, config))
        seeded_runs += seeded(config)
        done.append(start_once(done_data, done_config))
    for name, rows in (('seeding to do', fresh), ('seeding done', done)):
        print(f'{name:<14} first paint ms median {statistics.median(rows):7.1f}  min {min(rows):7.1f}  (runs {len(rows)})')
    print(f'"to do" runs that seeded before they were stopped: {seeded_runs} of {runs}')
    print(f'seeding to do / seeding done: {statistics.median(fresh) / statistics.median(done):.3f}x (goal <= 1.05x)')
finally:
    shutil.rmtree(scratch, ignore_errors=True)
PY
