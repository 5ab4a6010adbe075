# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""The state of a Vantorix array as tolvactl reports it, and the plans that
bring it to what a play asks for.

Everything here is pure: facts in (the JSON results of tolvactl), plan out
(the tolvactl commands to send and the before/after views of the object).
Nothing here runs a program, so all of it is tested without a daemon.

Objects are matched by what does not change.  A drive is its NQN and serial
number; the play names it by device path or NQN, and the name is resolved
through the daemon's current listings.  A drive group is the set of its
member drives (and its RAID mode).  A virtual drive is its drive group and its
size.  The daemon's numeric IDs are used only to build the commands, never to
decide which object a play means.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import calendar
import json
import re
import time
from fractions import Fraction

from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_id_space import (
    BLOCK_SIZE,
    FIRST_IMPORTED_DG_ID,
)

MODES = ('RAID0', 'RAID1', 'RAID5', 'RAID6', 'RAID10')
SCHEDULE_MODES = ('off', 'continuously', 'hourly', 'daily', 'weekly', 'monthly')
TIMED_SCHEDULE_MODES = ('hourly', 'daily', 'weekly', 'monthly')
POLICIES = ('stop_on_error', 'auto_fix')
REBUILD_SPEEDS = ('low', 'normal', 'high')
INIT_FLAGS = {'default': None, 'background': '--background-init', 'foreground': '--foreground-init'}
# Drive groups with IDs from FIRST_IMPORTED_DG_ID on are imported MD arrays: they
# are shown in facts but never matched.
PARTIAL_FAILURE = 1001

SIZE_UNITS = {
    '': 1, 'b': 1,
    'k': 10 ** 3, 'kb': 10 ** 3, 'ki': 2 ** 10, 'kib': 2 ** 10,
    'm': 10 ** 6, 'mb': 10 ** 6, 'mi': 2 ** 20, 'mib': 2 ** 20,
    'g': 10 ** 9, 'gb': 10 ** 9, 'gi': 2 ** 30, 'gib': 2 ** 30,
    't': 10 ** 12, 'tb': 10 ** 12, 'ti': 2 ** 40, 'tib': 2 ** 40,
    'p': 10 ** 15, 'pb': 10 ** 15, 'pi': 2 ** 50, 'pib': 2 ** 50,
    'e': 10 ** 18, 'eb': 10 ** 18, 'ei': 2 ** 60, 'eib': 2 ** 60,
}
_SIZE_RE = re.compile(r'^\s*([0-9][0-9,]*(?:\.[0-9]*)?|\.[0-9]+)\s*([A-Za-z]*)\s*$')
_BASE_TIME_RE = re.compile(
    r'^\s*(\d{4})([-/])(\d{1,2})\2(\d{1,2})[ T]+(\d{1,2})(?::(\d{2})(?::(\d{2}))?)?\s*$')


class TolvaError(Exception):
    """A failure to report to the operator.

    code and failed carry tolvactl's error code and per-item failures when the
    failure came from tolvactl.  pending marks a failure that only says an
    object the play needs does not exist yet: an earlier task of the same play
    would make it, so check mode reports it as a change instead of failing.
    """

    def __init__(self, msg, code=None, failed=None, command=None, pending=False):
        super(TolvaError, self).__init__(msg)
        self.msg = msg
        self.code = code
        self.failed = failed or []
        self.command = command
        self.pending = pending


class DriveNotFound(TolvaError):
    pass


# --------------------------------------------------------------------------
# tolvactl's JSON documents

def command_text(argv):
    """The command line of a tolvactl call, for messages and results."""
    words = []
    for arg in argv:
        if arg == '' or re.search(r'[^\w@%+=:,./{}-]', arg):
            words.append("'" + arg.replace("'", "'\"'\"'") + "'")
        else:
            words.append(arg)
    return ' '.join(['tolvactl'] + words)


def _load_document(stdout):
    text = stdout or ''
    start = text.find('{')
    if start < 0:
        return None
    try:
        doc = json.loads(text[start:])
    except ValueError:
        return None
    if not isinstance(doc, dict) or 'ErrorCode' not in doc:
        return None
    return doc


def failed_items(result):
    """The per-item failures of a partial failure, in tolvactl's order."""
    items = []
    if isinstance(result, list):
        # create physical_drive: one record per requested device
        for rec in result:
            if isinstance(rec, dict) and rec.get('ErrorCode'):
                items.append({'device': rec.get('RequestedDevice', ''),
                              'code': rec.get('ErrorCode'),
                              'message': rec.get('ErrorMessage', '')})
    elif isinstance(result, dict):
        for key, kind in (('FailedPdIds', 'PD'), ('FailedDgIds', 'DG'),
                          ('FailedVdIds', 'VD'), ('FailedIds', '')):
            for rec in result.get(key) or []:
                item = {'id': rec.get('Id'), 'code': rec.get('ErrorCode'),
                        'message': rec.get('ErrorMessage', ''), 'kind': kind}
                if kind == 'VD' and 'DgId' in result:
                    item['dg_id'] = result['DgId']
                items.append(item)
    return items


def item_text(item):
    if 'device' in item:
        name = item['device']
    elif item.get('kind') == 'VD' and 'dg_id' in item:
        name = 'DG%s/VD%s' % (item['dg_id'], item['id'])
    else:
        name = '%s%s' % (item.get('kind', ''), item.get('id'))
    return '%s: error %s: %s' % (name, item.get('code'), item.get('message'))


def parse_envelope(argv, rc, stdout, stderr):
    """The Result of a tolvactl --format json run, or TolvaError.

    A run that printed no JSON document fails with its exit status and the
    last line of its standard error (tolvactl's status line).
    """
    cmd = command_text(argv)
    doc = _load_document(stdout)
    if doc is None:
        lines = [line for line in (stderr or '').splitlines() if line.strip()]
        detail = (': ' + lines[-1].strip()) if lines else ''
        raise TolvaError('%s printed no JSON result (exit status %s)%s' % (cmd, rc, detail),
                         code=rc, command=cmd)
    code = doc.get('ErrorCode')
    if code == 0:
        return doc.get('Result')
    message = doc.get('ErrorMessage') or ('error code %s' % code)
    failed = failed_items(doc.get('Result'))
    if failed:
        message = '%s (%s)' % (message, '; '.join(item_text(i) for i in failed))
    raise TolvaError('%s [%s, error code %s]' % (message, cmd, code),
                     code=code, failed=failed, command=cmd)


def created_id(provides, result):
    """The ID that a create command reports for its new object."""
    try:
        if provides == 'pd_id':
            return int(result[0]['PdId'])
        if provides == 'dg_id':
            return int(result['DgId'])
        if provides == 'vd_id':
            return int(result['VdId'])
    except (LookupError, TypeError, ValueError):
        pass
    raise TolvaError('tolvactl did not report the ID of the new object (%s) in %r' % (provides, result))


PLACEHOLDERS = ('{pd_id}', '{dg_id}', '{vd_id}')


def fill_argv(argv, ids):
    """Put the IDs of objects made by earlier steps into a step's arguments."""
    out = []
    for arg in argv:
        if arg in PLACEHOLDERS:
            name = arg[1:-1]
            if name not in ids:
                raise TolvaError('no earlier step made the %s that "%s" needs' % (name, command_text(argv)))
            out.append(str(ids[name]))
        else:
            out.append(arg)
    return out


# --------------------------------------------------------------------------
# the state

def _text(value):
    return (value or '').rstrip()


def _opt_int(value):
    """tolvactl writes a missing ID as "N/A" (or -1); both mean none."""
    if value is None:
        return None
    try:
        number = int(value)
    except (TypeError, ValueError):
        return None
    return None if number < 0 else number


def parse_hotspare(value):
    """The hotspare attribute of a drive: none, global, or the IDs of the
    drive groups it is dedicated to ("0,2")."""
    text = (value or '').strip()
    if text in ('', 'none'):
        return 'none', []
    if text == 'global':
        return 'global', []
    try:
        ids = sorted(set(int(piece) for piece in text.split(',')))
    except ValueError:
        raise TolvaError('the daemon reports a hotspare role that is not understood: %r' % value)
    return 'dedicated', ids


def build_state(nvme_rows=None, pd_rows=None, dg_rows=None, dg_details=None,
                vd_rows=None, pd_details=None, cc=None):
    """The state of the array from the Results of tolvactl's commands.

    nvme_rows: list nvme_drive; pd_rows: list physical_drive; dg_rows: list
    drive_group; dg_details: {DG ID: describe drive_group}; vd_rows: list
    virtual_drive; pd_details: {PD ID: describe physical_drive}, for the drives
    whose hotspare role is wanted; cc: describe consistency_check.
    """
    pd_details = pd_details or {}
    dg_details = dg_details or {}
    state = {'nvme_drives': [], 'physical_drives': [], 'drive_groups': [],
             'virtual_drives': [], 'consistency_check': None}
    for row in nvme_rows or []:
        state['nvme_drives'].append({
            'dev_path': row.get('DevPath', ''),
            'nqn': _text(row.get('NQN')),
            'serial': _text(row.get('Serial')),
            'model': _text(row.get('Model')),
            'capacity': row.get('Capacity', 0),
            'numa': row.get('Numa', ''),
            'address': row.get('Address', ''),
        })
    for row in pd_rows or []:
        pd_id = row.get('PdId')
        pd = {
            'pd_id': pd_id,
            'dg_id': _opt_int(row.get('DgId')),
            'dev_path': row.get('Devpath', ''),
            'nqn': _text(row.get('Guid')),
            'serial': _text(row.get('Serial')),
            'model': _text(row.get('Model')),
            'capacity': row.get('Capacity', 0),
            'slot_id': _opt_int(row.get('SlotId')),
            'numa': row.get('Numa', ''),
            'state': row.get('State', ''),
            'progress': row.get('Progress', ''),
            'status': row.get('Status', ''),
            'hotspare': None,
            'hotspare_dg_ids': [],
        }
        state['physical_drives'].append(pd)
    apply_pd_details(state, pd_details)
    for row in dg_rows or []:
        dg_id = row.get('DgId')
        detail = dg_details.get(dg_id) or {}
        attrs = detail.get('Attrs') or {}
        state['drive_groups'].append({
            'dg_id': dg_id,
            'mode': row.get('Mode', ''),
            'state': row.get('State', ''),
            'progress': row.get('Progress', ''),
            'status': row.get('Status', ''),
            'capacity': row.get('Capacity', 0),
            'free': row.get('Free', 0),
            'used': row.get('Used', 0),
            'vd_count': row.get('VdNum', 0),
            'pd_ids': list(detail.get('PdIds') or []) if detail else None,
            'rebuild_speed': attrs.get('rebuild_speed'),
            'imported': dg_id is not None and dg_id >= FIRST_IMPORTED_DG_ID,
        })
    for row in vd_rows or []:
        state['virtual_drives'].append({
            'dg_id': row.get('DgId'),
            'vd_id': row.get('VdId'),
            'size': row.get('Size', 0),
            'dev_path': row.get('DevPath', ''),
            'state': row.get('State', ''),
            'exported': bool(row.get('Exported')),
        })
    if cc is not None:
        task = cc.get('CurrentTask') or {}
        state['consistency_check'] = {
            'schedule_mode': cc.get('ScheduleMode', ''),
            'base_time': cc.get('ScheduleBaseTime', 0) or 0,
            'policy': cc.get('Policy', ''),
            'next_schedule_time': cc.get('NextScheduleTime', 0) or 0,
            'excluded_dg_ids': sorted(set(cc.get('ExcludedDgs') or [])),
            'running': bool(task.get('Running')),
        }
    return state


def apply_pd_details(state, pd_details):
    """Take the hotspare roles from describe physical_drive results
    ({PD ID: Result})."""
    for pd in state['physical_drives']:
        detail = pd_details.get(pd['pd_id'])
        if detail is not None:
            attrs = detail.get('Attributes') or {}
            pd['hotspare'], pd['hotspare_dg_ids'] = parse_hotspare(attrs.get('hotspare'))


def find_pd(state, pd_id):
    for pd in state['physical_drives']:
        if pd['pd_id'] == pd_id:
            return pd
    return None


def find_dg(state, dg_id):
    for dg in state['drive_groups']:
        if dg['dg_id'] == dg_id:
            return dg
    return None


def drive_key(drive):
    return (drive['nqn'], drive['serial'])


def drive_label(drive):
    return drive.get('dev_path') or drive.get('nqn') or ('PD%s' % drive.get('pd_id'))


def group_members(state, group):
    members = []
    for pd_id in group.get('pd_ids') or []:
        pd = find_pd(state, pd_id)
        members.append(pd if pd is not None else {'pd_id': pd_id, 'nqn': '', 'serial': '', 'dev_path': ''})
    return members


def group_label(state, group):
    return 'DG%s (%s of %s)' % (group['dg_id'], group['mode'],
                                ', '.join(drive_label(m) for m in group_members(state, group)))


def group_view(state, group):
    return {'mode': group['mode'], 'members': [drive_label(m) for m in group_members(state, group)]}


def group_vds(state, group):
    return sorted((vd for vd in state['virtual_drives'] if vd['dg_id'] == group['dg_id']),
                  key=lambda vd: vd['vd_id'])


def state_changes(before, after):
    """What changed in the array between two reads of it, as texts: drives
    made physical drives or handed back, drives that joined or left a drive
    group, drive groups and virtual drives made or deleted.  Both reads must
    have listed the same kinds of objects (a read without drive groups lists
    none, which is not their deletion)."""
    changes = []
    old_pds = dict((drive_key(pd), pd) for pd in before['physical_drives'])
    new_pds = dict((drive_key(pd), pd) for pd in after['physical_drives'])
    for key, pd in sorted(new_pds.items(), key=lambda item: item[1]['pd_id']):
        old = old_pds.get(key)
        if old is None:
            changes.append('%s became PD%s' % (drive_label(pd), pd['pd_id']))
        elif old['pd_id'] != pd['pd_id']:
            changes.append('%s became PD%s (it was PD%s)' % (drive_label(pd), pd['pd_id'], old['pd_id']))
        elif old['dg_id'] != pd['dg_id']:
            if old['dg_id'] is None:
                moved = 'joined DG%s' % pd['dg_id']
            elif pd['dg_id'] is None:
                moved = 'left DG%s' % old['dg_id']
            else:
                moved = 'moved from DG%s to DG%s' % (old['dg_id'], pd['dg_id'])
            changes.append('PD%s (%s) %s' % (pd['pd_id'], drive_label(pd), moved))
    for key, pd in sorted(old_pds.items(), key=lambda item: item[1]['pd_id']):
        if key not in new_pds:
            changes.append('PD%s (%s) was handed back to the host' % (pd['pd_id'], drive_label(pd)))

    def groups(state):
        return dict((g['dg_id'], (g['mode'], sorted(drive_key(m) for m in group_members(state, g)),
                                  group_label(state, g))) for g in state['drive_groups'])

    old_dgs, new_dgs = groups(before), groups(after)
    for dg_id in sorted(set(old_dgs) | set(new_dgs)):
        old, new = old_dgs.get(dg_id), new_dgs.get(dg_id)
        if old is None:
            changes.append('%s was created' % new[2])
        elif new is None:
            changes.append('%s was deleted' % old[2])
        elif old[:2] != new[:2]:
            changes.append('%s is now %s' % (old[2], new[2]))

    def vds(state):
        return set((vd['dg_id'], vd['vd_id'], vd['size']) for vd in state['virtual_drives'])

    old_vds, new_vds = vds(before), vds(after)
    changes.extend('VD%s of DG%s (%d bytes) was created' % (vd[1], vd[0], vd[2]) for vd in sorted(new_vds - old_vds))
    changes.extend('VD%s of DG%s (%d bytes) was deleted' % (vd[1], vd[0], vd[2]) for vd in sorted(old_vds - new_vds))
    return changes


# --------------------------------------------------------------------------
# resolving the names a play uses

def resolve_drive(state, ref):
    """The drive that a play names by device path or NQN.

    Returns the drive's identity (NQN, serial, device path) and its physical
    drive record when it is one already.
    """
    if not isinstance(ref, str) or not ref.strip():
        raise TolvaError('a drive must be named by its device path (/dev/...) or its NQN (nqn....), got %r' % (ref,))
    name = ref.rstrip()
    if name.startswith('/dev/'):
        field, what = 'dev_path', 'device path'
    elif name.startswith('nqn.'):
        field, what = 'nqn', 'NQN'
    else:
        raise TolvaError('drive "%s": name drives by device path (/dev/...) or NQN (nqn....)' % name)
    found = {}
    for pd in state['physical_drives']:
        if pd.get(field) == name and pd['nqn']:
            found[drive_key(pd)] = {'ref': name, 'nqn': pd['nqn'], 'serial': pd['serial'],
                                    'dev_path': pd['dev_path'], 'pd': pd}
    for nvme in state['nvme_drives']:
        if nvme.get(field) == name and drive_key(nvme) not in found:
            found[drive_key(nvme)] = {'ref': name, 'nqn': nvme['nqn'], 'serial': nvme['serial'],
                                      'dev_path': nvme['dev_path'], 'pd': None}
    if not found:
        raise DriveNotFound('no NVMe drive known to the daemon has the %s "%s"' % (what, name))
    if len(found) > 1:
        raise TolvaError('the %s "%s" names %d drives (serial numbers %s); name the drive by a path or NQN of its own'
                         % (what, name, len(found), ', '.join(sorted(k[1] for k in found))))
    return list(found.values())[0]


def names_physical_drive(pd_rows, name):
    """Whether a drive name is the device path or NQN of one of these rows of
    list physical_drive (then the NVMe drives need not be read for it)."""
    if not isinstance(name, str):
        return False
    name = name.rstrip()
    return any(name in (row.get('Devpath'), _text(row.get('Guid'))) for row in pd_rows)


def resolve_members(state, refs, what='drive group'):
    """The drives of a member list; a drive named twice is an error."""
    if not refs:
        raise TolvaError('a %s needs at least one member drive' % what)
    drives = []
    seen = {}
    for ref in refs:
        drive = resolve_drive(state, ref)
        key = drive_key(drive)
        if key in seen:
            raise TolvaError('the members of the %s name one drive twice: "%s" and "%s"' % (what, seen[key], ref))
        seen[key] = ref
        drives.append(drive)
    return drives


def match_group(state, drives):
    """The managed drive group whose members are exactly these drives."""
    keys = set(drive_key(d) for d in drives)
    for group in state['drive_groups']:
        if group['imported'] or group['pd_ids'] is None:
            continue
        members = group_members(state, group)
        if set(drive_key(m) for m in members) == keys and len(members) == len(keys):
            return group
    return None


def groups_holding(state, drives):
    """The managed drive groups that hold any of these drives."""
    keys = set(drive_key(d) for d in drives)
    return [g for g in state['drive_groups']
            if not g['imported'] and any(drive_key(m) in keys for m in group_members(state, g))]


def find_group_by_members(state, group_ref, what='drive group'):
    """The existing drive group that a play names by its members (and,
    optionally, its mode).  Fails when there is none: pending when the drives
    are not all physical drives yet (an earlier task would make them)."""
    mode = group_ref.get('mode')
    drives = resolve_members(state, group_ref.get('members') or [], what)
    loose = [d['ref'] for d in drives if d['pd'] is None]
    if loose:
        raise TolvaError('no drive group holds %s: not a physical drive yet' % ', '.join(loose), pending=True)
    group = match_group(state, drives)
    if group is None:
        raise TolvaError('no drive group has exactly the members %s' % ', '.join(d['ref'] for d in drives),
                         pending=True)
    if mode and group['mode'] != mode:
        raise TolvaError('%s is %s, not %s' % (group_label(state, group), group['mode'], mode))
    return group


# --------------------------------------------------------------------------
# sizes and times

def parse_size(value):
    """A size as tolvactl reads it (10GB, 1.5GiB, 1,024k, or a number of
    bytes), as a whole number of bytes."""
    if isinstance(value, bool):
        raise TolvaError('size must be a number of bytes or a text such as 10GB or 1GiB, got %r' % (value,))
    if isinstance(value, int):
        number, unit = Fraction(value), ''
    else:
        match = _SIZE_RE.match(str(value))
        if not match:
            raise TolvaError('size "%s" is not a size such as 500GB, 1.5TiB or 1000000000' % value)
        digits = match.group(1).replace(',', '')
        if digits.endswith('.'):
            digits = digits[:-1]
        number, unit = Fraction(digits), match.group(2).lower()
        if unit not in SIZE_UNITS:
            raise TolvaError('size "%s": unknown unit "%s" (units: B, kB, KiB, MB, MiB, GB, GiB, TB, TiB, PB, PiB, EB, EiB)'
                             % (value, match.group(2)))
    size = int(number * SIZE_UNITS[unit])
    if size <= 0:
        raise TolvaError('size "%s" is zero bytes' % (value,))
    if size >= 2 ** 64:
        raise TolvaError('size "%s" is too large' % (value,))
    return size


def round_to_blocks(size):
    """The daemon gives a virtual drive whole blocks of 4096 bytes."""
    return -(-size // BLOCK_SIZE) * BLOCK_SIZE


def parse_base_time(value):
    """The base time of a consistency-check schedule: a date and a whole hour,
    "2024-05-01 13:00" or tolvactl's own "2024/05/01 13".  Returns
    (year, month, day, hour)."""
    match = _BASE_TIME_RE.match(str(value))
    if not match:
        raise TolvaError('base_time "%s" is not a date and hour such as "2024-05-01 13:00"' % value)
    year, month, day, hour = (int(match.group(i)) for i in (1, 3, 4, 5))
    minute, second = int(match.group(6) or 0), int(match.group(7) or 0)
    if not 1 <= month <= 12:
        raise TolvaError('base_time "%s": there is no month %d' % (value, month))
    if not 1 <= day <= calendar.monthrange(year, month)[1]:
        raise TolvaError('base_time "%s": %04d-%02d has no day %d' % (value, year, month, day))
    if not 0 <= hour <= 23:
        raise TolvaError('base_time "%s": the hour must be 0 to 23' % value)
    if minute or second:
        raise TolvaError('base_time "%s": the schedule starts on a whole hour (minutes and seconds 00)' % value)
    return year, month, day, hour


def base_time_epoch(ymdh, mktime=time.mktime):
    """The base time as seconds since 1970 in this host's time zone, as
    tolvactl computes it."""
    year, month, day, hour = ymdh
    return int(mktime((year, month, day, hour, 0, 0, 0, 0, -1)))


def epoch_text(epoch, localtime=time.localtime):
    if not epoch:
        return None
    return time.strftime('%Y-%m-%d %H:%M', localtime(epoch))


# --------------------------------------------------------------------------
# plans

def step(argv, provides=None):
    return {'argv': list(argv), 'provides': provides}


def new_plan(before, after, steps, warnings=None, **extra):
    plan = {'changed': bool(steps), 'steps': steps, 'before': before, 'after': after,
            'warnings': list(warnings or [])}
    plan.update(extra)
    return plan


def _drive_ident(drive):
    return {'dev_path': drive['dev_path'], 'nqn': drive['nqn'], 'serial': drive['serial']}


def hotspare_view(state, kind, dg_ids):
    view = {'hotspare': kind}
    if kind == 'dedicated':
        groups = []
        for dg_id in dg_ids:
            group = find_dg(state, dg_id)
            groups.append(group_view(state, group) if group else {'dg_id': dg_id})
        view['dedicated_to'] = groups
    return view


def plan_physical_drive(state, params):
    """Make a drive a physical drive (or hand it back) and set its hotspare
    role.  params: drive, state, hotspare (None: leave as it is), dedicated_to.
    The target physical drive's hotspare role must be in the state."""
    want = params.get('state') or 'present'
    try:
        drive = resolve_drive(state, params['drive'])
    except DriveNotFound as exc:
        if want == 'absent':
            return new_plan({'state': 'absent', 'drive': params['drive']},
                            {'state': 'absent', 'drive': params['drive']}, [],
                            ['%s; nothing to hand back' % exc.msg])
        raise
    pd = drive['pd']
    ident = _drive_ident(drive)
    before = dict(ident, state='present' if pd else 'absent')
    if pd is not None:
        before.update(hotspare_view(state, pd['hotspare'], pd['hotspare_dg_ids']))

    if want == 'absent':
        if pd is None:
            return new_plan(before, before, [])
        if pd['dg_id'] is not None:
            group = find_dg(state, pd['dg_id'])
            raise TolvaError('%s is a member of %s; delete the drive group before the drive'
                             % (drive['ref'], group_label(state, group) if group else 'DG%s' % pd['dg_id']))
        return new_plan(before, dict(ident, state='absent'), [step(['delete', 'physical_drive', str(pd['pd_id'])])])

    steps = []
    if pd is None:
        steps.append(step(['create', 'physical_drive', drive['ref'], '--quiet'], provides='pd_id'))
        target, current = '{pd_id}', ('none', [])
    else:
        if pd['dg_id'] is not None and params.get('hotspare') not in (None, 'none'):
            group = find_dg(state, pd['dg_id'])
            raise TolvaError('%s is a member of %s and cannot be a hotspare'
                             % (drive['ref'], group_label(state, group) if group else 'DG%s' % pd['dg_id']))
        if pd['hotspare'] is None and params.get('hotspare') is not None:
            raise TolvaError('the hotspare role of %s is not known' % drive['ref'])
        target, current = str(pd['pd_id']), (pd['hotspare'], list(pd['hotspare_dg_ids']))
    after = dict(ident, state='present')
    after.update(hotspare_view(state, current[0], current[1]))

    kind = params.get('hotspare')
    if kind is None:
        if params.get('dedicated_to'):
            raise TolvaError('dedicated_to needs hotspare: dedicated')
        return new_plan(before, after, steps)
    if kind not in ('none', 'global', 'dedicated'):
        raise TolvaError('hotspare must be none, global or dedicated, got "%s"' % kind)
    dg_ids = []
    if kind == 'dedicated':
        group_refs = params.get('dedicated_to') or []
        if not group_refs:
            raise TolvaError('hotspare: dedicated needs dedicated_to, the drive groups (named by their members)')
        for group_ref in group_refs:
            dg_ids.append(find_group_by_members(state, group_ref, 'drive group of dedicated_to')['dg_id'])
        dg_ids = sorted(set(dg_ids))
    elif params.get('dedicated_to'):
        raise TolvaError('dedicated_to is only for hotspare: dedicated')
    if (kind, dg_ids) != (current[0], sorted(current[1])):
        value = ','.join(str(i) for i in dg_ids) if kind == 'dedicated' else kind
        steps.append(step(['edit', 'physical_drive', target, 'hotspare', value]))
    after = dict(ident, state='present')
    after.update(hotspare_view(state, kind, dg_ids))
    return new_plan(before, after, steps)


def drive_group_view(state, group):
    return {'state': 'present', 'dg_id': group['dg_id'], 'mode': group['mode'],
            'members': [drive_label(m) for m in group_members(state, group)],
            'virtual_drives': group['vd_count'],
            'rebuild_speed': group.get('rebuild_speed')}


def plan_drive_group(state, params):
    """Create or delete a drive group named by its members and mode.
    params: members, mode, state, force, init, rebuild_speed."""
    want = params.get('state') or 'present'
    mode = params.get('mode')
    refs = params.get('members') or []
    if mode is not None and mode not in MODES:
        raise TolvaError('mode must be one of %s, got "%s"' % (', '.join(MODES), mode))
    absent_view = {'state': 'absent', 'mode': mode, 'members': list(refs)}

    if want == 'absent':
        try:
            drives = resolve_members(state, refs)
        except DriveNotFound as exc:
            return new_plan(absent_view, absent_view, [], ['%s, so no drive group holds it' % exc.msg])
        group = match_group(state, drives) if all(d['pd'] for d in drives) else None
        warnings = []
        if group is None:
            overlap = groups_holding(state, drives)
            if overlap:
                warnings.append('no drive group has exactly these members; %s hold%s some of them and %s left alone'
                                % (', '.join(group_label(state, g) for g in overlap),
                                   's' if len(overlap) == 1 else '', 'is' if len(overlap) == 1 else 'are'))
            return new_plan(absent_view, absent_view, [], warnings)
        if mode and group['mode'] != mode:
            warnings.append('%s is %s, not %s; it is left alone' % (group_label(state, group), group['mode'], mode))
            return new_plan(absent_view, absent_view, [], warnings)
        before = drive_group_view(state, group)
        vds = group_vds(state, group)
        if len(vds) != group['vd_count']:
            raise TolvaError('%s reports %d virtual drive(s) but %d are listed; nothing is deleted'
                             % (group_label(state, group), group['vd_count'], len(vds)))
        steps = []
        if vds:
            if not params.get('force'):
                raise TolvaError('%s holds %d virtual drive(s) (%s); deleting the group destroys their data. '
                                 'Set force: true to delete the virtual drives with the group'
                                 % (group_label(state, group), len(vds),
                                    ', '.join('VD%s of %d bytes' % (vd['vd_id'], vd['size']) for vd in vds)))
            steps.append(step(['delete', 'virtual_drive', str(group['dg_id'])]
                              + [str(vd['vd_id']) for vd in reversed(vds)] + ['--force']))
        steps.append(step(['delete', 'drive_group', str(group['dg_id'])]))
        return new_plan(before, dict(absent_view, mode=group['mode']), steps)

    if mode is None:
        raise TolvaError('mode is needed to create or keep a drive group')
    speed = params.get('rebuild_speed')
    if speed is not None and speed not in REBUILD_SPEEDS:
        raise TolvaError('rebuild_speed must be one of %s, got "%s"' % (', '.join(REBUILD_SPEEDS), speed))
    init = params.get('init') or 'default'
    if init not in INIT_FLAGS:
        raise TolvaError('init must be one of %s, got "%s"' % (', '.join(sorted(INIT_FLAGS)), init))
    drives = resolve_members(state, refs)
    group = match_group(state, drives) if all(d['pd'] for d in drives) else None
    if group is not None:
        if group['mode'] != mode:
            raise TolvaError('%s is %s, not %s; changing the RAID mode would destroy its data. '
                             'Delete the group first (state: absent) to build it anew'
                             % (group_label(state, group), group['mode'], mode))
        before = drive_group_view(state, group)
        after = dict(before)
        steps = []
        if speed is not None and group.get('rebuild_speed') != speed:
            steps.append(step(['edit', 'drive_group', str(group['dg_id']), 'rebuild_speed', speed]))
            after['rebuild_speed'] = speed
        return new_plan(before, after, steps)

    loose = [d['ref'] for d in drives if d['pd'] is None]
    if loose:
        raise TolvaError('%s %s not a physical drive yet; make %s one with vantorix.tolva.tolva_physical_drive first'
                         % (', '.join(loose), 'is' if len(loose) == 1 else 'are', 'it' if len(loose) == 1 else 'them'),
                         pending=True)
    for drive in drives:
        pd = drive['pd']
        if pd['dg_id'] is not None:
            other = find_dg(state, pd['dg_id'])
            raise TolvaError('%s is already a member of %s; a drive belongs to one drive group only'
                             % (drive['ref'], group_label(state, other) if other else 'DG%s' % pd['dg_id']))
        if pd['state'] == 'HOTSPARE' or pd.get('hotspare') in ('global', 'dedicated'):
            raise TolvaError('%s is a hotspare; set its hotspare role to none before it joins a drive group'
                             % drive['ref'])
    argv = ['create', 'drive_group', mode] + [str(d['pd']['pd_id']) for d in drives] + ['--quiet']
    if INIT_FLAGS[init]:
        argv.append(INIT_FLAGS[init])
    steps = [step(argv, provides='dg_id')]
    if speed is not None:
        steps.append(step(['edit', 'drive_group', '{dg_id}', 'rebuild_speed', speed]))
    after = {'state': 'present', 'mode': mode, 'members': [drive_label(d) for d in drives],
             'virtual_drives': 0, 'rebuild_speed': speed}
    return new_plan(absent_view, after, steps)


def virtual_drive_view(state, group, vd):
    return {'state': 'present', 'drive_group': group_view(state, group), 'dg_id': vd['dg_id'],
            'vd_id': vd['vd_id'], 'size': vd['size'], 'dev_path': vd['dev_path'], 'exported': vd['exported']}


def plan_virtual_drive(state, params):
    """Create or delete a virtual drive named by its drive group and size.
    params: drive_group ({members, mode}), size (None: the whole group),
    state, force."""
    want = params.get('state') or 'present'
    group_ref = params.get('drive_group') or {}
    size = params.get('size')
    wanted = round_to_blocks(parse_size(size)) if size is not None else None
    absent_view = {'state': 'absent', 'drive_group': {'mode': group_ref.get('mode'), 'members': list(group_ref.get('members') or [])},
                   'size': wanted}
    try:
        group = find_group_by_members(state, group_ref, 'drive group of the virtual drive')
    except TolvaError as exc:
        if want == 'absent' and (exc.pending or isinstance(exc, DriveNotFound)):
            return new_plan(absent_view, absent_view, [], ['%s; no virtual drive to delete' % exc.msg])
        raise
    vds = group_vds(state, group)
    if wanted is None:
        matches = [vd for vd in vds if vd['size'] == group['capacity']]
    else:
        matches = [vd for vd in vds if vd['size'] == wanted]
    absent_view['drive_group'] = group_view(state, group)

    if want == 'absent':
        if not matches:
            return new_plan(absent_view, absent_view, [])
        if len(matches) > 1:
            raise TolvaError('%s holds %d virtual drives of %d bytes (VD %s); they cannot be told apart, so none is deleted'
                             % (group_label(state, group), len(matches), matches[0]['size'],
                                ', '.join(str(vd['vd_id']) for vd in matches)))
        vd = matches[0]
        if vd['exported'] and not params.get('force'):
            raise TolvaError('VD%s of %s (%d bytes) is exported on an NVMe-oF target; set force: true to delete it'
                             % (vd['vd_id'], group_label(state, group), vd['size']))
        argv = ['delete', 'virtual_drive', str(group['dg_id']), str(vd['vd_id'])]
        if params.get('force'):
            argv.append('--force')
        return new_plan(virtual_drive_view(state, group, vd), dict(absent_view, size=vd['size']), [step(argv)])

    if matches:
        view = virtual_drive_view(state, group, matches[0])
        return new_plan(view, view, [])
    if wanted is None:
        if vds:
            raise TolvaError('%s already holds %d virtual drive(s) and none spans the whole group; '
                             'give size for another virtual drive' % (group_label(state, group), len(vds)))
        argv = ['create', 'virtual_drive', str(group['dg_id'])]
        wanted_after = group['free']
    else:
        if wanted > group['free']:
            raise TolvaError('%s has %d bytes free; a virtual drive of %d bytes does not fit'
                             % (group_label(state, group), group['free'], wanted))
        argv = ['create', 'virtual_drive', str(group['dg_id']), str(parse_size(size))]
        wanted_after = wanted
    after = {'state': 'present', 'drive_group': group_view(state, group), 'size': wanted_after}
    return new_plan(absent_view, after, [step(argv, provides='vd_id')],
                    dg_id=group['dg_id'], expected_size=wanted_after)


def created_virtual_drive(state, plan, vd_id):
    """The view of the virtual drive a plan created, read back from the
    daemon, and a warning when its size is not the one the plan expects (a
    later run would then not match it)."""
    group = find_dg(state, plan['dg_id'])
    for vd in state['virtual_drives']:
        if vd['dg_id'] == plan['dg_id'] and vd['vd_id'] == vd_id and group is not None:
            warnings = []
            if vd['size'] != plan['expected_size']:
                warnings.append('the daemon gave VD%s of DG%s %d bytes, not the %d bytes expected; '
                                'a later run will not recognise it by its size'
                                % (vd_id, plan['dg_id'], vd['size'], plan['expected_size']))
            return virtual_drive_view(state, group, vd), warnings
    return plan['after'], ['VD%s of DG%s was created but is not listed' % (vd_id, plan['dg_id'])]


def cc_view(state, cc, localtime=time.localtime):
    excluded = []
    for dg_id in cc['excluded_dg_ids']:
        group = find_dg(state, dg_id)
        excluded.append(group_view(state, group) if group else {'dg_id': dg_id})
    return {'schedule_mode': cc['schedule_mode'],
            'base_time': epoch_text(cc['base_time'], localtime),
            'policy': cc['policy'],
            'excluded_groups': excluded}


def plan_consistency_check(state, params, mktime=time.mktime, localtime=time.localtime):
    """Set the consistency-check schedule, policy and excluded drive groups.
    params: schedule_mode, base_time, policy, excluded_groups (None: leave
    as it is; [] excludes no group)."""
    cur = state['consistency_check']
    if cur is None:
        raise TolvaError('the consistency-check settings were not read')
    steps = []
    new = dict(cur)
    mode = params.get('schedule_mode')
    base = params.get('base_time')
    if mode is None and base is not None:
        raise TolvaError('base_time needs schedule_mode')
    if mode is not None:
        if mode not in SCHEDULE_MODES:
            raise TolvaError('schedule_mode must be one of %s, got "%s"' % (', '.join(SCHEDULE_MODES), mode))
        if mode not in TIMED_SCHEDULE_MODES:
            if base is not None:
                raise TolvaError('base_time is only for the schedule modes %s' % ', '.join(TIMED_SCHEDULE_MODES))
            if cur['schedule_mode'] != mode:
                steps.append(step(['set', 'consistency_check', 'schedule_mode', mode]))
                new.update(schedule_mode=mode, base_time=0)
        elif base is None:
            if cur['schedule_mode'] != mode:
                raise TolvaError('schedule_mode %s needs base_time, the date and hour the schedule counts from' % mode)
        else:
            ymdh = parse_base_time(base)
            epoch = base_time_epoch(ymdh, mktime)
            if cur['schedule_mode'] != mode or cur['base_time'] != epoch:
                steps.append(step(['set', 'consistency_check', 'schedule_mode', mode,
                                   '%04d/%02d/%02d' % ymdh[:3], '%02d' % ymdh[3]]))
                new.update(schedule_mode=mode, base_time=epoch)
    policy = params.get('policy')
    if policy is not None:
        if policy not in POLICIES:
            raise TolvaError('policy must be one of %s, got "%s"' % (', '.join(POLICIES), policy))
        if cur['policy'] != policy:
            steps.append(step(['set', 'consistency_check', 'policy', policy]))
            new['policy'] = policy
    group_refs = params.get('excluded_groups')
    if group_refs is not None:
        ids = sorted(set(find_group_by_members(state, group_ref, 'excluded drive group')['dg_id'] for group_ref in group_refs))
        if ids != sorted(cur['excluded_dg_ids']):
            steps.append(step(['set', 'consistency_check', 'excluded_dgs'] + ([str(i) for i in ids] or ['none'])))
            new['excluded_dg_ids'] = ids
    return new_plan(cc_view(state, cur, localtime), cc_view(state, new, localtime), steps)


# --------------------------------------------------------------------------
# facts

def facts_from_state(state, health=None, localtime=time.localtime):
    """ansible_facts.tolva: the state with drives named by path, NQN and
    serial, groups by their members."""
    pds = []
    for pd in state['physical_drives']:
        item = {k: pd[k] for k in ('pd_id', 'dg_id', 'dev_path', 'nqn', 'serial', 'model', 'capacity',
                                   'slot_id', 'numa', 'state', 'progress', 'status')}
        if pd['hotspare'] is not None:
            item.update(hotspare_view(state, pd['hotspare'], pd['hotspare_dg_ids']))
        pds.append(item)
    groups = []
    for group in state['drive_groups']:
        item = {k: group[k] for k in ('dg_id', 'mode', 'state', 'progress', 'status', 'capacity',
                                      'free', 'used', 'vd_count', 'rebuild_speed', 'imported')}
        item['members'] = [{'pd_id': m.get('pd_id'), 'dev_path': m.get('dev_path', ''),
                            'nqn': m.get('nqn', ''), 'serial': m.get('serial', '')}
                           for m in group_members(state, group)]
        item['hotspares'] = [drive_label(pd) for pd in state['physical_drives']
                             if pd['hotspare'] == 'global'
                             or (pd['hotspare'] == 'dedicated' and group['dg_id'] in pd['hotspare_dg_ids'])]
        groups.append(item)
    vds = []
    for vd in state['virtual_drives']:
        item = dict(vd)
        group = find_dg(state, vd['dg_id'])
        item['drive_group'] = group_view(state, group) if group else None
        vds.append(item)
    facts = {'nvme_drives': [dict(d) for d in state['nvme_drives']],
             'physical_drives': pds, 'drive_groups': groups, 'virtual_drives': vds}
    cc = state['consistency_check']
    if cc is not None:
        view = cc_view(state, cc, localtime)
        view.update(base_epoch=cc['base_time'], next_schedule_epoch=cc['next_schedule_time'],
                    next_schedule_time=epoch_text(cc['next_schedule_time'], localtime),
                    excluded_dg_ids=list(cc['excluded_dg_ids']), running=cc['running'])
        facts['consistency_check'] = view
    if health is not None:
        facts['health'] = health
    return facts


def health_from_status(doc):
    """The health verdict of tolvamon status --format json."""
    if not isinstance(doc, dict) or doc.get('SchemaVersion') != 1 or 'Health' not in doc:
        return None
    return {'verdict': doc.get('Health'), 'error': doc.get('Error', ''),
            'problems': doc.get('Problems') or [], 'notes': doc.get('Notes') or []}
