#!/usr/bin/env python3
"""Records which of the application's own functions its start runs.

Usage (inside the test environment, on a release build with the benchmarks):
  scripts/test-env.sh scripts/startup-order.py build/release/pellox [cmake/startup-order.txt]

Starts the program twice under callgrind, side by side, until each reports
that start-up has settled (PELLOX_REPORT_FIRST_PAINT): once with no saved
session and once with 500 (a data folder of their own, written by the
build's pellox-bench-saved-sessions, and started once normally first, as a
user's folder has been). Writes the symbol names of every function of the
executable itself that ran, in the order callgrind first met them, those of
the start without sessions first. The release link (cmake/ReleaseLayout.cmake)
places those functions together at the head of the text, so that start-up
maps about a megabyte of compact code rather than pages scattered over all
eleven (the kernel maps 64 KB around each page touched). Record again after
large changes to start-up; a stale list is harmless, only less compact.
"""
import os, signal, subprocess, sys, tempfile

program = os.path.realpath(sys.argv[1])
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', 'cmake', 'startup-order.txt')
saved_sessions = os.path.join(os.path.dirname(program), 'bench', 'pellox-bench-saved-sessions')
if not os.environ.get('DISPLAY'):
    sys.exit('no display: run inside scripts/test-env.sh')
if not os.access(saved_sessions, os.X_OK):
    sys.exit(f'{saved_sessions} is missing: configure with -DPELLOX_BUILD_BENCH=ON and build it')


def settled(child):
    for line in child.stdout:
        if line.startswith('settled'):
            return True
    return False


def start(extra_env, settle_ms, tool=()):
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT=str(settle_ms), **extra_env)
    return subprocess.Popen([*tool, program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)


def stop(child):
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=120)


defined = set()
for line in subprocess.run(['nm', '--defined-only', program], capture_output=True, text=True,
                           check=True).stdout.splitlines():
    words = line.split()
    if len(words) == 3 and words[1] in 'tTwW':
        defined.add(words[2])

with tempfile.TemporaryDirectory() as scratch:
    with_sessions = os.path.join(scratch, 'data')
    subprocess.run([saved_sessions, os.path.join(with_sessions, 'pellox', 'sessions'), '500'], check=True,
                   stdout=subprocess.DEVNULL)
    starts = {'none': {}, 'sessions': {'XDG_DATA_HOME': with_sessions}}
    # A first start seeds a data folder (the stored sessions' checks, caches).
    for extra_env in starts.values():
        child = start(extra_env, 500)
        ok = settled(child)
        stop(child)
        if not ok:
            sys.exit(f'{program} never reported that start-up settled')
    # Under callgrind the program runs some fifty times slower while the settle
    # timer keeps wall-clock time: wait long enough that all the work a normal
    # start does in its first seconds has run.
    runs = {}
    for name, extra_env in starts.items():
        data = os.path.join(scratch, f'callgrind-{name}.out')
        tool = ('valgrind', '--tool=callgrind', '--demangle=no', '--compress-strings=no', '--compress-pos=no',
                f'--callgrind-out-file={data}')
        runs[name] = (start(extra_env, 30000, tool), data)
    for name, (child, _) in runs.items():
        ok = settled(child)
        stop(child)
        if not ok:
            sys.exit(f'{program} never reported that start-up settled ({name})')
    # Every name callgrind gives, as the running function or as one called,
    # that the executable itself defines (other objects' names are skipped).
    names, seen = [], set()
    for _, data in runs.values():
        with open(data, errors='replace') as f:
            for line in f:
                if line.startswith(('fn=', 'cfn=')):
                    # callgrind marks a function met in several contexts with a suffix
                    name = line.split('=', 1)[1].strip().split("'")[0]
                    if name in defined and name not in seen:
                        seen.add(name)
                        names.append(name)

with open(out, 'w') as f:
    f.write('\n'.join(names) + '\n')
print(f'{len(names)} functions written to {out}')
