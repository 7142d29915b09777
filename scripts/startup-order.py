#!/usr/bin/env python3
"""Records which of the application's own functions its start runs.

Usage (inside the test environment, on a release build):
  scripts/test-env.sh scripts/startup-order.py build/release/pellox [cmake/startup-order.txt]

Starts the program once under callgrind, until it reports that start-up has
settled (PELLOX_REPORT_FIRST_PAINT), and writes the symbol names of every
function of the executable itself that ran, in the order callgrind first met
them. The release link (cmake/ReleaseLayout.cmake) places those functions
together at the head of the text, so that start-up maps about a megabyte of
compact code rather than pages scattered over all eleven. Record again
after large changes to start-up; a stale list is harmless, only less compact.
"""
import os, signal, subprocess, sys, tempfile

program = os.path.realpath(sys.argv[1])
out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', 'cmake', 'startup-order.txt')
if not os.environ.get('DISPLAY'):
    sys.exit('no display: run inside scripts/test-env.sh')

with tempfile.TemporaryDirectory() as scratch:
    data = os.path.join(scratch, 'callgrind.out')
    # Under callgrind the program runs some fifty times slower while the settle
    # timer keeps wall-clock time: wait long enough that all the work a normal
    # start does in its first seconds has run.
    env = dict(os.environ, PELLOX_REPORT_FIRST_PAINT='30000')
    child = subprocess.Popen(['valgrind', '--tool=callgrind', '--demangle=no', '--compress-strings=no',
                              '--compress-pos=no', f'--callgrind-out-file={data}', program],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    settled = False
    for line in child.stdout:
        if line.startswith('settled'):
            settled = True
            break
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=120)
    if not settled:
        sys.exit(f'{program} never reported that start-up settled')
    # Every name callgrind gives, as the running function or as one called,
    # that the executable itself defines (other objects' names are skipped).
    defined = set()
    for line in subprocess.run(['nm', '--defined-only', program], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[1] in 'tTwW':
            defined.add(words[2])
    names, seen = [], set()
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
