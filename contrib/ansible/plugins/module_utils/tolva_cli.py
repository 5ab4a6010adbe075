# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""Running tolvactl and tolvamon for the modules of vantorix.tolva.

Every call is an argument list (never a shell line) with --format json; the
JSON document is read by tolva_model.  Commands that change the array are
refused in check mode here as well, so a plan that slipped through could not
send one.  The first command takes the host's lock (tolva_lock), which the
module then holds to its end: its reading, planning and sending are one step
for the other tasks on the host.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json
import os

from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_id_space import FIRST_IMPORTED_PD_ID
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_lock import (
    DEFAULT_LOCK_TIMEOUT,
    LOCK_PATH,
    HostLock,
)
from ansible_collections.vantorix.tolva.plugins.module_utils.tolva_model import (
    MODES,
    TolvaError,
    apply_pd_details,
    build_state,
    command_text,
    created_id,
    fill_argv,
    health_from_status,
    names_physical_drive,
    parse_envelope,
    state_changes,
)

DEFAULT_PORT = 50056
# The Debian package installs tolvactl in /usr/sbin and tolvamon in /usr/bin,
# which an unprivileged PATH may lack.
EXTRA_DIRS = ['/usr/sbin', '/usr/bin']
CHANGING_VERBS = frozenset(['create', 'delete', 'edit', 'set', 'start', 'stop', 'replace', 'restore', 'update'])


def common_argument_spec():
    return dict(
        daemon_port=dict(type='int', default=DEFAULT_PORT),
        tolvactl_path=dict(type='path'),
        lock_timeout=dict(type='int', default=DEFAULT_LOCK_TIMEOUT),
    )


def group_ref_options():
    """The options of a drive group named by what does not change: its member
    drives and, when given, its RAID mode."""
    return dict(
        members=dict(type='list', elements='str', required=True),
        mode=dict(type='str', choices=list(MODES)),
    )


def find_program(module, name, path_param):
    """The path of a program: the module parameter when given (it must then
    exist), else PATH and the package's directories.  None when not found."""
    given = module.params.get(path_param)
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            module.fail_json(msg='%s %s is not an executable file' % (path_param, given))
        return given
    return module.get_bin_path(name, required=False, opt_dirs=EXTRA_DIRS)


class Tolvactl(object):
    """tolvactl for one module.  reads_only: the module never changes the
    array (facts), so it shares the host's lock with other readers, as check
    mode does; any other module holds the lock alone."""

    def __init__(self, module, reads_only=False, lock_path=LOCK_PATH):
        self.module = module
        self.port = module.params['daemon_port']
        if not 0 < self.port < 65536:
            module.fail_json(msg='daemon_port %s is not a TCP port (1 to 65535)' % self.port)
        timeout = module.params['lock_timeout']
        if timeout < 0:
            module.fail_json(msg='lock_timeout %s is not a number of seconds (0 or more)' % timeout)
        self.path = find_program(module, 'tolvactl', 'tolvactl_path')
        if not self.path:
            module.fail_json(msg='tolvactl was not found on PATH nor in %s; set tolvactl_path' % ' or '.join(EXTRA_DIRS))
        self.reads_only = reads_only
        self.lock = HostLock(lock_path, exclusive=not (reads_only or module.check_mode), timeout=timeout)
        # the last read of the array and what it listed, which a failure is
        # compared with to tell whether the array changed under the plan
        self.last_read = None

    def run(self, argv):
        """The Result of one tolvactl command; TolvaError on any failure."""
        if argv and argv[0] in CHANGING_VERBS and (self.module.check_mode or self.reads_only):
            why = 'in check mode' if self.module.check_mode else 'from a module that only reads the array'
            raise TolvaError('refusing to send "%s" %s' % (command_text(argv), why))
        self.lock.acquire()
        cmd = [self.path] + list(argv) + ['--format', 'json', '--daemon-port', str(self.port)]
        rc, out, err = self.module.run_command(cmd, check_rc=False)
        return parse_envelope(argv, rc, out, err)

    def gather(self, nvme=True, groups=True, vds=True, cc=False, hotspares=None, drives=None):
        """Read the array.  hotspares: 'free' describes every physical drive
        outside a drive group (the only ones that can be hotspares), a list
        describes those PD IDs, None none.  drives: the names a play uses;
        when given, the NVMe drives are listed only if one of the names is
        not a physical drive's."""
        pd_rows = self.run(['list', 'physical_drive']) or []
        if nvme and drives is not None:
            nvme = not all(names_physical_drive(pd_rows, name) for name in drives)
        nvme_rows = self.run(['list', 'nvme_drive']) if nvme else []
        dg_rows, dg_details = [], {}
        if groups:
            dg_rows = self.run(['list', 'drive_group']) or []
            for row in dg_rows:
                dg_details[row['DgId']] = self.run(['describe', 'drive_group', str(row['DgId'])]) or {}
        vd_rows = self.run(['list', 'virtual_drive']) if vds else []
        cc_result = self.run(['describe', 'consistency_check']) if cc else None
        if hotspares == 'free':
            # drives of imported software-RAID arrays (IDs from 32 on) are
            # never hotspares of the daemon
            wanted = [row['PdId'] for row in pd_rows
                      if str(row.get('DgId')) in ('N/A', '-1', '') and row['PdId'] < FIRST_IMPORTED_PD_ID]
        else:
            wanted = list(hotspares or [])
        state = build_state(nvme_rows, pd_rows, dg_rows, dg_details, vd_rows or [], None, cc_result)
        self.read_hotspares(state, wanted)
        self.last_read = (state, {'groups': groups, 'vds': vds})
        return state

    def explain(self, exc):
        """When the array changed since it was last read, say so in the
        message of a failure (another program changed it under the plan,
        which the host's lock cannot stop).  Only a failure before any
        command was sent is explained: after one, the module's own commands
        changed the array too."""
        if self.last_read is None or getattr(exc, 'sent', None):
            return
        before, kinds = self.last_read
        try:
            after = self.gather(nvme=False, **kinds)
        except TolvaError:
            return
        changes = state_changes(before, after)
        if changes:
            exc.msg = ('%s while this task ran; run the play again to plan on the array as it is now '
                       '(the task stopped on: %s)' % ('; '.join(changes), exc.msg))

    def read_hotspares(self, state, pd_ids):
        """Fill in the hotspare roles of these physical drives."""
        details = {}
        for pd_id in pd_ids:
            details[pd_id] = self.run(['describe', 'physical_drive', str(pd_id)]) or {}
        apply_pd_details(state, details)

    def execute(self, steps):
        """Send the steps of a plan in order.  Returns the commands sent and the
        IDs of the objects made."""
        ids, sent = {}, []
        for st in steps:
            argv = fill_argv(st['argv'], ids)
            try:
                result = self.run(argv)
            except TolvaError as exc:
                exc.sent = sent
                raise
            sent.append(command_text(argv))
            if st.get('provides'):
                ids[st['provides']] = created_id(st['provides'], result)
        return sent, ids


def tolvamon_health(module, path_param='tolvamon_path'):
    """The health verdict of tolvamon status, or None without tolvamon."""
    path = find_program(module, 'tolvamon', path_param)
    if not path:
        return None
    cmd = [path, 'status', '--format', 'json', '--interval', '0', '--events', '0', '--timeout', '20s',
           '--daemon-port', str(module.params['daemon_port'])]
    # Its exit status is the health level (0 to 3), not a failure.
    rc, out, err = module.run_command(cmd, check_rc=False)
    try:
        health = health_from_status(json.loads(out))
    except ValueError:
        health = None
    if health is None:
        module.warn('tolvamon status gave no health verdict (exit status %s): %s' % (rc, (err or out).strip()[:300]))
    return health


def fail(module, exc, tv=None, **extra):
    """End the module with a failure.  tv: the Tolvactl whose last read the
    plan was made on, to tell whether the array changed under it."""
    if tv is not None:
        tv.explain(exc)
    result = dict(extra)
    if exc.code is not None:
        result['error_code'] = exc.code
    if exc.failed:
        result['failed_items'] = exc.failed
    if exc.command:
        result['command'] = exc.command
    sent = getattr(exc, 'sent', None)
    if sent:
        result['commands'] = sent
        result['changed'] = True
    module.fail_json(msg=exc.msg, **result)


def finish(module, tv, plan, name, refresh=None):
    """Carry out a plan (or, in check mode, only report it) and end the
    module.  name: the key under which the object's view is returned;
    refresh(ids): the object's view read back after the commands, with
    warnings."""
    for warning in plan['warnings']:
        module.warn(warning)
    commands = [command_text(st['argv']) for st in plan['steps']]
    result = {'changed': plan['changed'], name: plan['after']}
    if module._diff:
        result['diff'] = {'before': plan['before'], 'after': plan['after']}
    if module.check_mode or not plan['changed']:
        result['commands'] = commands
        module.exit_json(**result)
    try:
        sent, ids = tv.execute(plan['steps'])
    except TolvaError as exc:
        fail(module, exc, tv)
    result['commands'] = sent
    result['created_ids'] = ids
    if refresh is not None:
        try:
            view, warnings = refresh(ids)
        except TolvaError as exc:
            view, warnings = plan['after'], ['the result could not be read back: %s' % exc.msg]
        for warning in warnings:
            module.warn(warning)
        result[name] = view
        if 'diff' in result:
            result['diff']['after'] = view
    module.exit_json(**result)


def plan_or_fail(module, tv, planner, *args):
    """Run a planner; in check mode a missing object that an earlier task
    would make is reported as a change instead of a failure."""
    try:
        return planner(*args)
    except TolvaError as exc:
        if exc.pending and module.check_mode:
            return {'changed': True, 'steps': [], 'before': {}, 'after': {},
                    'warnings': ['%s; in check mode this is taken as the work of an earlier task' % exc.msg]}
        fail(module, exc, tv)
