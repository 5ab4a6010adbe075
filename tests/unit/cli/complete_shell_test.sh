#!/usr/bin/env bash
# Loads the completion script that complete_demo generates into a real shell and completes verbs,
# nouns, flags, flag values and live candidates (IDs read from a file at completion time).
#
#   complete_shell_test.sh bash|zsh|fish PATH_TO_complete_demo
#
# bash: the registered function is called with COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT
#       set the way readline sets them, once without and (when installed) once with the
#       bash-completion package.
# fish: `complete -C LINE` in a non-interactive fish.
# zsh:  an interactive zsh inside a private tmux server; keys are sent, the screen is read back.
# Exit status 0 when every case passes, 77 when the shell is missing (skipped).
set -u

shell=$1
demo=$2
if ! command -v "$shell" >/dev/null 2>&1; then
  echo "SKIP: $shell is not installed"
  exit 77
fi

work=$(mktemp -d)
# shellcheck source=../../shell_completion_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../shell_completion_lib.sh"
trap 'cleanup' EXIT
cleanup() {
  if [[ -n ${tmux_socket-} ]]; then tmux -S "$tmux_socket" kill-server 2>/dev/null; fi
  rm -rf "$work"
}

# The program is found through PATH under its own name, as users call it.
mkdir -p "$work/bin" "$work/files" "$work/fake"
ln -s "$(cd "$(dirname "$demo")" && pwd)/$(basename "$demo")" "$work/bin/complete_demo"
export PATH="$work/bin:$PATH"
export COMPLETE_DEMO_IDS="$work/ids"
printf '%s\n' 17 23 nqn.2024-01.io.example:disk1 >"$COMPLETE_DEMO_IDS"
touch "$work/files/somefile.txt" "$work/files/other.log" "$work/files/led.yaml"
mkdir -p "$work/files/sub"
# A program that does not answer completion requests (prints a refusal instead).
printf '#!/bin/sh\necho "Unknown command $1"\n' >"$work/fake/complete_demo"
chmod +x "$work/fake/complete_demo"
# The scripts are generated once, by the real program.
complete_demo completion bash >"$work/script.bash" || exit 1
complete_demo completion zsh >"$work/script.zsh" || exit 1
complete_demo completion fish >"$work/script.fish" || exit 1
cd "$work/files" || exit 1

# ---------------------------------------------------------------------------------------------
# bash

run_bash() {
  local nl=$'\n'
  # line | expected output (candidates, then the compopt calls)
  local -a cases=(
    "complete_demo li|list"
    "complete_demo |completion delete edit list"
    "complete_demo list p|physical_drive"
    "complete_demo ls d|drive_group"
    "complete_demo list pd --ou|--output"
    "complete_demo list pd -|--count --format --help --output --verbosity -c -h -o"
    "complete_demo list pd |17 23 nqn.2024-01.io.example:disk1"
    "complete_demo list pd 2|23"
    "complete_demo list pd nqn.2024-01.io.example:d|disk1"
    "complete_demo list pd --format |default json"
    "complete_demo list pd --format=j|json"
    "complete_demo --verbosity list pd 1|17"
    "complete_demo delete config |led sed"
    "complete_demo list dg --prefix |vol${nl}compopt -o nospace"
    "complete_demo edit file |${nl}compopt -o default"
    "complete_demo edit file --config |led.yaml sub${nl}compopt -o filenames"
    "complete_demo edit file --dir |sub${nl}compopt -o filenames"
    "complete_demo list pd 17 |${nl}compopt +o default"
    "complete_demo list pd --help |${nl}compopt +o default"
    "complete_demo list \"pd\" 1|17"
  )
  local mode c line expected
  local -a modes=(no)
  if [[ -f /usr/share/bash-completion/bash_completion ]]; then
    modes+=(yes)
  else
    echo "note: bash-completion is not installed; only the fallback is tested"
  fi
  for mode in "${modes[@]}"; do
    for c in "${cases[@]}"; do
      line=${c%%|*}
      expected=${c#*|}
      check "bash-completion=$mode: $line" "$expected" "$(bash_complete "$mode" "$line")"
    done
    # Live candidates: the file changes between two completions.
    printf '%s\n' 5 51 >"$COMPLETE_DEMO_IDS"
    check "bash-completion=$mode: live change" "5 51" \
      "$(bash_complete "$mode" "complete_demo list pd 5")"
    printf '%s\n' 17 23 nqn.2024-01.io.example:disk1 >"$COMPLETE_DEMO_IDS"
    # A program that refuses the request yields nothing, not its message.
    check "bash-completion=$mode: refused request" "" \
      "$(bash_complete "$mode" "complete_demo li" "$work/fake:$PATH")"
  done
}

# ---------------------------------------------------------------------------------------------
# fish

fish_complete() {  # line [PATH] -> sorted candidate words on one line
  PATH=${2:-$PATH} fish --no-config -c '
    source $argv[2]
    complete -C $argv[1]' "$1" "$work/script.fish" | cut -f1 | LC_ALL=C sort | paste -sd" " -
}

run_fish() {
  local -a cases=(
    "complete_demo li|list"
    "complete_demo |completion delete edit list"
    "complete_demo list p|physical_drive"
    "complete_demo list pd --ou|--output"
    "complete_demo list pd |17 23 nqn.2024-01.io.example:disk1"
    "complete_demo list pd 2|23"
    "complete_demo list pd nqn.2024-01.io.example:d|nqn.2024-01.io.example:disk1"
    "complete_demo list pd --format |default json"
    "complete_demo list pd --format=j|--format=json"
    "complete_demo delete config |led sed"
    "complete_demo list dg --prefix |vol vol."
    "complete_demo edit file |led.yaml other.log somefile.txt sub/"
    "complete_demo edit file --dir |sub/"
    "complete_demo edit file --config |led.yaml sub/"
    "complete_demo edit file --config=l|--config=led.yaml"
    "complete_demo edit file so|somefile.txt"
    "complete_demo list pd 17 |"
    "complete_demo list 'pd' 1|17"
  )
  local c
  for c in "${cases[@]}"; do
    check "${c%%|*}" "${c#*|}" "$(fish_complete "${c%%|*}")"
  done
  printf '%s\n' 5 51 >"$COMPLETE_DEMO_IDS"
  check "live change" "5 51" "$(fish_complete "complete_demo list pd 5")"
  printf '%s\n' 17 23 nqn.2024-01.io.example:disk1 >"$COMPLETE_DEMO_IDS"
  check "refused request" "" "$(fish_complete "complete_demo li" "$work/fake:$PATH")"
  # Descriptions come along with the candidates.
  check "descriptions" "list	List things" \
    "$(fish --no-config -c 'source $argv[1]; complete -C "complete_demo li"' "$work/script.fish")"
}

# ---------------------------------------------------------------------------------------------
# zsh, driven through tmux

tmux_socket="$work/tmux.sock"

# Starts an interactive zsh in a new tmux session. Prints the pane id.
zsh_start() {  # [PATH]
  tmux_new_pane "env PATH='${1:-$PATH}' ZDOTDIR='$work/zdot' zsh -i"
}

# Types LINE, presses Tab, then types a marker; the screen must show EXPECTED (usually the
# completed line followed by the marker, so that a trailing space shows).
zsh_case() {  # name line expected [PATH] [no-marker]
  local pane screen
  pane=$(zsh_start "${4:-}")
  if ! zsh_wait_for "$pane" "READY" >/dev/null; then
    check "$1" "zsh prompt" "no prompt"
    return
  fi
  tmux -S "$tmux_socket" send-keys -t "$pane" -l "$2"
  tmux -S "$tmux_socket" send-keys -t "$pane" Tab
  if [[ -z ${5:-} ]]; then tmux -S "$tmux_socket" send-keys -t "$pane" -l "@@"; fi
  if screen=$(zsh_wait_for "$pane" "$3"); then
    check "$1" "$3" "$3"
  else
    check "$1" "$3" "$screen"
  fi
  tmux -S "$tmux_socket" kill-pane -t "$pane" 2>/dev/null
}

run_zsh() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
  fi
  zsh_setup "$work/files"
  zsh_case "verb" "complete_demo li" "> complete_demo list @@"
  zsh_case "noun" "complete_demo list ph" "> complete_demo list physical_drive @@"
  zsh_case "alias noun" "complete_demo ls d" "> complete_demo ls drive_group @@"
  zsh_case "flag" "complete_demo list pd --ou" "> complete_demo list pd --output @@"
  zsh_case "live candidate" "complete_demo list pd 2" "> complete_demo list pd 23 @@"
  zsh_case "live candidate with colon" "complete_demo list pd nqn" \
    "> complete_demo list pd nqn.2024-01.io.example:disk1 @@"
  zsh_case "flag value" "complete_demo list pd --format j" "> complete_demo list pd --format json @@"
  zsh_case "flag value after =" "complete_demo list pd --format=j" \
    "> complete_demo list pd --format=json @@"
  zsh_case "valid args" "complete_demo delete config s" "> complete_demo delete config sed @@"
  zsh_case "no space" "complete_demo list dg --prefix " "> complete_demo list dg --prefix vol@@"
  zsh_case "file fallback" "complete_demo edit file so" "> complete_demo edit file somefile.txt @@"
  zsh_case "file extension filter" "complete_demo edit file --config l" \
    "> complete_demo edit file --config led.yaml @@"
  zsh_case "file extension filter skips others" "complete_demo edit file --config o" \
    "> complete_demo edit file --config o@@"
  zsh_case "file extension filter, folders" "complete_demo edit file --config s" \
    "> complete_demo edit file --config sub/@@"
  zsh_case "folder filter" "complete_demo edit file --dir s" "> complete_demo edit file --dir sub/@@"
  zsh_case "no file fallback" "complete_demo list pd 17 so" "> complete_demo list pd 17 so@@"
  zsh_case "refused request" "complete_demo li" "> complete_demo li@@" "$work/fake:$PATH"
  # Several choices are listed below the line, with descriptions.
  zsh_case "listing" "complete_demo " "list        -- List things" "" no-marker
  zsh_case "live listing" "complete_demo list pd " "nqn.2024-01.io.example:disk1" "" no-marker
  printf '%s\n' 5 51 >"$COMPLETE_DEMO_IDS"
  zsh_case "live change" "complete_demo list pd 5" "> complete_demo list pd 5@@" "" ""
  zsh_case "live change listing" "complete_demo list pd 5" "51" "" no-marker
  printf '%s\n' 17 23 nqn.2024-01.io.example:disk1 >"$COMPLETE_DEMO_IDS"
}

case $shell in
  bash) run_bash ;;
  fish) run_fish ;;
  zsh) run_zsh ;;
  *)
    echo "unknown shell $shell"
    exit 2
    ;;
esac

echo "$shell: $passes passed, $failures failed"
((failures == 0))
