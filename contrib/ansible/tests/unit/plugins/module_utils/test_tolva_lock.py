# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""The host's lock of vantorix.tolva: flock(2) on a file in a temporary
folder, two holders as two open files in this process (flock treats them as
two processes would be).  The clock is the test's own: a wait advances it
without sleeping."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import shutil
import stat
import tempfile
import unittest

from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_lock import HostLock
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import TolvaError


class FakeClock(object):
    """time that moves only when the lock sleeps; on_sleep(now) runs at each
    pause."""

    def __init__(self, on_sleep=None):
        self.now = 1000.0
        self.pauses = 0
        self.on_sleep = on_sleep

    def clock(self):
        return self.now

    def sleep(self, seconds):
        self.pauses += 1
        self.now += seconds
        if self.on_sleep:
            self.on_sleep(self.now)


class TestHostLock(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, 'tolva-ansible.lock')
        self.addCleanup(shutil.rmtree, self.dir)

    def lock(self, exclusive=True, timeout=5, clock=None):
        clock = clock or FakeClock()
        lock = HostLock(self.path, exclusive=exclusive, timeout=timeout, clock=clock.clock, sleep=clock.sleep)
        self.addCleanup(lock.release)
        return lock

    def test_second_holder_waits_and_fails_naming_the_lock(self):
        # (held as, wanted as, free for the second)
        cases = [
            ('exclusive', 'exclusive', False),
            ('exclusive', 'shared', False),
            ('shared', 'exclusive', False),
            ('shared', 'shared', True),
        ]
        for held, wanted, free in cases:
            with self.subTest(held=held, wanted=wanted):
                first = self.lock(held == 'exclusive')
                first.acquire()
                clock = FakeClock()
                second = self.lock(wanted == 'exclusive', timeout=30, clock=clock)
                if free:
                    second.acquire()
                    self.assertTrue(second.held)
                    self.assertEqual(clock.pauses, 0)
                else:
                    with self.assertRaises(TolvaError) as ctx:
                        second.acquire()
                    self.assertFalse(second.held)
                    self.assertEqual(ctx.exception.msg,
                                     'waited 30 s for the lock %s: other tasks on the Vantorix array of this host '
                                     'held it all that time, so this task did nothing. Run it again once they have '
                                     'ended, or raise lock_timeout' % self.path)
                    self.assertGreater(clock.pauses, 10, 'it tried again while it waited')
                    self.assertLess(clock.pauses, 100)
                first.release()
                second.release()

    def test_waiter_takes_the_lock_when_the_holder_ends(self):
        first = self.lock()
        first.acquire()
        clock = FakeClock(on_sleep=lambda now: now >= 1002 and first.release())
        second = self.lock(timeout=30, clock=clock)
        second.acquire()
        self.assertTrue(second.held)
        self.assertTrue(1002 <= clock.now < 1003, clock.now)

    def test_no_wait_with_timeout_zero(self):
        self.lock().acquire()
        clock = FakeClock()
        with self.assertRaisesRegex(TolvaError, '^waited 0 s for the lock '):
            self.lock(timeout=0, clock=clock).acquire()
        self.assertEqual(clock.pauses, 0)

    def test_the_file_is_made_readable_for_every_operator(self):
        old = os.umask(0o077)
        try:
            first = self.lock()
            first.acquire()
        finally:
            os.umask(old)
        first.release()
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o644)
        # another operator opens it read-only, which flock needs no more than
        os.chmod(self.path, 0o444)
        lock = self.lock(exclusive=False)
        lock.acquire()
        self.assertTrue(lock.held)

    def test_what_is_not_a_lock_file_is_refused(self):
        other = os.path.join(self.dir, 'other')
        with open(other, 'w') as handle:
            handle.write('kept\n')
        cases = [
            ('a link', lambda: os.symlink(other, self.path)),
            ('a FIFO', lambda: os.mkfifo(self.path)),  # which would block a plain open
            ('a folder', lambda: os.mkdir(self.path)),
            ('a missing folder', lambda: setattr(self, 'path', os.path.join(self.dir, 'gone', 'x.lock'))),
        ]
        for name, make in cases:
            with self.subTest(name):
                path = self.path
                make()
                with self.assertRaises(TolvaError) as ctx:
                    self.lock().acquire()
                self.assertTrue(ctx.exception.msg.startswith('cannot open the lock file %s, ' % self.path),
                                ctx.exception.msg)
                self.assertTrue(ctx.exception.msg.endswith('; nothing was sent'), ctx.exception.msg)
                if os.path.isdir(self.path):
                    os.rmdir(self.path)
                elif os.path.lexists(self.path):
                    os.unlink(self.path)
                self.path = path
        with open(other) as handle:
            self.assertEqual(handle.read(), 'kept\n')


if __name__ == '__main__':
    unittest.main()
