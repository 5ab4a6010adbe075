#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tolva_consistency_check
short_description: Set the Vantorix consistency-check schedule, policy and excluded drive groups
version_added: 1.0.0
description:
  - Sets the daemon's consistency-check settings, each only when it differs from what the task asks for
    (C(tolvactl describe consistency_check)), so a second run changes nothing.
  - Settings that the task does not give are left as they are.
  - "Matching: excluded drive groups are named by their member drives (device path or NQN, compared by NQN
    and serial number; a group's members must be exactly the drives listed). The daemon's DG IDs are never
    taken from the play."
author:
  - the tolvactl developers (!UNKNOWN)
extends_documentation_fragment:
  - vantorix.tolva.tolva
attributes:
  check_mode:
    support: full
    description: Reports what would change and sends no changing command.
  diff_mode:
    support: full
    description: Returns the settings before and after.
options:
  schedule_mode:
    description:
      - How often the scheduled check runs.
      - C(hourly), C(daily), C(weekly) and C(monthly) count from I(base_time).
    type: str
    choices: ['off', continuously, hourly, daily, weekly, monthly]
  base_time:
    description:
      - The date and whole hour, in the managed host's time zone, that the schedule counts from,
        as C(2024-05-01 13:00) or as tolvactl writes it, C(2024/05/01 13).
      - Needed when I(schedule_mode) is C(hourly), C(daily), C(weekly) or C(monthly) and differs from the
        daemon's mode; without it the daemon's base time is kept. Not allowed with C(off) and C(continuously).
    type: str
  policy:
    description:
      - What a check does when it finds an inconsistency.
    type: str
    choices: [stop_on_error, auto_fix]
  excluded_groups:
    description:
      - The drive groups that scheduled checks leave out, each named by its members. An empty list
        excludes none. When not given, the exclusions are left as they are.
    type: list
    elements: dict
    suboptions:
      members:
        description: The group's member drives, by device path or NQN.
        type: list
        elements: str
        required: true
      mode:
        description: The group's RAID mode; when given, a group of another mode is an error.
        type: str
        choices: [RAID0, RAID1, RAID5, RAID6, RAID10]
'''

EXAMPLES = r'''
- name: A weekly check from Sunday night, fixing what it finds, leaving out the RAID1 group
  vantorix.tolva.tolva_consistency_check:
    schedule_mode: weekly
    base_time: "2024-05-05 02:00"
    policy: auto_fix
    excluded_groups:
      - members: [/dev/nvme4n1, /dev/nvme5n1]

- name: No scheduled check, no exclusions
  vantorix.tolva.tolva_consistency_check:
    schedule_mode: "off"
    excluded_groups: []
'''

RETURN = r'''
consistency_check:
  description: The settings as the task leaves them (in check mode, as it would leave them).
  returned: always
  type: dict
  sample:
    schedule_mode: weekly
    base_time: "2024-05-05 02:00"
    policy: auto_fix
    excluded_groups:
      - mode: RAID1
        members: [/dev/nvme4n1, /dev/nvme5n1]
commands:
  description: The changing tolvactl commands that were sent (in check mode, that would be sent).
  returned: always
  type: list
  elements: str
  sample: ["tolvactl set consistency_check schedule_mode weekly 2024/05/05 02"]
error_code:
  description: tolvactl's error code when the task failed on a tolvactl command.
  returned: failure
  type: int
  sample: 9
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_cli import (
    Tolvactl,
    common_argument_spec,
    fail,
    finish,
    group_ref_options,
    plan_or_fail,
)
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import (
    POLICIES,
    SCHEDULE_MODES,
    TolvaError,
    plan_consistency_check,
)


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        schedule_mode=dict(type='str', choices=list(SCHEDULE_MODES)),
        base_time=dict(type='str'),
        policy=dict(type='str', choices=list(POLICIES)),
        excluded_groups=dict(type='list', elements='dict', options=group_ref_options()),
    )
    module = AnsibleModule(
        argument_spec=argument_spec,
        supports_check_mode=True,
        required_by={'base_time': 'schedule_mode'},
    )
    tv = Tolvactl(module)
    try:
        # the groups are read for the views of the excluded groups as well
        members = [name for group_ref in module.params['excluded_groups'] or [] for name in group_ref['members']]
        state = tv.gather(vds=False, cc=True, drives=members)
    except TolvaError as exc:
        fail(module, exc)
    plan = plan_or_fail(module, tv, plan_consistency_check, state, module.params)
    finish(module, tv, plan, 'consistency_check')


if __name__ == '__main__':
    main()
