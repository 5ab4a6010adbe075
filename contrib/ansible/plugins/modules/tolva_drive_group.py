#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tolva_drive_group
short_description: Create and delete Vantorix drive groups (RAID sets of physical drives)
version_added: 1.0.0
description:
  - Creates a drive group of a RAID mode out of physical drives, or deletes one.
  - "Matching: a drive group is known by its member drives and its RAID mode. The members are named
    by device path or NQN, looked up in the daemon's listings and compared by NQN and serial number;
    a group matches when its members are exactly the drives listed, in any order. The daemon's DG IDs
    are never taken from the play. Imported software-RAID (MD) groups are never matched."
  - A group of the same members with another RAID mode is refused, never rebuilt; changing the mode
    would destroy the group's data.
  - Deleting a group that holds virtual drives needs I(force=true); the virtual drives are deleted
    with it. Without it the task fails and deletes nothing.
  - Commands are sent only when the group differs from what the task asks for, so a second run changes nothing.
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
    description: Returns the drive group before and after.
options:
  members:
    description:
      - The member drives, by device path or NQN. They must be physical drives already
        (see M(vantorix.tolva.tolva_physical_drive)), outside any other drive group and not hotspares.
      - The order is the order the group is created in (for C(RAID10), the drives are paired in this order).
    type: list
    elements: str
    required: true
  mode:
    description:
      - The RAID mode, as tolvactl names it. Needed for I(state=present).
      - With I(state=absent), when given, a group of these members with another mode is left alone.
    type: str
    choices: [RAID0, RAID1, RAID5, RAID6, RAID10]
  state:
    description:
      - C(present) creates the group when no group has these members; C(absent) deletes it.
    type: str
    choices: [present, absent]
    default: present
  force:
    description:
      - Delete a group that holds virtual drives, and its virtual drives with it (their data is lost).
    type: bool
    default: false
  init:
    description:
      - How a new group is initialised. C(default) leaves it to the daemon, C(background) initialises
        while the group is in use, C(foreground) writes zeros first.
      - Only used when the group is created.
    type: str
    choices: [default, background, foreground]
    default: default
  rebuild_speed:
    description:
      - The group's rebuild speed. When not given it is left as it is.
    type: str
    choices: [low, normal, high]
'''

EXAMPLES = r'''
- name: A RAID5 group of three drives
  vantorix.tolva.tolva_drive_group:
    mode: RAID5
    members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
    rebuild_speed: high

- name: Delete a RAID1 group and the virtual drives it holds
  vantorix.tolva.tolva_drive_group:
    mode: RAID1
    members: [/dev/nvme4n1, /dev/nvme5n1]
    state: absent
    force: true
'''

RETURN = r'''
drive_group:
  description: The drive group as the task leaves it (in check mode, as it would leave it).
  returned: always
  type: dict
  sample:
    state: present
    dg_id: 0
    mode: RAID5
    members: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
    virtual_drives: 1
    rebuild_speed: normal
commands:
  description: The changing tolvactl commands that were sent (in check mode, that would be sent).
  returned: always
  type: list
  elements: str
  sample: ["tolvactl create drive_group RAID5 0 1 2 --quiet"]
created_ids:
  description: The ID the daemon gave a new drive group.
  returned: when a drive group was created
  type: dict
  sample: {dg_id: 0}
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
  sample: [{kind: DG, id: 0, code: 9, message: "DG0 still has 2 VD(s); delete them first"}]
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_cli import (
    Tolvactl,
    common_argument_spec,
    fail,
    finish,
    plan_or_fail,
)
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import (
    MODES,
    TolvaError,
    drive_group_view,
    find_dg,
    plan_drive_group,
    resolve_drive,
)


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(
        members=dict(type='list', elements='str', required=True),
        mode=dict(type='str', choices=list(MODES)),
        state=dict(type='str', choices=['present', 'absent'], default='present'),
        force=dict(type='bool', default=False),
        init=dict(type='str', choices=['default', 'background', 'foreground'], default='default'),
        rebuild_speed=dict(type='str', choices=['low', 'normal', 'high']),
    )
    module = AnsibleModule(
        argument_spec=argument_spec,
        supports_check_mode=True,
        required_if=[('state', 'present', ['mode'])],
    )
    tv = Tolvactl(module)
    try:
        # the virtual drives themselves matter only to a deletion
        state = tv.gather(drives=module.params['members'], vds=module.params['state'] == 'absent')
        # A hotspare may not become a member: read the roles of the named
        # drives that are outside every group (members cannot be hotspares).
        free = []
        for ref in module.params['members']:
            try:
                pd = resolve_drive(state, ref)['pd']
            except TolvaError:
                continue  # the planner reports it
            if pd is not None and pd['dg_id'] is None:
                free.append(pd['pd_id'])
        tv.read_hotspares(state, free)
    except TolvaError as exc:
        fail(module, exc)
    plan = plan_or_fail(module, tv, plan_drive_group, state, module.params)

    def refresh(ids):
        if 'dg_id' not in ids:
            return plan['after'], []
        after = tv.gather(nvme=False, vds=False)
        group = find_dg(after, ids['dg_id'])
        if group is None:
            return plan['after'], ['DG%s was created but is not listed' % ids['dg_id']]
        return drive_group_view(after, group), []

    finish(module, tv, plan, 'drive_group', refresh)


if __name__ == '__main__':
    main()
