# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""How object IDs and sizes are laid out between the daemon and the imported
software-RAID (MD) arrays, as tolvactl and tolvamon take them from
src/tvapi/id_space.h; a unit test holds the two together."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

# The daemon's physical drives are 0 to 31 and its drive groups 0 to 3; from 32
# and 4 on they are imported MD objects, which the daemon does not manage.
FIRST_IMPORTED_PD_ID = 32
FIRST_IMPORTED_DG_ID = 4
LAST_DAEMON_PD_ID = FIRST_IMPORTED_PD_ID - 1
LAST_DAEMON_DG_ID = FIRST_IMPORTED_DG_ID - 1

# The daemon gives drive groups and virtual drives whole blocks of this size.
BLOCK_SIZE = 4096
# A physical drive's size counts sectors of this size.
SECTOR_SIZE = 512
