#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tolva_physical_drive
short_description: Hand NVMe drives to the Vantorix daemon as physical drives and set their hotspare role
version_added: 1.0.0
description:
  - Makes an NVMe drive a physical drive (PD) of the Vantorix management daemon, or hands a physical drive back.
  - Sets whether a physical drive is a hotspare, for every drive group or only for some.
  - "Matching: the drive is named by its device path or its NQN. The name is looked up in the daemon's
    current listings (C(tolvactl list physical_drive) and C(tolvactl list nvme_drive)) and the drive is
    then known by its NQN and serial number; the daemon's PD IDs are never taken from the play.
    A name that fits two drives is refused."
  - "Drive groups in I(dedicated_to) are named by their member drives: a group matches when its members
    are exactly the drives listed, in any order."
  - Commands are sent only when the drive differs from what the task asks for, so a second run changes nothing.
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
    description: Returns the drive before and after.
options:
  drive:
    description:
      - The drive, by device path (for example C(/dev/nvme0n1)) or NQN (C(nqn.) followed by the rest).
    type: str
    required: true
  state:
    description:
      - C(present) makes the drive a physical drive; C(absent) hands the physical drive back to the host.
      - A drive that is a member of a drive group is not handed back; delete the group first.
    type: str
    choices: [present, absent]
    default: present
  hotspare:
    description:
      - The hotspare role. C(none) is no hotspare, C(global) a hotspare for every drive group,
        C(dedicated) a hotspare only for the groups of I(dedicated_to).
      - When not given, the role is left as it is (a new physical drive has none).
      - A member of a drive group cannot be a hotspare.
    type: str
    choices: [none, global, dedicated]
  dedicated_to:
    description:
      - The drive groups a C(dedicated) hotspare serves, each named by its member drives.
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
- name: Make four drives physical drives
  vantorix.tolva.tolva_physical_drive:
    drive: "{{ item }}"
  loop: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1, /dev/nvme3n1]

- name: Keep a global hotspare
  vantorix.tolva.tolva_physical_drive:
    drive: /dev/nvme3n1
    hotspare: global

- name: Dedicate a hotspare to one RAID5 group
  vantorix.tolva.tolva_physical_drive:
    drive: /dev/nvme4n1
    hotspare: dedicated
    dedicated_to:
      - members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
        mode: RAID5

- name: Hand a drive back to the host
  vantorix.tolva.tolva_physical_drive:
    drive: "nqn.2014.08.org.nvmexpress:1d6f1d6fKS22A0REH2NJF9      KS-NV4200 2GB"
    state: absent
'''

RETURN = r'''
drive:
  description: The drive as the task leaves it (in check mode, as it would leave it).
  returned: always
  type: dict
  sample:
    state: present
    dev_path: /dev/nvme3n1
    nqn: "nqn.2014.08.org.nvmexpress:1d6f1d6fKS22A0FP2WK2LA      KS-NV4200 2GB"
    serial: KS22A0FP2WK2LA
    hotspare: dedicated
    dedicated_to:
      - mode: RAID5
        members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
commands:
  description: The changing tolvactl commands that were sent (in check mode, that would be sent).
  returned: always
  type: list
  elements: str
  sample: ["tolvactl create physical_drive /dev/nvme3n1 --quiet", "tolvactl edit physical_drive 3 hotspare global"]
created_ids:
  description: The ID the daemon gave a new physical drive.
  returned: when a physical drive was made
  type: dict
  sample: {pd_id: 3}
error_code:
  description: tolvactl's error code when the task failed on a tolvactl command (1001 for a partial failure).
  returned: failure
  type: int
  sample: 1001
failed_items:
  description: The items that failed in a partial failure, each with its code and message.
  returned: failure
  type: list
  elements: dict
  sample: [{device: /dev/nvme5n1, code: 9, message: "/dev/nvme5n1 is in use by the host"}]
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
    TolvaError,
    resolve_drive,
    plan_physical_drive,
)


def read_drive(tv, name, groups):
    """The state, with the hotspare role of the named drive when it is a
    physical drive, and that physical drive."""
    state = tv.gather(groups=groups, vds=False, drives=[name])
    try:
        target = resolve_drive(state, name)['pd']
    except TolvaError:
        return state, None  # the planner reports it
    if target is not None:
        tv.read_hotspares(state, [target['pd_id']])
    return state, target


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        drive=dict(type='str', required=True),
        state=dict(type='str', choices=['present', 'absent'], default='present'),
        hotspare=dict(type='str', choices=['none', 'global', 'dedicated']),
        dedicated_to=dict(type='list', elements='dict', options=group_ref_options()),
    )
    module = AnsibleModule(
        argument_spec=argument_spec,
        supports_check_mode=True,
        required_if=[('hotspare', 'dedicated', ['dedicated_to'])],
    )
    tv = Tolvactl(module)
    params = module.params
    try:
        # The drive groups are read only when the plan names one: a dedicated
        # hotspare's groups (now or after the task), or the group of a member
        # drive that the task would hand back or make a hotspare (a refusal).
        groups = params['hotspare'] == 'dedicated'
        state, target = read_drive(tv, params['drive'], groups)
        if not groups and target is not None and (
                target['hotspare'] == 'dedicated'
                or (target['dg_id'] is not None and (params['state'] == 'absent' or params['hotspare'] not in (None, 'none')))):
            state, target = read_drive(tv, params['drive'], True)
    except TolvaError as exc:
        fail(module, exc)
    plan = plan_or_fail(module, tv, plan_physical_drive, state, params)
    finish(module, tv, plan, 'drive')


if __name__ == '__main__':
    main()
