// The Zsh completion script. It asks the program for candidates, with descriptions, at
// completion time.
#include <ostream>

#include "cli/completion_scripts.h"
#include "cli/script_template.h"

namespace cli {
namespace {

// The literal must start with "#compdef" directly after the opening parenthesis, since zsh looks
// for that tag on the first line of a file in $fpath. The compdef call below it serves the case
// where the script is sourced. Zsh arrays count from 1, so words[1] is the program and the
// arguments start at 2. A candidate "a:b" with the description "text" becomes "a\:b:text", because
// an unescaped colon would end the name early. Returning 1 tells zsh that nothing was added.
constexpr const char kZshTemplate[] = R"ZSH(#compdef @PROG@
compdef _@ID@ @PROG@

# zsh completion for @PROG@
#
# Load it into the current shell with
#   source <(@PROG@ completion zsh)
# or install it as "_@PROG@" in a folder of $fpath. Candidates come from "@PROG@ __complete" at
# completion time. Set ZSH_COMP_DEBUG_FILE to a file name to trace what happens.

__@ID@_debug() {
    if [[ -n ${ZSH_COMP_DEBUG_FILE-} ]]; then
        print -r -- "$*" >>"${ZSH_COMP_DEBUG_FILE}"
    fi
}

_@ID@() {
    local cur=${words[CURRENT]} prog=${(Q)words[1]}
    local -a args lines comps
    local i
    for ((i = 2; i < CURRENT; i++)); do
        args+=("${(Q)words[i]}")
    done
    args+=("${(Q)cur}")
    __@ID@_debug "args: ${args[*]}"

    local out
    out=$("${prog}" __complete -- "${args[@]}" 2>/dev/null)
    lines=("${(@f)out}")
    local last=${lines[-1]}
    if [[ $last != :<-> ]]; then
        __@ID@_debug "no directive in the answer: ${out}"
        return 1
    fi
    local -i directive=${last#:}
    comps=("${(@)lines[1,-2]}")
    __@ID@_debug "directive: ${directive} candidates: ${comps[*]}"

    if (( directive & 1 )); then
        return 1
    fi
    # In "--flag=value" only the value is being completed.
    if [[ $PREFIX == -*=* ]]; then
        compset -P 1 '*='
    fi
    if (( directive & 8 )); then
        # Files with one of the given extensions, and folders to reach them. (_files would fall
        # back to every file when none has the extension.)
        local -a exts=("${(@)comps:#}")
        local -i ret=1
        _path_files -g "*.(${(j:|:)exts})" && ret=0
        _path_files -/ && ret=0
        return ret
    fi
    if (( directive & 16 )); then
        # Directories only, below the given one if there is one.
        if [[ -n ${comps[1]-} ]]; then
            _files -W "${comps[1]}" -/
        else
            _files -/
        fi
        return
    fi

    # _describe wants "name:description", with the colons of the name escaped.
    local -a described
    local c name
    for c in "${comps[@]}"; do
        [[ -z $c ]] && continue
        name=${c%%$'\t'*}
        name=${name//:/\\:}
        if [[ $c == *$'\t'* ]]; then
            described+=("${name}:${c#*$'\t'}")
        else
            described+=("${name}")
        fi
    done

    local -a order opts
    (( directive & 32 )) && order=(-V)
    (( directive & 2 )) && opts=(-S '')
    if (( ${#described} )) && _describe "${order[@]}" 'completions' described "${opts[@]}"; then
        return 0
    fi
    if (( directive & 4 )); then
        return 1
    fi
    _files
}

# Run the function when zsh loads this file as an autoloaded completion function, not when it is
# sourced.
if [[ ${funcstack[1]-} == (_@ID@|_@PROG@) ]]; then
    _@ID@ "$@"
fi
)ZSH";

}  // namespace

// There is no choice about descriptions here: the script calls __complete, and _describe shows the
// text after the tab. The bit numbers in the script must match CompletionDirective, as in the
// other two. Extensions "json" and "yaml" under bit 8, for example, become the pattern
// "*.(json|yaml)", with folders added in a second step.
void GenZshCompletion(Command& root, std::ostream& os) {
  os << script::Fill(kZshTemplate, root.Name());
}

}  // namespace cli
