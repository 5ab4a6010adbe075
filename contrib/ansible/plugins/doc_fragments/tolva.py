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
requirements:
  - C(tolvactl) on the managed host, and the Vantorix management daemon running there.
notes:
  - The modules run C(tolvactl --format json) with an argument list and read its JSON document only.
  - tolvactl finds product files under C($ProgramFiles/Vantorix) and host paths under C($TOLVA_HOST_ROOT)
    when those are set in the environment; set them with the C(environment) keyword of a play or task.
  - An unreachable daemon fails the task with tolvactl's own message (C(TOLVA service is not running)).
    A command that fails for some of its items (error code 1001, exit status 233) fails the task
    and returns the code and message of each failed item in C(failed_items).
'''
