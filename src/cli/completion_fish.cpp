// The fish completion script. It asks the program for candidates at completion time.
#include <ostream>

#include "cli/completion_scripts.h"
#include "cli/script_template.h"

namespace cli {
namespace {

// The function after "-n" is a condition with a side effect: it fills the global results variable
// that "-a" expands afterwards, so the variable must be global and be reset at the start of each
// run. Status 0 offers the results, and with "-f" no files, while status 1 leaves fish to offer
// files. Candidates are put back behind the "--flag=" prefix because fish replaces the whole word.
// With bit 2 and the single match "foo", the results become "foo" and "foo.", which stops fish
// from adding a space.
constexpr const char kFishTemplate[] = R"FISH(# fish completion for @PROG@
#
# Load it into the current shell with
#   @PROG@ completion fish | source
# Candidates come from "@PROG@ @REQUEST@" at completion time. Set FISH_COMP_DEBUG_FILE to a file
# name to trace what happens.

function __@ID@_debug
    if set -q FISH_COMP_DEBUG_FILE
        echo $argv >>$FISH_COMP_DEBUG_FILE
    end
end

# Asks the program for the candidates of the command line up to the cursor and leaves them in
# __@ID@_comp_results. Succeeds when they are to be offered (possibly none), fails when fish
# should offer files instead.
function __@ID@_prepare_completions
    set -g __@ID@_comp_results
    set -l args (commandline -opc)
    set -l prog $args[1]
    set -e args[1]
    set -l cur (commandline -ct)
    __@ID@_debug "args: $args cur: $cur"

    set -l results ($prog @REQUEST@ -- $args "$cur" 2>/dev/null)
    if not string match -qr '^:[0-9]+$' -- "$results[-1]"
        __@ID@_debug "no directive in the answer: $results"
        return 0
    end
    set -l directive (string sub -s 2 -- $results[-1])
    set -e results[-1]
    __@ID@_debug "directive: $directive candidates: $results"

    if test (math "bitand($directive, 1)") -ne 0
        return 0
    end

    # In "--flag=value" only the value is being completed, but fish replaces the whole word.
    set -l prefix (string match -r -- '^-[^=]*=' "$cur")
    set -l value (string replace -r -- '^-[^=]*=' '' "$cur")

    if test (math "bitand($directive, 8)") -ne 0
        # Files with one of the given extensions, and folders to reach them.
        for f in $value*
            if test -d "$f"
                set -a __@ID@_comp_results "$prefix$f/"
                continue
            end
            for e in $results
                if string match -q -- "*.$e" "$f"
                    set -a __@ID@_comp_results "$prefix$f"
                    break
                end
            end
        end
        return 0
    end
    if test (math "bitand($directive, 16)") -ne 0
        # Folders only (fish offers them from the current folder).
        for f in $value*/
            set -a __@ID@_comp_results "$prefix$f"
        end
        return 0
    end
    set -l matching
    for c in $results
        test -n "$c"; or continue
        set -l name (string split -m 1 \t -- $c)[1]
        if test (string sub -l (string length -- "$value") -- "$name") = "$value"
            set -a matching $name
        end
        set -a __@ID@_comp_results "$prefix$c"
    end

    if test (count $matching) -eq 0
        if test (math "bitand($directive, 4)") -ne 0
            return 0
        end
        return 1
    end
    if test (count $matching) -eq 1; and test (math "bitand($directive, 2)") -ne 0
        # fish adds no space after a word ending in one of @=/:., and else only after the last
        # of several choices: a second, longer choice keeps it from adding one.
        if not string match -qr '[@=/:.,]$' -- $matching[1]
            set -g __@ID@_comp_results "$prefix$matching[1]" "$prefix$matching[1]."
        end
    end
    return 0
end

# The program's candidates replace any completions defined for it before.
complete -c @PROG@ -e
complete -c @PROG@ -n __@ID@_prepare_completions -f -a '$__@ID@_comp_results'
)FISH";

}  // namespace

void GenFishCompletion(Command& root, std::ostream& os, bool include_descriptions) {
  // Kept in a string of its own, not streamed at once as for the other shells, because the request
  // name still has to be put in.
  std::string text = script::Fill(kFishTemplate, root.Name());
  const std::string key = "@REQUEST@";
  // With descriptions each line is "name", a tab and the text, a form fish displays directly. The
  // script compares only the part before the tab with the typed word, so both requests work with
  // the same template.
  const std::string request = include_descriptions ? kCompleteCmdName : kCompleteNoDescCmdName;
  // The key stands twice in the template, in the header text and in the call itself, so one
  // replacement is not enough. The search resumes behind the inserted name, whose length differs
  // from that of the key.
  for (size_t pos = text.find(key); pos != std::string::npos;
       pos = text.find(key, pos + request.size())) {
    text.replace(pos, key.size(), request);
  }
  os << text;
}

}  // namespace cli
