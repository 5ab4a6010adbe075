#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: tolva_facts
short_description: Gather the state and health of a Vantorix array as facts
version_added: 1.0.0
description:
  - Reads the NVMe drives that are not physical drives yet, the physical drives (with their hotspare roles),
    the drive groups (with their member drives), the virtual drives and the consistency-check settings
    through C(tolvactl --format json), and the health verdict through C(tolvamon status --format json)
    when tolvamon is found.
  - Sets them as C(ansible_facts.tolva). Drives carry their device path, NQN and serial number and drive
    groups their members, so that a play can name objects by what does not change; the daemon's IDs are
    included for information only.
  - Sends no changing command.
author:
  - the tolvactl developers (!UNKNOWN)
extends_documentation_fragment:
  - vantorix.tolva.tolva
attributes:
  check_mode:
    support: full
    description: Gathers the same facts in check mode.
  diff_mode:
    support: none
    description: Changes nothing, so there is no difference to show.
options:
  tolvamon_path:
    description:
      - Path of the C(tolvamon) program, for the health verdict.
      - By default C(tolvamon) is looked up on C(PATH), then in C(/usr/sbin) and C(/usr/bin); when it is not
        found the C(health) fact is left out. A path that is given must exist.
    type: path
'''

EXAMPLES = r'''
- name: Gather the array's state
  vantorix.tolva.tolva_facts:

- name: Show the RAID5 groups and their members
  ansible.builtin.debug:
    msg: "{{ ansible_facts.tolva.drive_groups | selectattr('mode', 'eq', 'RAID5') | map(attribute='members') | list }}"

- name: Stop when the array is not healthy
  ansible.builtin.assert:
    that: ansible_facts.tolva.health.verdict == 'OK'
'''

RETURN = r'''
ansible_facts:
  description: Facts about the array.
  returned: always
  type: complex
  contains:
    tolva:
      description: The array's state.
      returned: always
      type: complex
      contains:
        nvme_drives:
          description: NVMe drives that are not physical drives yet (dev_path, nqn, serial, model, capacity, numa, address).
          type: list
          elements: dict
          returned: always
        physical_drives:
          description:
            - Physical drives (pd_id, dg_id, dev_path, nqn, serial, model, capacity, slot_id, numa, state,
              progress, status).
            - Drives outside every drive group also carry C(hotspare) (none, global or dedicated) and,
              for dedicated ones, C(dedicated_to), the groups named by mode and members.
          type: list
          elements: dict
          returned: always
        drive_groups:
          description:
            - Drive groups (dg_id, mode, state, progress, status, capacity, free, used in bytes, vd_count,
              rebuild_speed, imported) with C(members) (pd_id, dev_path, nqn, serial of each) and
              C(hotspares), the drives that would stand in for a failed member.
          type: list
          elements: dict
          returned: always
        virtual_drives:
          description: Virtual drives (dg_id, vd_id, size in bytes, dev_path, state, exported, drive_group by mode and members).
          type: list
          elements: dict
          returned: always
        consistency_check:
          description:
            - The consistency-check settings. schedule_mode, base_time and next_schedule_time (local
              time, C(YYYY-MM-DD HH:MM), null when unset) with base_epoch and next_schedule_epoch,
              policy, excluded_groups (by mode and members), excluded_dg_ids and running.
          type: dict
          returned: always
        health:
          description:
            - The health verdict of C(tolvamon status), with verdict (OK, WARNING, CRITICAL or UNKNOWN),
              error, problems and notes.
          type: dict
          returned: when tolvamon is found and gives a verdict
          sample: {verdict: OK, error: "", problems: [], notes: []}
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_cli import (
    Tolvactl,
    common_argument_spec,
    fail,
    tolvamon_health,
)
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import (
    TolvaError,
    facts_from_state,
)


def main():
    argument_spec = common_argument_spec()
    argument_spec.update(tolvamon_path=dict(type='path'))
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    tv = Tolvactl(module, reads_only=True)
    try:
        state = tv.gather(cc=True, hotspares='free')
    except TolvaError as exc:
        fail(module, exc)
    health = tolvamon_health(module)
    module.exit_json(changed=False, ansible_facts={'tolva': facts_from_state(state, health)})


if __name__ == '__main__':
    main()
