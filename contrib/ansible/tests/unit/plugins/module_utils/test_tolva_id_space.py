# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""The collection's ID spaces and sizes are those tolvactl and tolvamon are
built with: each value of tolva_id_space against the C++ header it restates,
whose path tests/run.sh gives in TOLVA_ID_SPACE_HEADER."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import os
import re
import unittest

from ansible_collections.vantorix.tolva.plugins.module_utils import tolva_id_space as ids

# Header name -> the module's name for the same value.
NAMES = {
    'kFirstMDPdId': 'FIRST_IMPORTED_PD_ID',
    'kFirstMDDgId': 'FIRST_IMPORTED_DG_ID',
    'kLastDaemonPdId': 'LAST_DAEMON_PD_ID',
    'kLastDaemonDgId': 'LAST_DAEMON_DG_ID',
    'kBlockBytes': 'BLOCK_SIZE',
    'kSectorBytes': 'SECTOR_SIZE',
}


def header_values(text):
    """The constants of the header: a number, or another constant less or plus a number."""
    values = {}
    for name, expr in re.findall(r'inline constexpr \w+ (k\w+) = ([^;]+);', text):
        m = re.fullmatch(r'(\d+)|(k\w+) ([-+]) (\d+)', expr.strip())
        if m is None:
            raise ValueError('cannot read %s = %s' % (name, expr))
        if m.group(1):
            values[name] = int(m.group(1))
        else:
            base = values[m.group(2)]
            values[name] = base - int(m.group(4)) if m.group(3) == '-' else base + int(m.group(4))
    return values


class IdSpaceTest(unittest.TestCase):
    def test_every_value_is_the_headers(self):
        with open(os.environ['TOLVA_ID_SPACE_HEADER']) as f:
            values = header_values(f.read())
        self.assertEqual(sorted(values), sorted(NAMES))
        for header_name, module_name in NAMES.items():
            self.assertEqual(getattr(ids, module_name), values[header_name], header_name)

    def test_the_reader_follows_expressions(self):
        text = ('inline constexpr int32_t kA = 32;\n'
                'inline constexpr int32_t kB = kA - 1;\n'
                'inline constexpr uint64_t kC = kB + 2;\n')
        self.assertEqual(header_values(text), {'kA': 32, 'kB': 31, 'kC': 33})
        with self.assertRaises(ValueError):
            header_values('inline constexpr int32_t kA = 1 << 5;\n')


if __name__ == '__main__':
    unittest.main()
