# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""Matching and planning of vantorix.tolva, from tolvactl's JSON results to
the commands a play would send.  No daemon is needed: the state is built from
results shaped as tolvactl --format json prints them."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import calendar
import copy
import json
import time
import unittest

from ansible_collections.vantorix.tolva.plugins.module_utils import tolva_model as tm


def nqn(i):
    return 'nqn.2014.08.org.nvmexpress:1d6f1d6fKS2%dA0SERIAL%d      KS-NV4200 2GB' % (i, i)


def serial(i):
    return 'KS2%dA0SERIAL%d' % (i, i)


def nvme_row(i):
    return {'DevPath': '/dev/nvme%dn1' % i, 'Model': 'KS-NV4200 2GB', 'Serial': serial(i), 'NQN': nqn(i),
            'Nsid': 1, 'Capacity': 2000000000, 'Numa': '0', 'Address': '0000:%02x:00.0' % i}


def pd_row(pd_id, i, dg_id=None, state='UNCONFIGURED_GOOD'):
    return {'PdId': pd_id, 'DgId': 'N/A' if dg_id is None else str(dg_id), 'Devpath': '/dev/nvme%dn1' % i,
            'Guid': nqn(i), 'Model': 'KS-NV4200 2GB', 'Serial': serial(i), 'Capacity': 2000000000,
            'SlotId': str(i), 'State': state, 'Progress': '', 'Status': '', 'Numa': '0'}


def pd_detail(hotspare):
    # describe physical_drive leaves the daemon's trailing blanks on the GUID
    return {'Attributes': {'hotspare': hotspare, 'locating': 'off'}, 'GUID': 'ignored      '}


def dg_row(dg_id, mode, vd_num, capacity, free):
    return {'DgId': dg_id, 'Mode': mode, 'VdNum': vd_num, 'Capacity': capacity, 'Free': free,
            'Used': capacity - free, 'State': 'OPTIMAL', 'Progress': '', 'Status': ''}


def dg_detail(pd_ids, speed='normal'):
    return {'PdIds': pd_ids, 'Attrs': {'rebuild_speed': speed, 'name': 'dg'}}


def vd_row(dg_id, vd_id, size, exported=False):
    return {'VdId': vd_id, 'DgId': dg_id, 'Size': size, 'DevPath': '/dev/tvd%dn%d' % (dg_id, vd_id + 1),
            'State': 'OPTIMAL', 'Exported': exported}


def cc_result(mode='off', base=0, policy='stop_on_error', excluded=None):
    return {'ScheduleMode': mode, 'ScheduleBaseTime': base, 'ExcludedDgs': excluded, 'Policy': policy,
            'NextScheduleTime': 0, 'CurrentTask': {'Running': False, 'SubTasks': None}}


RAID5 = ['/dev/nvme0n1', '/dev/nvme1n1', '/dev/nvme2n1']
RAID1 = ['/dev/nvme5n1', '/dev/nvme6n1']


def results():
    """An array of eight drives: DG0 RAID5 of nvme0-2 with two virtual drives
    (the second exported), DG1 RAID1 of nvme5-6 with one virtual drive over
    the whole group, nvme3 a global hotspare, nvme4 a free physical drive and
    nvme7 not a physical drive."""
    return {
        'nvme_rows': [nvme_row(7)],
        'pd_rows': [pd_row(0, 0, 0, 'ONLINE'), pd_row(1, 1, 0, 'ONLINE'), pd_row(2, 2, 0, 'ONLINE'),
                    pd_row(3, 3, None, 'HOTSPARE'), pd_row(4, 4), pd_row(5, 5, 1, 'ONLINE'),
                    pd_row(6, 6, 1, 'ONLINE')],
        'dg_rows': [dg_row(0, 'RAID5', 2, 3865575424, 1791832064), dg_row(1, 'RAID1', 1, 1932787712, 0)],
        'dg_details': {0: dg_detail([0, 1, 2]), 1: dg_detail([5, 6])},
        'vd_rows': [vd_row(0, 0, 1000001536), vd_row(0, 1, 1073741824, True), vd_row(1, 0, 1932787712)],
        'pd_details': {3: pd_detail('global'), 4: pd_detail('none')},
        'cc': cc_result(),
    }


def make_state(change=None):
    res = results()
    if change:
        change(res)
    # the results go through JSON as they do from tolvactl
    res = json.loads(json.dumps(res))
    res['dg_details'] = dict((int(k), v) for k, v in res['dg_details'].items())
    res['pd_details'] = dict((int(k), v) for k, v in res['pd_details'].items())
    return tm.build_state(**res)


def argvs(plan):
    return [s['argv'] for s in plan['steps']]


class PlanCases(unittest.TestCase):
    """Runs a table of cases: (name, change of the results, params, expected),
    expected being a list of argv (the steps), or ('error', text), or
    ('pending', text) for an object that an earlier task would make."""

    planner = None

    def run_cases(self, cases):
        for name, change, params, expected in cases:
            with self.subTest(name):
                state = make_state(change)
                before = copy.deepcopy(state)
                if isinstance(expected, tuple):
                    with self.assertRaises(tm.TolvaError) as ctx:
                        type(self).planner(state, params)
                    self.assertIn(expected[1], ctx.exception.msg)
                    self.assertEqual(ctx.exception.pending, expected[0] == 'pending', ctx.exception.msg)
                else:
                    plan = type(self).planner(state, params)
                    self.assertEqual(argvs(plan), expected)
                    self.assertEqual(plan['changed'], bool(expected))
                    if not expected:
                        self.assertEqual(plan['before'], plan['after'])
                    else:
                        self.assertNotEqual(plan['before'], plan['after'])
                    # before and after are plain data for the diff
                    self.assertEqual(json.loads(json.dumps(plan['before'])), plan['before'])
                    self.assertEqual(json.loads(json.dumps(plan['after'])), plan['after'])
                self.assertEqual(state, before, 'the planner must not change the state')


def set_hotspare(pd_id, value, state='HOTSPARE'):
    def change(res):
        res['pd_details'][pd_id] = pd_detail(value)
        for row in res['pd_rows']:
            if row['PdId'] == pd_id:
                row['State'] = state
    return change


class TestPhysicalDrivePlan(PlanCases):
    planner = staticmethod(tm.plan_physical_drive)

    def test_cases(self):
        nvme7 = '/dev/nvme7n1'
        self.run_cases([
            ('new drive by path', None, {'drive': nvme7}, [['create', 'physical_drive', nvme7, '--quiet']]),
            ('new drive by NQN', None, {'drive': nqn(7)}, [['create', 'physical_drive', nqn(7), '--quiet']]),
            ('NQN with the trailing blanks of describe', None, {'drive': nqn(7) + '   '},
             [['create', 'physical_drive', nqn(7), '--quiet']]),
            ('new global hotspare', None, {'drive': nvme7, 'hotspare': 'global'},
             [['create', 'physical_drive', nvme7, '--quiet'], ['edit', 'physical_drive', '{pd_id}', 'hotspare', 'global']]),
            ('new drive, hotspare none', None, {'drive': nvme7, 'hotspare': 'none'},
             [['create', 'physical_drive', nvme7, '--quiet']]),
            ('existing, role untouched', None, {'drive': '/dev/nvme3n1'}, []),
            ('global stays global', None, {'drive': '/dev/nvme3n1', 'hotspare': 'global'}, []),
            ('global to none', None, {'drive': '/dev/nvme3n1', 'hotspare': 'none'},
             [['edit', 'physical_drive', '3', 'hotspare', 'none']]),
            ('none to global', None, {'drive': '/dev/nvme4n1', 'hotspare': 'global'},
             [['edit', 'physical_drive', '4', 'hotspare', 'global']]),
            ('dedicated to one group', None,
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': RAID5}]},
             [['edit', 'physical_drive', '4', 'hotspare', '0']]),
            ('dedicated to two groups, sorted IDs', None,
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated',
              'dedicated_to': [{'members': RAID1, 'mode': 'RAID1'}, {'members': RAID5}]},
             [['edit', 'physical_drive', '4', 'hotspare', '0,1']]),
            ('dedicated already, members in another order and by NQN', set_hotspare(4, '0'),
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated',
              'dedicated_to': [{'members': [nqn(2), '/dev/nvme0n1', '/dev/nvme1n1']}]}, []),
            ('dedicated to both already', set_hotspare(4, '1,0'),
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': RAID5}, {'members': RAID1}]}, []),
            ('dedicated to one of two', set_hotspare(4, '0,1'),
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': RAID1}]},
             [['edit', 'physical_drive', '4', 'hotspare', '1']]),
            ('dedicated to global', set_hotspare(4, '0'), {'drive': '/dev/nvme4n1', 'hotspare': 'global'},
             [['edit', 'physical_drive', '4', 'hotspare', 'global']]),
            ('hand back a free drive', None, {'drive': '/dev/nvme4n1', 'state': 'absent'},
             [['delete', 'physical_drive', '4']]),
            ('hand back a hotspare', None, {'drive': nqn(3), 'state': 'absent'}, [['delete', 'physical_drive', '3']]),
            ('absent and not a physical drive', None, {'drive': nvme7, 'state': 'absent'}, []),
            ('absent and unknown', None, {'drive': '/dev/nvme9n1', 'state': 'absent'}, []),
            ('a member is not handed back', None, {'drive': '/dev/nvme1n1', 'state': 'absent'},
             ('error', 'is a member of DG0 (RAID5 of /dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1)')),
            ('a member cannot be a hotspare', None, {'drive': '/dev/nvme1n1', 'hotspare': 'global'},
             ('error', 'cannot be a hotspare')),
            ('nor its own group\'s', None,
             {'drive': '/dev/nvme1n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': RAID5}]},
             ('error', 'cannot be a hotspare')),
            ('unknown drive', None, {'drive': '/dev/nvme9n1'}, ('error', 'no NVMe drive known to the daemon')),
            ('drive named by neither path nor NQN', None, {'drive': 'nvme7'}, ('error', 'by device path')),
            ('dedicated group that does not exist', None,
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': ['/dev/nvme0n1', '/dev/nvme1n1']}]},
             ('pending', 'no drive group has exactly the members')),
            ('dedicated group of drives not yet physical drives', None,
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': [nvme7]}]},
             ('pending', 'not a physical drive yet')),
            ('dedicated group of another mode', None,
             {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': [{'members': RAID5, 'mode': 'RAID6'}]},
             ('error', 'is RAID5, not RAID6')),
            ('dedicated without groups', None, {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated', 'dedicated_to': []},
             ('error', 'needs dedicated_to')),
            ('groups without dedicated', None, {'drive': '/dev/nvme4n1', 'hotspare': 'global', 'dedicated_to': [{'members': RAID5}]},
             ('error', 'only for hotspare: dedicated')),
        ])

    def test_role_not_read(self):
        # a drive whose role was not described must not be planned on a guess
        state = make_state(lambda res: res['pd_details'].pop(4))
        with self.assertRaises(tm.TolvaError) as ctx:
            tm.plan_physical_drive(state, {'drive': '/dev/nvme4n1', 'hotspare': 'none'})
        self.assertIn('not known', ctx.exception.msg)

    def test_shared_nqn_is_ambiguous(self):
        def twins(res):
            res['nvme_rows'].append(dict(nvme_row(7), DevPath='/dev/nvme8n1', Serial='OTHER'))
        with self.assertRaises(tm.TolvaError) as ctx:
            tm.plan_physical_drive(make_state(twins), {'drive': nqn(7)})
        self.assertIn('names 2 drives', ctx.exception.msg)

    def test_views(self):
        plan = tm.plan_physical_drive(make_state(), {'drive': '/dev/nvme4n1', 'hotspare': 'dedicated',
                                                     'dedicated_to': [{'members': RAID1}]})
        self.assertEqual(plan['before'], {'state': 'present', 'dev_path': '/dev/nvme4n1', 'nqn': nqn(4),
                                          'serial': serial(4), 'hotspare': 'none'})
        self.assertEqual(plan['after']['dedicated_to'], [{'mode': 'RAID1', 'members': RAID1}])


def hotspare_member_candidate(res):
    res['pd_details'][4] = pd_detail('global')


class TestDriveGroupPlan(PlanCases):
    planner = staticmethod(tm.plan_drive_group)

    def test_cases(self):
        free = ['/dev/nvme4n1', '/dev/nvme7n1']
        self.run_cases([
            ('existing group', None, {'members': RAID5, 'mode': 'RAID5'}, []),
            ('existing group, members in another order and by NQN', None,
             {'members': [nqn(2), nqn(0), '/dev/nvme1n1'], 'mode': 'RAID5'}, []),
            ('create RAID1 in the play\'s order', lambda res: res['pd_rows'].append(pd_row(7, 7)),
             {'members': ['/dev/nvme7n1', '/dev/nvme4n1'], 'mode': 'RAID1'},
             [['create', 'drive_group', 'RAID1', '7', '4', '--quiet']]),
            ('create with background init and a rebuild speed', lambda res: res['pd_rows'].append(pd_row(7, 7)),
             {'members': free, 'mode': 'RAID0', 'init': 'background', 'rebuild_speed': 'high'},
             [['create', 'drive_group', 'RAID0', '4', '7', '--quiet', '--background-init'],
              ['edit', 'drive_group', '{dg_id}', 'rebuild_speed', 'high']]),
            ('rebuild speed of an existing group', None, {'members': RAID1, 'mode': 'RAID1', 'rebuild_speed': 'low'},
             [['edit', 'drive_group', '1', 'rebuild_speed', 'low']]),
            ('same rebuild speed', None, {'members': RAID1, 'mode': 'RAID1', 'rebuild_speed': 'normal'}, []),
            ('same members, another mode', None, {'members': RAID5, 'mode': 'RAID0'},
             ('error', 'changing the RAID mode would destroy its data')),
            ('a subset of a group', None, {'members': RAID5[:2], 'mode': 'RAID1'},
             ('error', 'already a member of DG0')),
            ('a member is a hotspare', None, {'members': ['/dev/nvme3n1', '/dev/nvme4n1'], 'mode': 'RAID1'},
             ('error', 'is a hotspare')),
            ('a member is a hotspare by its role', hotspare_member_candidate,
             {'members': ['/dev/nvme4n1'], 'mode': 'RAID0'}, ('error', 'is a hotspare')),
            ('a member is not a physical drive', None, {'members': free, 'mode': 'RAID1'},
             ('pending', '/dev/nvme7n1 is not a physical drive yet')),
            ('a drive named twice', None, {'members': ['/dev/nvme4n1', nqn(4)], 'mode': 'RAID1'},
             ('error', 'name one drive twice')),
            ('unknown member', None, {'members': ['/dev/nvme9n1'], 'mode': 'RAID0'}, ('error', 'no NVMe drive known')),
            ('no mode', None, {'members': RAID5}, ('error', 'mode is needed')),
            ('no members', None, {'members': [], 'mode': 'RAID0'}, ('error', 'at least one member')),
            ('delete an empty group', lambda res: (res['vd_rows'].pop(), res['dg_rows'][1].update(VdNum=0)),
             {'members': RAID1, 'state': 'absent'}, [['delete', 'drive_group', '1']]),
            ('delete a group with virtual drives, refused', None, {'members': RAID5, 'state': 'absent'},
             ('error', 'holds 2 virtual drive(s) (VD0 of 1000001536 bytes, VD1 of 1073741824 bytes)')),
            ('delete a group with virtual drives, forced', None, {'members': RAID5, 'mode': 'RAID5', 'state': 'absent', 'force': True},
             [['delete', 'virtual_drive', '0', '1', '0', '--force'], ['delete', 'drive_group', '0']]),
            ('delete a group whose virtual drives are not all listed', lambda res: res['dg_rows'][0].update(VdNum=3),
             {'members': RAID5, 'state': 'absent', 'force': True}, ('error', 'reports 3 virtual drive(s) but 2 are listed')),
            ('absent, another mode', None, {'members': RAID5, 'mode': 'RAID6', 'state': 'absent', 'force': True}, []),
            ('absent, no such group', None, {'members': RAID5[:2], 'state': 'absent', 'force': True}, []),
            ('absent, drives not physical drives', None, {'members': ['/dev/nvme7n1'], 'state': 'absent'}, []),
            ('absent, unknown drive', None, {'members': ['/dev/nvme9n1'], 'state': 'absent'}, []),
        ])

    def test_partial_overlap_warns(self):
        plan = tm.plan_drive_group(make_state(), {'members': RAID5[:2], 'state': 'absent'})
        self.assertFalse(plan['changed'])
        self.assertIn('DG0 (RAID5 of', plan['warnings'][0])

    def test_imported_groups_are_never_matched(self):
        def imported(res):
            res['dg_rows'][0]['DgId'] = 4
            res['dg_details'] = {4: dg_detail([0, 1, 2]), 1: dg_detail([5, 6])}
        plan = tm.plan_drive_group(make_state(imported), {'members': RAID5, 'state': 'absent', 'force': True})
        self.assertEqual(argvs(plan), [])


class TestVirtualDrivePlan(PlanCases):
    planner = staticmethod(tm.plan_virtual_drive)

    def test_cases(self):
        g5 = {'members': RAID5}
        g1 = {'members': RAID1, 'mode': 'RAID1'}
        self.run_cases([
            ('1GB exists (rounded up to blocks)', None, {'drive_group': g5, 'size': '1GB'}, []),
            ('1GiB exists', None, {'drive_group': g5, 'size': '1GiB'}, []),
            ('the same size in bytes', None, {'drive_group': g5, 'size': 1000001536}, []),
            ('a new size', None, {'drive_group': g5, 'size': '500MB'},
             [['create', 'virtual_drive', '0', '500000000']]),
            ('does not fit', None, {'drive_group': g5, 'size': '2GB'}, ('error', 'has 1791832064 bytes free')),
            ('whole group exists', None, {'drive_group': g1}, []),
            ('whole group, none there', lambda res: (res['vd_rows'].pop(), res['dg_rows'][1].update(VdNum=0, Free=1932787712)),
             {'drive_group': g1}, [['create', 'virtual_drive', '1']]),
            ('whole group, others there', None, {'drive_group': g5}, ('error', 'none spans the whole group')),
            ('delete', None, {'drive_group': g5, 'size': '1GB', 'state': 'absent'},
             [['delete', 'virtual_drive', '0', '0']]),
            ('delete with force', None, {'drive_group': g5, 'size': '1GB', 'state': 'absent', 'force': True},
             [['delete', 'virtual_drive', '0', '0', '--force']]),
            ('delete an exported one, refused', None, {'drive_group': g5, 'size': '1GiB', 'state': 'absent'},
             ('error', 'exported on an NVMe-oF target; set force: true')),
            ('delete an exported one, forced', None, {'drive_group': g5, 'size': '1GiB', 'state': 'absent', 'force': True},
             [['delete', 'virtual_drive', '0', '1', '--force']]),
            ('delete the whole-group one', None, {'drive_group': g1, 'state': 'absent'},
             [['delete', 'virtual_drive', '1', '0']]),
            ('two of one size', lambda res: res['vd_rows'].append(vd_row(0, 2, 1000001536)),
             {'drive_group': g5, 'size': '1GB', 'state': 'absent'}, ('error', 'cannot be told apart')),
            ('absent, no such size', None, {'drive_group': g5, 'size': '3MB', 'state': 'absent'}, []),
            ('absent, no such group', None, {'drive_group': {'members': RAID5[:2]}, 'size': '1GB', 'state': 'absent'}, []),
            ('group missing', None, {'drive_group': {'members': RAID5[:2]}, 'size': '1GB'}, ('pending', 'no drive group has exactly')),
            ('group of another mode', None, {'drive_group': {'members': RAID5, 'mode': 'RAID6'}, 'size': '1GB'},
             ('error', 'is RAID5, not RAID6')),
            ('zero size', None, {'drive_group': g5, 'size': '0'}, ('error', 'zero bytes')),
        ])

    def test_created_virtual_drive_is_read_back(self):
        plan = tm.plan_virtual_drive(make_state(), {'drive_group': {'members': RAID5}, 'size': '500MB'})
        grown = make_state(lambda res: res['vd_rows'].append(vd_row(0, 2, 500002816)))
        view, warnings = tm.created_virtual_drive(grown, plan, 2)
        self.assertEqual((view['vd_id'], view['size'], view['dev_path'], warnings), (2, 500002816, '/dev/tvd0n3', []))
        odd = make_state(lambda res: res['vd_rows'].append(vd_row(0, 2, 500006912)))
        view, warnings = tm.created_virtual_drive(odd, plan, 2)
        self.assertIn('will not recognise it', warnings[0])


def utc_mktime(tup):
    return calendar.timegm(tup)


class TestConsistencyCheckPlan(PlanCases):

    @staticmethod
    def planner(state, params):
        return tm.plan_consistency_check(state, params, mktime=utc_mktime, localtime=time.gmtime)

    def test_cases(self):
        may1 = 1714568400  # 2024-05-01 13:00 UTC

        def daily(res):
            res.update(cc=cc_result('daily', may1))

        self.run_cases([
            ('daily from a base time', None, {'schedule_mode': 'daily', 'base_time': '2024-05-01 13:00'},
             [['set', 'consistency_check', 'schedule_mode', 'daily', '2024/05/01', '13']]),
            ('tolvactl\'s own form', None, {'schedule_mode': 'weekly', 'base_time': '2024/5/1 7'},
             [['set', 'consistency_check', 'schedule_mode', 'weekly', '2024/05/01', '07']]),
            ('the same schedule', daily, {'schedule_mode': 'daily', 'base_time': '2024-05-01 13:00:00'}, []),
            ('the same mode, base kept', daily, {'schedule_mode': 'daily'}, []),
            ('another base time', daily, {'schedule_mode': 'daily', 'base_time': '2024-05-01 14:00'},
             [['set', 'consistency_check', 'schedule_mode', 'daily', '2024/05/01', '14']]),
            ('another mode needs a base', daily, {'schedule_mode': 'hourly'}, ('error', 'needs base_time')),
            ('off', daily, {'schedule_mode': 'off'}, [['set', 'consistency_check', 'schedule_mode', 'off']]),
            ('off already', None, {'schedule_mode': 'off'}, []),
            ('off with a base time', None, {'schedule_mode': 'off', 'base_time': '2024-05-01 13:00'},
             ('error', 'base_time is only for')),
            ('base time without a mode', None, {'base_time': '2024-05-01 13:00'}, ('error', 'needs schedule_mode')),
            ('policy', None, {'policy': 'auto_fix'}, [['set', 'consistency_check', 'policy', 'auto_fix']]),
            ('same policy', None, {'policy': 'stop_on_error'}, []),
            ('exclude a group', None, {'excluded_groups': [{'members': RAID1}]},
             [['set', 'consistency_check', 'excluded_dgs', '1']]),
            ('exclude both, sorted', None, {'excluded_groups': [{'members': RAID1}, {'members': RAID5}]},
             [['set', 'consistency_check', 'excluded_dgs', '0', '1']]),
            ('excluded already, in another order', lambda res: res.update(cc=cc_result(excluded=[1, 0])),
             {'excluded_groups': [{'members': RAID5}, {'members': RAID1}]}, []),
            ('exclude none', lambda res: res.update(cc=cc_result(excluded=[1])), {'excluded_groups': []},
             [['set', 'consistency_check', 'excluded_dgs', 'none']]),
            ('exclude none already', None, {'excluded_groups': []}, []),
            ('excluded group missing', None, {'excluded_groups': [{'members': RAID5[:1]}]}, ('pending', 'no drive group')),
            ('everything at once', None,
             {'schedule_mode': 'monthly', 'base_time': '2024-02-29 00:00', 'policy': 'auto_fix', 'excluded_groups': [{'members': RAID5}]},
             [['set', 'consistency_check', 'schedule_mode', 'monthly', '2024/02/29', '00'],
              ['set', 'consistency_check', 'policy', 'auto_fix'],
              ['set', 'consistency_check', 'excluded_dgs', '0']]),
            ('bad date', None, {'schedule_mode': 'daily', 'base_time': '2023-02-29 00:00'}, ('error', 'has no day 29')),
        ])

    def test_view_names_groups_and_local_time(self):
        state = make_state(lambda res: res.update(cc=cc_result('daily', 1714568400, excluded=[1])))
        plan = self.planner(state, {})
        self.assertEqual(plan['before'], {'schedule_mode': 'daily', 'base_time': '2024-05-01 13:00',
                                          'policy': 'stop_on_error',
                                          'excluded_groups': [{'mode': 'RAID1', 'members': RAID1}]})


class TestEnvelope(unittest.TestCase):

    def test_results(self):
        ok = json.dumps({'ErrorCode': 0, 'ErrorMessage': '', 'Result': {'DgId': 2}}, indent=4)
        cases = [
            ('plain', ok, {'DgId': 2}),
            ('progress dots before the document', '...' + ok, {'DgId': 2}),
            ('null result', '{"ErrorCode": 0, "ErrorMessage": "", "Result": null}', None),
        ]
        for name, out, expected in cases:
            with self.subTest(name):
                self.assertEqual(tm.parse_envelope(['create', 'drive_group'], 0, out, ''), expected)

    def test_failures(self):
        down = {'ErrorCode': 9, 'ErrorMessage': 'TOLVA service is not running', 'Result': None}
        pd_partial = {'ErrorCode': 1001, 'ErrorMessage': 'Failed to create some PD(s)', 'Result': [
            {'RequestedDevice': '/dev/nvme0n1', 'ErrorCode': 0, 'ErrorMessage': '', 'PdId': 0},
            {'RequestedDevice': '/dev/nvme2n1', 'ErrorCode': 9, 'ErrorMessage': '/dev/nvme2n1 is in use by the host', 'PdId': -1}]}
        dg_partial = {'ErrorCode': 1001, 'ErrorMessage': 'Failed to delete some DGs.', 'Result': {
            'SuccessfulDgIds': [], 'FailedDgIds': [{'Id': 0, 'ErrorCode': 9, 'ErrorMessage': 'DG0 still has 2 VD(s)'}]}}
        vd_partial = {'ErrorCode': 1001, 'ErrorMessage': 'Failed to delete some VDs.', 'Result': {
            'DgId': 0, 'SuccessfulVdIds': [2], 'FailedVdIds': [{'Id': 1, 'ErrorCode': 9, 'ErrorMessage': 'exported'}]}}
        edit_partial = {'ErrorCode': 1001, 'ErrorMessage': 'Failed to edit some PDs.', 'Result': {
            'SuccessfulPdIds': None, 'FailedPdIds': [{'Id': 0, 'ErrorCode': 9, 'ErrorMessage': 'PD0 is a member of DG0'}]}}
        cases = [
            ('daemon down', 9, json.dumps(down), '', 9, [], 'TOLVA service is not running'),
            ('PD create, partial', 233, json.dumps(pd_partial), '', 1001,
             [{'device': '/dev/nvme2n1', 'code': 9, 'message': '/dev/nvme2n1 is in use by the host'}],
             '/dev/nvme2n1: error 9: /dev/nvme2n1 is in use by the host'),
            ('DG delete, partial', 233, json.dumps(dg_partial), '', 1001,
             [{'id': 0, 'kind': 'DG', 'code': 9, 'message': 'DG0 still has 2 VD(s)'}], 'DG0: error 9: DG0 still has 2 VD(s)'),
            ('VD delete, partial', 233, json.dumps(vd_partial), '', 1001,
             [{'id': 1, 'kind': 'VD', 'dg_id': 0, 'code': 9, 'message': 'exported'}], 'DG0/VD1: error 9: exported'),
            ('PD edit, every item failed', 233, json.dumps(edit_partial), '', 1001,
             [{'id': 0, 'kind': 'PD', 'code': 9, 'message': 'PD0 is a member of DG0'}], 'PD0: error 9'),
            ('no document', 134, '', 'AddressSanitizer: SEGV\nAborted\n', 134, [], 'printed no JSON result (exit status 134): Aborted'),
            ('not a document', 3, 'Usage: tolvactl', 'Create drive group failed: Unsupported DG mode x\n', 3, [],
             'Unsupported DG mode x'),
        ]
        for name, rc, out, err, code, failed, text in cases:
            with self.subTest(name):
                with self.assertRaises(tm.TolvaError) as ctx:
                    tm.parse_envelope(['edit', 'physical_drive', '0', 'hotspare', 'global'], rc, out, err)
                self.assertEqual(ctx.exception.code, code)
                self.assertEqual(ctx.exception.failed, failed)
                self.assertIn(text, ctx.exception.msg)
                self.assertIn('tolvactl edit physical_drive 0 hotspare global', ctx.exception.msg)

    def test_created_ids_and_placeholders(self):
        self.assertEqual(tm.created_id('pd_id', [{'RequestedDevice': '/dev/nvme7n1', 'ErrorCode': 0, 'PdId': 7}]), 7)
        self.assertEqual(tm.created_id('dg_id', {'DgId': 2}), 2)
        self.assertEqual(tm.created_id('vd_id', {'DgId': 2, 'VdId': 3}), 3)
        with self.assertRaises(tm.TolvaError):
            tm.created_id('dg_id', None)
        self.assertEqual(tm.fill_argv(['edit', 'physical_drive', '{pd_id}', 'hotspare', 'global'], {'pd_id': 7}),
                         ['edit', 'physical_drive', '7', 'hotspare', 'global'])
        # only whole arguments are placeholders; an NQN is never formatted
        self.assertEqual(tm.fill_argv(['create', 'physical_drive', 'nqn.x:{pd_id}y'], {}),
                         ['create', 'physical_drive', 'nqn.x:{pd_id}y'])
        with self.assertRaises(tm.TolvaError):
            tm.fill_argv(['edit', 'drive_group', '{dg_id}', 'rebuild_speed', 'high'], {})
        self.assertEqual(tm.command_text(['create', 'physical_drive', nqn(7)]),
                         "tolvactl create physical_drive '%s'" % nqn(7))


class TestValues(unittest.TestCase):

    def test_sizes(self):
        cases = [('1GB', 10 ** 9), ('1 gb', 10 ** 9), ('10G', 10 ** 10), ('1GiB', 2 ** 30), ('1.5 GiB', 1610612736),
                 ('1,024k', 1024000), ('100MiB', 104857600), ('.5k', 500), ('100', 100), (4096, 4096),
                 ('2.5', 2), ('1TB', 10 ** 12), ('1e', 10 ** 18)]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual(tm.parse_size(text), expected)
        for text, message in [('0', 'zero bytes'), ('0.4', 'zero bytes'), ('10XB', 'unknown unit "XB"'),
                              ('GB', 'is not a size'), ('-1GB', 'is not a size'), ('abc', 'is not a size'),
                              (True, 'must be a number'), ('16EiB', 'too large'), (0, 'zero bytes')]:
            with self.subTest(text):
                with self.assertRaises(tm.TolvaError) as ctx:
                    tm.parse_size(text)
                self.assertIn(message, ctx.exception.msg)

    def test_blocks(self):
        for size, expected in [(1, 4096), (4096, 4096), (4097, 8192), (10 ** 9, 1000001536), (2 ** 30, 2 ** 30)]:
            with self.subTest(size):
                self.assertEqual(tm.round_to_blocks(size), expected)

    def test_base_times(self):
        for text, expected in [('2024-05-01 13:00', (2024, 5, 1, 13)), ('2024/05/01 13', (2024, 5, 1, 13)),
                               ('2024-5-1T07:00:00', (2024, 5, 1, 7)), ('2024-02-29 00:00', (2024, 2, 29, 0))]:
            with self.subTest(text):
                self.assertEqual(tm.parse_base_time(text), expected)
        for text, message in [('2023-02-29 10:00', 'has no day 29'), ('2024-13-01 10:00', 'no month 13'),
                              ('2024-05-01 24:00', 'hour must be 0 to 23'), ('2024-05-01 10:30', 'whole hour'),
                              ('2024-05-01', 'is not a date and hour'), ('2024/05-01 10', 'is not a date and hour'),
                              ('05/01/2024 10', 'is not a date and hour')]:
            with self.subTest(text):
                with self.assertRaises(tm.TolvaError) as ctx:
                    tm.parse_base_time(text)
                self.assertIn(message, ctx.exception.msg)
        self.assertEqual(tm.base_time_epoch((2024, 5, 1, 13), utc_mktime), 1714568400)

    def test_hotspare_roles(self):
        for text, expected in [('none', ('none', [])), ('', ('none', [])), (None, ('none', [])),
                               ('global', ('global', [])), ('2', ('dedicated', [2])), ('1,0', ('dedicated', [0, 1]))]:
            with self.subTest(text):
                self.assertEqual(tm.parse_hotspare(text), expected)
        with self.assertRaises(tm.TolvaError):
            tm.parse_hotspare('sometimes')


class TestStateAndFacts(unittest.TestCase):

    def test_state(self):
        state = make_state()
        pd3 = tm.find_pd(state, 3)
        self.assertEqual((pd3['dg_id'], pd3['hotspare'], pd3['nqn']), (None, 'global', nqn(3)))
        self.assertIsNone(tm.find_pd(state, 0)['hotspare'], 'members were not described')
        self.assertEqual(tm.find_dg(state, 1)['pd_ids'], [5, 6])
        self.assertEqual(state['consistency_check']['excluded_dg_ids'], [])
        self.assertEqual(tm.resolve_drive(state, '/dev/nvme7n1')['pd'], None)
        self.assertEqual(tm.resolve_drive(state, nqn(5))['pd']['pd_id'], 5)

    def test_facts(self):
        state = make_state(set_hotspare(4, '1', 'HOTSPARE'))
        facts = tm.facts_from_state(state, tm.health_from_status({'SchemaVersion': 1, 'Health': 'WARNING', 'Error': '',
                                                                  'Problems': ['DG1 ...'], 'Notes': []}))
        groups = dict((g['dg_id'], g) for g in facts['drive_groups'])
        self.assertEqual([m['serial'] for m in groups[0]['members']], [serial(0), serial(1), serial(2)])
        self.assertEqual(groups[0]['hotspares'], ['/dev/nvme3n1'])
        self.assertEqual(groups[1]['hotspares'], ['/dev/nvme3n1', '/dev/nvme4n1'])
        pd4 = [pd for pd in facts['physical_drives'] if pd['pd_id'] == 4][0]
        self.assertEqual(pd4['dedicated_to'], [{'mode': 'RAID1', 'members': RAID1}])
        self.assertEqual(facts['virtual_drives'][2]['drive_group'], {'mode': 'RAID1', 'members': RAID1})
        self.assertEqual(facts['health']['verdict'], 'WARNING')
        self.assertEqual(facts['nvme_drives'][0]['dev_path'], '/dev/nvme7n1')
        self.assertEqual(json.loads(json.dumps(facts)), facts)
        self.assertIsNone(tm.health_from_status({'SchemaVersion': 2, 'Health': 'OK'}))


def drop_pd(pd_id):
    def change(res):
        res['pd_rows'] = [row for row in res['pd_rows'] if row['PdId'] != pd_id]
    return change


class TestStateChanges(unittest.TestCase):
    """What another program changed in the array while a task ran, from two
    reads of it."""

    def test_cases(self):
        def nvme7_pd(pd_id):
            return lambda res: res['pd_rows'].append(pd_row(pd_id, 7))

        def new_group(res):
            res['pd_rows'][4]['DgId'] = '2'
            res['pd_rows'].append(pd_row(7, 7, 2, 'ONLINE'))
            res['dg_rows'].append(dg_row(2, 'RAID1', 0, 1932787712, 1932787712))
            res['dg_details'][2] = dg_detail([4, 7])

        def delete_vd(res):
            res['vd_rows'].pop(1)
            res['dg_rows'][0]['VdNum'] = 1

        def rebuilt_on_spare(res):
            res['pd_rows'][3].update(DgId='0', State='REBUILD')
            res['pd_rows'].pop(2)
            res['dg_details'][0] = dg_detail([0, 1, 3])

        def renumbered(res):
            res['pd_rows'][4]['PdId'] = 9
            res['pd_details'] = {3: pd_detail('global')}

        cases = [
            ('nothing', None, []),
            # the daemon's own progress is no change of the array
            ('states and progress', lambda res: res['dg_rows'][0].update(State='REBUILD', Progress='10%'), []),
            ('made a physical drive', nvme7_pd(7), ['/dev/nvme7n1 became PD7']),
            ('handed back', drop_pd(4), ['PD4 (/dev/nvme4n1) was handed back to the host']),
            ('handed back and made again', renumbered, ['/dev/nvme4n1 became PD9 (it was PD4)']),
            ('group made', new_group,
             ['PD4 (/dev/nvme4n1) joined DG2', '/dev/nvme7n1 became PD7',
              'DG2 (RAID1 of /dev/nvme4n1, /dev/nvme7n1) was created']),
            ('group deleted', lambda res: (res['dg_rows'].pop(1), res['vd_rows'].pop(2),
                                           res['pd_rows'][5].update(DgId='N/A'), res['pd_rows'][6].update(DgId='N/A')),
             ['PD5 (/dev/nvme5n1) left DG1', 'PD6 (/dev/nvme6n1) left DG1',
              'DG1 (RAID1 of /dev/nvme5n1, /dev/nvme6n1) was deleted', 'VD0 of DG1 (1932787712 bytes) was deleted']),
            ('virtual drive made', lambda res: res['vd_rows'].append(vd_row(0, 2, 1000001536)),
             ['VD2 of DG0 (1000001536 bytes) was created']),
            ('virtual drive deleted', delete_vd, ['VD1 of DG0 (1073741824 bytes) was deleted']),
            ('rebuilt on the hotspare', rebuilt_on_spare,
             ['PD3 (/dev/nvme3n1) joined DG0', 'PD2 (/dev/nvme2n1) was handed back to the host',
              'DG0 (RAID5 of /dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1) is now '
              'DG0 (RAID5 of /dev/nvme0n1, /dev/nvme1n1, /dev/nvme3n1)']),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.assertEqual(tm.state_changes(make_state(), make_state(change)), expected)


if __name__ == '__main__':
    unittest.main()
