# -*- coding: utf-8 -*-
# Copyright: the tolvactl developers
# All rights reserved by the tolvactl developers.

"""Run ansible-test sanity on the Python that runs ansible-test, with the
packages installed there (Debian's), instead of one virtual environment per
test filled by pip from the network.

ansible-test (2.14, as Debian 12 ships it) makes a virtual environment for
every sanity test that has Python requirements and bootstraps pip into it
from the network, which a machine without network access cannot do.  This
runner hands each test the running Python instead; the tests themselves run
unchanged.  Usage: python3 sanity_offline.py [ansible-test sanity options].
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import importlib
import sys


def use_running_python(args, python, name, coverage=False, minimize=False):  # pylint: disable=unused-argument
    """Stands in for ansible-test's create_sanity_virtualenv."""
    return python


def main():
    sanity = importlib.import_module('ansible_test._internal.commands.sanity')
    util_common = importlib.import_module('ansible_test._internal.util_common')

    def yaml_of_running_python(python):
        """Stands in for check_sanity_virtualenv_yaml, which reads what the
        making of a virtual environment recorded."""
        return util_common.yamlcheck(python)

    modules = [sanity]
    for name in ('import', 'mypy'):
        try:
            modules.append(importlib.import_module('ansible_test._internal.commands.sanity.' + name))
        except ImportError:
            pass
    for module in modules:
        if hasattr(module, 'create_sanity_virtualenv'):
            module.create_sanity_virtualenv = use_running_python
        if hasattr(module, 'check_sanity_virtualenv_yaml'):
            module.check_sanity_virtualenv_yaml = yaml_of_running_python
    cli = importlib.import_module('ansible_test._internal')
    sys.argv = ['ansible-test', 'sanity'] + sys.argv[1:]
    cli.main()


if __name__ == '__main__':
    main()
