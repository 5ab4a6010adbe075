// The Bash completion script. It asks the program for candidates at completion time and works
// with or without the bash-completion package.
#include <ostream>

#include "cli/completion_scripts.h"
#include "cli/script_template.h"

namespace cli {
namespace {

// The numbers tested in the script are the CompletionDirective bits, so a change to that enum must
// be repeated here. From a last line ":6" the script cuts 6, which is 2 + 4: no space is added,
// and an empty result offers no files. With bit 1, or without a valid last line, COMPREPLY stays
// empty and "-o default" falls back to file names. Bits 8 and 16 must be tested before candidates
// are matched, because the lines then hold extensions or a starting folder, not words to offer.
constexpr const char kBashTemplate[] =
    R"BASH(# bash completion for @PROG@                                   -*- shell-script -*-
#
# Load it into the current shell with
#   source <(@PROG@ completion bash)
# Candidates come from "@PROG@ __completeNoDesc" at completion time. Set BASH_COMP_DEBUG_FILE to a
# file name to trace what happens.

__@ID@_debug() {
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        echo "$*" >>"${BASH_COMP_DEBUG_FILE}"
    fi
}

# Removes one level of quoting from word $1 into the variable named $2. Words that hold anything
# that would run or expand (other than a leading ~) are passed on as typed.
__@ID@_dequote() {
    local -
    set -f
    local __w=$1 __q
    if [[ $__w == *[\$\`\(\)\;\&\|\<\>\{]* ]]; then
        printf -v "$2" '%s' "$__w"
        return
    fi
    # An unfinished quote is closed first.
    for __q in '' '"' "'"; do
        if eval "printf -v \"\$2\" '%s' ${__w}${__q}" 2>/dev/null; then
            return
        fi
    done
    printf -v "$2" '%s' "$__w"
}

# Without bash-completion: the words up to the cursor, with the pieces that bash split off at
# "=" and ":" glued back onto their word. Sets words, cword, cur and prev.
__@ID@_get_words() {
    local line=${COMP_LINE:0:COMP_POINT} w i blanks rest
    words=()
    cword=0
    for ((i = 0; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]-}
        rest=${line#"${line%%[![:space:]]*}"}
        blanks=$((${#line} - ${#rest}))
        line=$rest
        if ((i == COMP_CWORD)); then
            w=${line:0:${#w}}
        fi
        line=${line:${#w}}
        if ((i > 0 && blanks == 0)) && [[ $w == [=:]* || ${words[cword]} == *[=:] ]]; then
            words[cword]+=$w
        else
            ((i > 0)) && cword=$((cword + 1))
            words[cword]=$w
        fi
    done
    cur=${words[cword]}
    prev=""
    ((cword > 0)) && prev=${words[cword - 1]}
}

__@ID@_complete() {
    local cur prev words cword
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur prev words cword
    else
        __@ID@_get_words
    fi
    __@ID@_debug "words: ${words[*]} cword: ${cword} cur: ${cur}"

    local prog w i
    local -a args=()
    __@ID@_dequote "${words[0]}" prog
    for ((i = 1; i < cword; i++)); do
        __@ID@_dequote "${words[i]}" w
        args+=("$w")
    done
    __@ID@_dequote "$cur" w
    args+=("$w")

    local out
    out=$("$prog" __completeNoDesc -- "${args[@]}" 2>/dev/null)
    local -a lines=()
    mapfile -t lines <<<"$out"
    local last=${lines[${#lines[@]} - 1]}
    if [[ ! $last =~ ^:[0-9]+$ ]]; then
        __@ID@_debug "no directive in the answer: ${out}"
        return 0
    fi
    local directive=${last:1}
    local -a comps=("${lines[@]:0:${#lines[@]}-1}")
    __@ID@_debug "directive: ${directive} candidates: ${comps[*]}"

    if ((directive & 1)); then
        return 0
    fi

    # In "--flag=value" only the value is being completed.
    local match=$cur prefix=""
    if [[ $cur == -*=* ]]; then
        match=${cur#*=}
        [[ $COMP_WORDBREAKS == *=* ]] || prefix=${cur%%=*}=
    fi

    local c f e
    if ((directive & 8)); then
        # Files with one of the given extensions, and directories to reach them.
        while IFS='' read -r f; do
            if [[ -d $f ]]; then
                COMPREPLY+=("$f")
                continue
            fi
            for e in "${comps[@]}"; do
                if [[ $f == *."$e" ]]; then
                    COMPREPLY+=("$f")
                    break
                fi
            done
        done < <(compgen -f -- "$match")
        compopt -o filenames 2>/dev/null
        return 0
    fi
    if ((directive & 16)); then
        # Directories only, below the given one if there is one.
        if ((${#comps[@]} > 0)) && [[ -n ${comps[0]} ]]; then
            mapfile -t COMPREPLY < <(cd -- "${comps[0]}" 2>/dev/null && compgen -d -- "$match")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$match")
        fi
        compopt -o filenames 2>/dev/null
        return 0
    fi

    for c in "${comps[@]}"; do
        if [[ -n $c && $c == "$match"* ]]; then
            COMPREPLY+=("${prefix}${c}")
        fi
    done

    # Bash replaces only the part after the last ":" of the word when ":" breaks words.
    if [[ $match == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local colon_prefix=${match%"${match##*:}"}
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"$colon_prefix"}
        done
    fi

    if ((directive & 2)); then
        compopt -o nospace 2>/dev/null
    fi
    if ((directive & 32)); then
        compopt -o nosort 2>/dev/null
    fi
    if ((${#COMPREPLY[@]} == 0)); then
        if ((directive & 4)); then
            compopt +o default 2>/dev/null
        else
            compopt -o default 2>/dev/null
        fi
    fi
    return 0
}

complete -o default -F __@ID@_complete @PROG@

# ex: ts=4 sw=4 et filetype=sh
)BASH";

}  // namespace

// In the script's own word splitter, the count of blanks tells a split-off piece from a separate
// word. When bash splits "prog --out=js" into "--out", "=" and "js", the last two follow without a
// blank and are glued back to "--out=js", while "a = b" stays three words. Only "js" is then
// matched. The candidate "json" is returned as it is when "=" breaks words, since bash replaces
// just that part, and as "--out=json" otherwise. Likewise "a:bc" for the typed "a:b" becomes "bc"
// when ":" breaks words.
void GenBashCompletion(Command& root, std::ostream& os) {
  // root.Name() decides which command name bash registers the function for, but the request runs
  // the first word as the user typed it, so "./prog" asks that very binary. The script calls
  // __completeNoDesc because it matches and inserts each line whole: a tab and a description would
  // end up on the command line.
  os << script::Fill(kBashTemplate, root.Name());
}

}  // namespace cli
