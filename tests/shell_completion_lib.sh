# shellcheck shell=bash disable=SC2154  # shell, work and tmux_socket come from the sourcing script
# Helpers for the tests that load a generated completion script into a real shell. Sourced by
# the test scripts, which set `shell` (the shell under test), `work` (their temporary folder, with
# the script at $work/script.<shell>) and, for zsh, `tmux_socket`.

failures=0
passes=0
check() {  # name expected actual
  if [[ $2 == "$3" ]]; then
    passes=$((passes + 1))
  else
    failures=$((failures + 1))
    printf 'FAIL %s [%s]\n  expected: %q\n  actual:   %q\n' "$shell" "$1" "$2" "$3"
  fi
}

# ---------------------------------------------------------------------------------------------
# bash

# Splits a line without quotes the way readline does for COMP_WORDS: at blanks, and runs of "="
# or ":" become words of their own. A trailing blank starts an empty word.
bash_words() {
  local w
  words=()
  for w in $1; do
    while [[ $w =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
      [[ -n ${BASH_REMATCH[1]} ]] && words+=("${BASH_REMATCH[1]}")
      words+=("${BASH_REMATCH[2]}")
      w=${BASH_REMATCH[3]}
    done
    [[ -n $w ]] && words+=("$w")
  done
  if [[ $1 == *[[:space:]] ]]; then words+=(""); fi
}

# Completes LINE (cursor at its end) in a fresh bash with the function the script registers for
# the line's first word; prints the sorted candidates on one line, then the compopt calls made.
bash_complete() {  # with_bash_completion line [PATH]
  local -a words
  bash_words "$2"
  local decl
  decl=$(declare -p words)
  PATH=${3:-$PATH} timeout 30 bash --norc --noprofile -c '
    if [[ $1 == yes ]]; then source /usr/share/bash-completion/bash_completion; fi
    source "$4"
    # Outside a real completion compopt only complains; record what the script asks for instead.
    compopt() { opts+=("$*"); }
    opts=()
    eval "$2"
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    fn=$(complete -p "${words[0]}" | sed -E "s/.*-F ([^ ]+).*/\1/")
    "$fn" "${words[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd" " -
    if ((${#opts[@]})); then printf "compopt %s\n" "${opts[@]}"; fi
  ' bash "$1" "$decl" "$2" "$work/script.bash"
}

# ---------------------------------------------------------------------------------------------
# zsh, driven through tmux

# The zsh start-up file: a plain prompt, the completion system and the generated script, then
# DIR as the current folder.
zsh_setup() {  # dir
  mkdir -p "$work/zdot"
  cat >"$work/zdot/.zshrc" <<EOF
PS1='> '
autoload -U compinit && compinit -u -d '$work/zcompdump'
source '$work/script.zsh'
cd '$1'
print READY
EOF
  # The first start of compinit builds its cache; do that before the timed cases.
  ZDOTDIR="$work/zdot" zsh -i -c exit >/dev/null 2>&1
}

# tmux on the test's private server, whose socket is in the work folder.
tmux_private() { tmux -S "$tmux_socket" "$@"; }

# Runs COMMAND in a new 200x30 tmux session on the private server; prints its pane id. tmux ends
# its server when the last session closes, and a client that connects while it is ending gets
# "server exited unexpectedly"; an idle session, made with the first, keeps the server up
# between the cases.
tmux_new_pane() {  # command
  if ! tmux_private has-session -t keep 2>/dev/null; then
    tmux_private -f /dev/null new-session -d -s keep 'exec sleep 86400' || return 1
  fi
  tmux_private new-session -d -x 200 -y 30 -P -F '#{pane_id}' "$1"
}

screen_of() { tmux_private capture-pane -p -t "$1"; }

# Waits up to ten seconds until the screen of the pane holds TEXT (a fixed string); prints the
# screen when it does not.
zsh_wait_for() {  # pane text
  local i screen
  for ((i = 0; i < 200; i++)); do
    screen=$(screen_of "$1")
    if [[ $screen == *"$2"* ]]; then return 0; fi
    sleep 0.05
  done
  printf '%s\n' "$screen"
  return 1
}
