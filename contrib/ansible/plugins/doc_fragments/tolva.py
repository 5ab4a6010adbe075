# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  daemon_port:
    description:
      - TCP port on localhost of the Vantorix management daemon, passed to tolvactl as C(--daemon-port).
    type: int
    default: 50056
  tolvactl_path:
    description:
      - Path of the C(tolvactl) program.
      - By default C(tolvactl) is looked up on C(PATH), then in C(/usr/sbin) (where the package installs it)
        and C(/usr/bin).
    type: path
  lock_timeout:
    description:
      - How many seconds the task waits for the host's lock C(/run/lock/tolva-ansible.lock) before it fails
        and does nothing.
      - Each task holds the lock while it reads the array, plans and sends its commands, so that tasks run
        at once against one host (plays started together, forks of one play) take turns; C(tolva_facts) and
        check mode share it with one another.
    type: int
    default: 120
requirements:
  - C(tolvactl) on the managed host, and the Vantorix management daemon running there.
notes:
  - The modules run C(tolvactl --format json) with an argument list and read its JSON document only.
  - tolvactl finds product files under C($ProgramFiles/Vantorix) and host paths under C($TOLVA_HOST_ROOT)
    when those are set in the environment; set them with the C(environment) keyword of a play or task.
  - When the array changes under a task all the same (a C(tolvactl) command run by hand, outside the lock)
    and the task fails on it, the message says what changed, for example C(/dev/nvme2n1 became PD4 while
    this task ran); running the play again plans on the array as it is then.
  - An unreachable daemon fails the task with tolvactl's own message (C(TOLVA service is not running)).
    A command that fails for some of its items (error code 1001, exit status 233) fails the task
    and returns the code and message of each failed item in C(failed_items).
'''
