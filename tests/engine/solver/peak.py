#!/usr/bin/env python3
"""Runs a command and writes its peak resident memory in KB (the largest of
the command and every process it waited for: the engine and its reading
child) to FILE; ends with the command's exit status (128 + N after signal N).
    peak.py FILE COMMAND..."""
import resource
import subprocess
import sys

status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], 'w') as f:
    f.write('%d\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(128 - status if status < 0 else status)
