#!/bin/sh
# The shipped alert rules: promtool checks them and runs their cases. Exit 77 (skipped) without
# promtool (Debian's prometheus package).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v promtool >/dev/null 2>&1 || { echo "promtool is not installed"; exit 77; }
promtool check rules "$here/../../contrib/tolvamon/tolva.rules.yml"
cd "$here"
promtool test rules tolva.rules.test.yml
