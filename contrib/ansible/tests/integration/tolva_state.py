# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""Print the array's state as tolvactl reports it, as one JSON document, so
that the test runner can tell whether a play changed anything: the drives,
drive groups (with members and attributes), virtual drives, hotspare roles,
the consistency-check settings and the number of events.

Usage: python3 tolva_state.py TOLVACTL PORT [--events-only]
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import subprocess
import sys


def tolvactl(path, port, *args):
    proc = subprocess.run([path] + list(args) + ['--format', 'json', '--daemon-port', port],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    doc = json.loads(proc.stdout.decode('utf-8'))
    if doc['ErrorCode'] != 0:
        raise SystemExit('tolvactl %s: %s' % (' '.join(args), doc['ErrorMessage']))
    return doc['Result']


def main():
    path, port = sys.argv[1], sys.argv[2]
    if sys.argv[3:] == ['--events-only']:
        print(json.dumps({'events': len(tolvactl(path, port, 'list', 'event') or []), 'state': None}))
        return
    pds = tolvactl(path, port, 'list', 'physical_drive')
    groups = tolvactl(path, port, 'list', 'drive_group')
    state = {
        'nvme_drives': tolvactl(path, port, 'list', 'nvme_drive'),
        'physical_drives': pds,
        # the attributes hold the hotspare role (only drives outside every
        # group can have one); the SMART log changes by itself
        'pd_attributes': dict((str(pd['PdId']), tolvactl(path, port, 'describe', 'physical_drive', str(pd['PdId']))['Attributes'])
                              for pd in pds if pd['DgId'] == 'N/A'),
        'drive_groups': groups,
        'dg_details': dict((str(dg['DgId']), tolvactl(path, port, 'describe', 'drive_group', str(dg['DgId'])))
                           for dg in groups),
        'virtual_drives': tolvactl(path, port, 'list', 'virtual_drive'),
        'consistency_check': tolvactl(path, port, 'describe', 'consistency_check'),
    }
    events = tolvactl(path, port, 'list', 'event') or []
    print(json.dumps({'events': len(events), 'state': state}, sort_keys=True))


if __name__ == '__main__':
    main()
