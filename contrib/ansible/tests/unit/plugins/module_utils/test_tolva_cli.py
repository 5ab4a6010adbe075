# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""A module's read, plan and send through tolva_cli, against a daemon kept in
this test that answers tolvactl's commands with JSON results: the host's lock
is held while commands go out, and a failure says what another program changed
in the array while the task ran."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os
import shutil
import sys
import tempfile
import unittest

from ansible_collections.vantorix.tolva.plugins.module_utils import tolva_cli as tc
from ansible_collections.vantorix.tolva.plugins.module_utils import tolva_model as tm
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_lock import HostLock
from ansible_collections.vantorix.tolva.tests.unit.plugins.module_utils.test_tolva_model import (
    dg_detail,
    dg_row,
    nvme_row,
    pd_row,
    vd_row,
)


class Ended(Exception):
    def __init__(self, failed, result):
        super(Ended, self).__init__(result.get('msg'))
        self.failed = failed
        self.result = result


class Daemon(object):
    """The array as tolvactl would list it.  before[command text] changes it
    just before that command is answered, as another program would; fail
    [command text] is the error a changing command gets."""

    def __init__(self, pd_rows, nvme_rows, dg_rows=(), dg_details=None, vd_rows=()):
        self.pd_rows = list(pd_rows)
        self.nvme_rows = list(nvme_rows)
        self.dg_rows = list(dg_rows)
        self.dg_details = dict(dg_details or {})
        self.vd_rows = list(vd_rows)
        self.before = {}
        self.fail = {}
        self.sent = []

    def answer(self, argv):
        text = ' '.join(argv)
        change = self.before.pop(text, None)
        if change:
            change(self)
        listings = {
            'list physical_drive': self.pd_rows,
            'list nvme_drive': self.nvme_rows,
            'list drive_group': self.dg_rows,
            'list virtual_drive': self.vd_rows,
        }
        if text in listings:
            return 0, listings[text]
        if argv[:2] == ['describe', 'drive_group']:
            return 0, self.dg_details[int(argv[2])]
        if argv[:2] == ['describe', 'physical_drive']:
            return 0, {'Attributes': {'hotspare': 'none'}}
        self.sent.append(text)
        if text in self.fail:
            return 9, self.fail[text]
        if argv[:2] == ['create', 'physical_drive']:
            return 0, [{'RequestedDevice': argv[2], 'ErrorCode': 0, 'ErrorMessage': '', 'PdId': 5}]
        if argv[:2] == ['create', 'virtual_drive']:
            return 0, {'DgId': int(argv[2]), 'VdId': 0}
        return 0, None


class FakeModule(object):
    """What tolva_cli asks of AnsibleModule.  probe(): whether a shared and
    an exclusive lock could be taken beside this module's, at each command."""

    def __init__(self, daemon, lock_path, check_mode=False):
        self.daemon = daemon
        self.params = {'daemon_port': 50056, 'tolvactl_path': sys.executable, 'lock_timeout': 0}
        self.check_mode = check_mode
        self._diff = False
        self.lock_path = lock_path
        self.locks_free = []

    def probe(self):
        free = []
        for exclusive in (False, True):
            lock = HostLock(self.lock_path, exclusive=exclusive, timeout=0)
            try:
                lock.acquire()
                free.append(True)
            except tm.TolvaError:
                free.append(False)
            lock.release()
        return tuple(free)

    def run_command(self, cmd, check_rc=False):
        self.locks_free.append(self.probe())
        argv = cmd[1:cmd.index('--format')]
        code, result = self.daemon.answer(argv)
        doc = {'ErrorCode': code, 'ErrorMessage': result if code else '', 'Result': None if code else result}
        return (233 if code else 0), json.dumps(doc), ''

    def warn(self, msg):
        pass

    def fail_json(self, **result):
        raise Ended(True, result)

    def exit_json(self, **result):
        raise Ended(False, result)


def drive_made_pd(nvme, pd_id):
    """Another program makes an NVMe drive a physical drive."""
    def change(daemon):
        daemon.nvme_rows = [row for row in daemon.nvme_rows if row['DevPath'] != '/dev/nvme%dn1' % nvme]
        daemon.pd_rows.append(pd_row(pd_id, nvme))
    return change


def vd_made(dg_id, vd_id, size):
    def change(daemon):
        daemon.vd_rows.append(vd_row(dg_id, vd_id, size))
    return change


def one_group():
    """DG0, a RAID1 of nvme0 and nvme1 without virtual drives; nvme2 to 4 free."""
    return Daemon([pd_row(0, 0, 0, 'ONLINE'), pd_row(1, 1, 0, 'ONLINE')], [nvme_row(i) for i in (2, 3, 4)],
                  [dg_row(0, 'RAID1', 0, 1932787712, 1932787712)], {0: dg_detail([0, 1])})


class TestTask(unittest.TestCase):

    def setUp(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        self.lock_path = os.path.join(folder, 'tolva-ansible.lock')

    def run_task(self, daemon, planner, params, read, check_mode=False, reads_only=False):
        """Read (read(tv): the state), plan and send as the modules do; the
        module's end (failed, result)."""
        module = FakeModule(daemon, self.lock_path, check_mode)
        tv = tc.Tolvactl(module, reads_only=reads_only, lock_path=self.lock_path)
        try:
            with self.assertRaises(Ended) as ctx:
                state = read(tv)
                plan = tc.plan_or_fail(module, tv, planner, state, params)
                tc.finish(module, tv, plan, 'object')
        finally:
            tv.lock.release()  # as the module's process ends
        self.assertTrue(module.locks_free, 'commands were sent')
        return ctx.exception.failed, ctx.exception.result, module.locks_free

    def test_failures_say_what_changed_under_the_plan(self):
        def read_drive(tv):
            return tv.gather(groups=False, vds=False, drives=['/dev/nvme2n1'])

        def read_group(tv):
            return tv.gather(drives=['/dev/nvme0n1', '/dev/nvme1n1'])

        vd_params = {'drive_group': {'members': ['/dev/nvme0n1', '/dev/nvme1n1']}, 'size': '1GB'}
        # name, the changes of another program and the failures of commands,
        # planner, params, read, the message
        cases = [
            # the physical drives were listed, then the drive became one, so
            # the NVMe drives no longer list it either
            ('drive made a PD between two listings', {'list nvme_drive': drive_made_pd(2, 4)}, {},
             tm.plan_physical_drive, {'drive': '/dev/nvme2n1'}, read_drive,
             '/dev/nvme2n1 became PD4 while this task ran; run the play again to plan on the array as it is now '
             '(the task stopped on: no NVMe drive known to the daemon has the device path "/dev/nvme2n1")'),
            ('drive made a PD before the command', {'create physical_drive /dev/nvme2n1 --quiet': drive_made_pd(2, 4)},
             {'create physical_drive /dev/nvme2n1 --quiet': '/dev/nvme2n1 is already PD4'},
             tm.plan_physical_drive, {'drive': '/dev/nvme2n1'}, read_drive,
             '/dev/nvme2n1 became PD4 while this task ran; run the play again to plan on the array as it is now '
             '(the task stopped on: /dev/nvme2n1 is already PD4 [tolvactl create physical_drive /dev/nvme2n1 '
             '--quiet, error code 9])'),
            ('virtual drive made before the command', {'create virtual_drive 0 1000000000': vd_made(0, 0, 1932787712)},
             {'create virtual_drive 0 1000000000': 'DG0 has 0 bytes free'},
             tm.plan_virtual_drive, vd_params, read_group,
             'VD0 of DG0 (1932787712 bytes) was created while this task ran; run the play again to plan on the array '
             'as it is now (the task stopped on: DG0 has 0 bytes free [tolvactl create virtual_drive 0 1000000000, '
             'error code 9])'),
            # nothing changed: the message is the failure's own
            ('a failure of its own', {}, {'create virtual_drive 0 1000000000': 'DG0 is offline'},
             tm.plan_virtual_drive, vd_params, read_group,
             'DG0 is offline [tolvactl create virtual_drive 0 1000000000, error code 9]'),
            # after the first command the module's own commands changed the
            # array: no explanation
            ('a later step failed', {}, {'edit physical_drive 5 hotspare global': 'PD5 is offline'},
             tm.plan_physical_drive, {'drive': '/dev/nvme2n1', 'hotspare': 'global'}, read_drive,
             'PD5 is offline [tolvactl edit physical_drive 5 hotspare global, error code 9]'),
        ]
        for name, changes, failures, planner, params, read, msg in cases:
            with self.subTest(name):
                daemon = one_group()
                daemon.before.update(changes)
                daemon.fail.update(failures)
                failed, result = self.run_task(daemon, planner, params, read)[:2]
                self.assertTrue(failed)
                self.assertEqual(result['msg'], msg)

    def test_lock_held_from_the_first_command_to_the_end(self):
        vd_params = {'drive_group': {'members': ['/dev/nvme0n1', '/dev/nvme1n1']}, 'size': '1GB'}

        def read_group(tv):
            return tv.gather(drives=['/dev/nvme0n1', '/dev/nvme1n1'])

        # (shared, exclusive) free beside the module at every command, and
        # whether the plan's command went out
        cases = [
            ('changing task', {}, (False, False), True),
            ('check mode', {'check_mode': True}, (True, False), False),
            # a module that holds the lock shared never sends a command
            ('reads only', {'reads_only': True}, (True, False), False),
        ]
        for name, how, free, sent in cases:
            with self.subTest(name):
                daemon = one_group()
                failed, result, locks_free = self.run_task(daemon, tm.plan_virtual_drive, vd_params, read_group, **how)
                self.assertEqual(failed, bool(how.get('reads_only')), result)
                self.assertEqual(set(locks_free), set([free]))
                self.assertEqual(daemon.sent, ['create virtual_drive 0 1000000000'] if sent else [])
        # a task that finds the lock taken sends nothing
        holder = HostLock(self.lock_path, timeout=0)
        holder.acquire()
        self.addCleanup(holder.release)
        module = FakeModule(one_group(), self.lock_path)
        with self.assertRaises(tm.TolvaError) as ctx:
            tc.Tolvactl(module, lock_path=self.lock_path).gather()
        self.assertTrue(ctx.exception.msg.startswith('waited 0 s for the lock %s: ' % self.lock_path))
        self.assertEqual(module.locks_free, [])


if __name__ == '__main__':
    unittest.main()
