# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""The host-wide lock that the modules of vantorix.tolva hold while they read
the array, plan and send their commands.

Two tasks that ran at once against one host would both read the array before
either changed it, and both send what their plan says: two virtual drives where
the play asks for one, a drive made a physical drive under the other's plan.
A module therefore holds an exclusive lock from its first tolvactl command to
its end, and a task that only reads (facts, check mode) a shared one, so that it
never reads the array halfway through another task's change.

The lock is flock(2) on a file in /run/lock, which Debian makes for every user
(mode 1777, emptied at boot).  The file is opened read-only: flock needs no
write access, so every operator who runs the modules opens the file whoever
made it.  The lock belongs to the open file, so it ends with the module's
process, however that ends.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import errno
import fcntl
import os
import stat
import time

from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import TolvaError

LOCK_PATH = '/run/lock/tolva-ansible.lock'
DEFAULT_LOCK_TIMEOUT = 120
_POLL_SECONDS = 0.05
_MAX_POLL_SECONDS = 0.5


def open_lock_file(path):
    """A read-only descriptor of the lock file, made when it is missing.

    The file is opened without O_CREAT when it exists: with
    fs.protected_regular, O_CREAT of another user's file in a sticky folder
    such as /run/lock fails even though the file is there.  Links are not
    followed, and anything but a regular file (a FIFO would block the open) is
    refused.
    """
    flags = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, 'O_CLOEXEC', 0)
    while True:
        try:
            fd = os.open(path, flags)
        except OSError as exc:
            if exc.errno != errno.ENOENT:
                raise
        else:
            break
        try:
            fd = os.open(path, flags | os.O_CREAT | os.O_EXCL, 0o644)
        except OSError as exc:
            if exc.errno != errno.EEXIST:
                raise
            continue  # made by another task in between: open that one
        # readable by every operator whatever the umask of this one
        os.fchmod(fd, 0o644)
        return fd
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise OSError(errno.EINVAL, 'not a regular file')
    return fd


class HostLock(object):
    """flock(2) on path, waited for at most timeout seconds."""

    def __init__(self, path=LOCK_PATH, exclusive=True, timeout=DEFAULT_LOCK_TIMEOUT,
                 clock=getattr(time, 'monotonic', time.time), sleep=time.sleep):
        self.path = path
        self.exclusive = exclusive
        self.timeout = timeout
        self.clock = clock
        self.sleep = sleep
        self.fd = None

    @property
    def held(self):
        return self.fd is not None

    def acquire(self):
        """Take the lock; TolvaError when the file cannot be opened or the
        lock is not free within the timeout."""
        if self.fd is not None:
            return
        try:
            fd = open_lock_file(self.path)
        except OSError as exc:
            raise TolvaError('cannot open the lock file %s, which keeps tasks on the Vantorix array of this host '
                             'from running at once: %s; nothing was sent' % (self.path, os.strerror(exc.errno)))
        operation = (fcntl.LOCK_EX if self.exclusive else fcntl.LOCK_SH) | fcntl.LOCK_NB
        start = self.clock()
        pause = _POLL_SECONDS
        while True:
            try:
                fcntl.flock(fd, operation)
            except (IOError, OSError) as exc:
                if exc.errno not in (errno.EAGAIN, errno.EACCES, errno.EINTR):
                    os.close(fd)
                    raise TolvaError('cannot lock %s: %s; nothing was sent' % (self.path, os.strerror(exc.errno)))
            else:
                self.fd = fd
                return
            waited = self.clock() - start
            if waited >= self.timeout:
                os.close(fd)
                raise TolvaError('waited %d s for the lock %s: other tasks on the Vantorix array of this host held it '
                                 'all that time, so this task did nothing. Run it again once they have ended, or '
                                 'raise lock_timeout' % (int(round(waited)), self.path))
            self.sleep(min(pause, max(self.timeout - waited, 0)))
            pause = min(pause * 2, _MAX_POLL_SECONDS)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
