#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tolva_virtual_drive
short_description: Create and delete Vantorix virtual drives
version_added: 1.0.0
description:
  - Creates a virtual drive (a volume carved out of a drive group) or deletes one.
  - "Matching: tolvactl gives a virtual drive no name, so a virtual drive is known by its drive group and
    its size. The drive group is named by its member drives (device path or NQN, compared by NQN and
    serial number; the group's members must be exactly the drives listed). The size is compared after
    rounding up to whole blocks of 4096 bytes, as the daemon allocates it. Without I(size) the task means
    the virtual drive that spans the whole group. The daemon's DG and VD IDs are never taken from the play."
  - With I(state=present), a virtual drive of that size in that group satisfies the task; one is created
    only when the group has none.
  - With I(state=absent), the one virtual drive of that size is deleted (its data is lost). When the group
    holds several of the same size they cannot be told apart, and the task fails and deletes nothing.
  - A command is sent only when no virtual drive matches the task, so a second run changes nothing.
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
    description: Returns the virtual drive before and after.
options:
  drive_group:
    description:
      - The drive group that holds the virtual drive, named by its members.
    type: dict
    required: true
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
  size:
    description:
      - The size, as a number of bytes or a text with a unit as tolvactl reads it
        (C(500GB) and C(1.5TB) in powers of 1000, C(100GiB) in powers of 1024).
      - When not given, the virtual drive spans the whole group; it is created only in a group that
        holds no virtual drive.
    type: raw
  state:
    description:
      - C(present) creates the virtual drive when the group has none of that size; C(absent) deletes it.
    type: str
    choices: [present, absent]
    default: present
  force:
    description:
      - Delete a virtual drive that is exported on an NVMe-oF target (tolvactl's C(--force)).
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: A 1 GB virtual drive on the RAID5 group
  vantorix.tolva.tolva_virtual_drive:
    drive_group:
      members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
      mode: RAID5
    size: 1GB

- name: A virtual drive that takes a whole RAID1 group
  vantorix.tolva.tolva_virtual_drive:
    drive_group:
      members: [/dev/nvme4n1, /dev/nvme5n1]

- name: Delete the 1 GB virtual drive, even while it is exported
  vantorix.tolva.tolva_virtual_drive:
    drive_group:
      members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
    size: 1GB
    state: absent
    force: true
'''

RETURN = r'''
virtual_drive:
  description: The virtual drive as the task leaves it (in check mode, as it would leave it).
    A virtual drive about to be created carries no IDs nor device path yet.
  returned: always
  type: dict
  sample:
    state: present
    drive_group: {mode: RAID5, members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]}
    dg_id: 0
    vd_id: 0
    size: 1000001536
    dev_path: /dev/tvd0n1
    exported: false
commands:
  description: The changing tolvactl commands that were sent (in check mode, that would be sent).
  returned: always
  type: list
  elements: str
  sample: ["tolvactl create virtual_drive 0 1000000000"]
created_ids:
  description: The ID the daemon gave a new virtual drive within its group.
  returned: when a virtual drive was created
  type: dict
  sample: {vd_id: 0}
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
  sample: [{kind: VD, dg_id: 0, id: 1, code: 9, message: "VD1 of DG0 is exported on NVMe-oF port 1; delete it with force"}]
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
    created_virtual_drive,
    parse_size,
    plan_virtual_drive,
)


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        drive_group=dict(type='dict', required=True, options=group_ref_options()),
        size=dict(type='raw'),
        state=dict(type='str', choices=['present', 'absent'], default='present'),
        force=dict(type='bool', default=False),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    tv = Tolvactl(module)
    try:
        if module.params['size'] is not None:
            parse_size(module.params['size'])  # a bad size fails before the daemon is asked
        state = tv.gather(drives=module.params['drive_group']['members'])
    except TolvaError as exc:
        fail(module, exc)
    plan = plan_or_fail(module, tv, plan_virtual_drive, state, module.params)

    def refresh(ids):
        if 'vd_id' not in ids:
            return plan['after'], []
        return created_virtual_drive(tv.gather(nvme=False), plan, ids['vd_id'])

    finish(module, tv, plan, 'virtual_drive', refresh)


if __name__ == '__main__':
    main()
