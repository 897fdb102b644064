// pak_completion.cpp: the bash completion of pak, written from the command
// table (pak_manual.h). The table gives each command's options and the
// names of their values and operands; what the completion offers for each
// name (files, folders, an archive's entries, or nothing) is held here.
#include <string>
#include <vector>

#include "tools/pak/pak_manual.h"

namespace paktool {

namespace {

// What the completion offers for a value or an operand.
enum class Offer { kNothing, kFiles, kFolders, kEntries };

struct NamedOffer {
  const char* name;  // as the help names a value or an operand
  Offer offer;
  const char* word;  // the completion script's word for it
};

// Every name the help gives a value or an operand. A name missing here stops
// the build (the manual page and the completion are written by it), so a new
// option's value is sorted here rather than left without completion.
const NamedOffer kNamedOffers[] = {
    {"N", Offer::kNothing, "text"},
    {"TEXT", Offer::kNothing, "text"},
    {"PATTERN", Offer::kNothing, "text"},
    {"DATE", Offer::kNothing, "text"},
    {"ARCHIVE", Offer::kFiles, "file"},
    {"PATH", Offer::kFiles, "file"},
    {"PRIVATE", Offer::kFiles, "file"},
    {"PUBLIC", Offer::kFiles, "file"},
    {"KEY", Offer::kFiles, "file"},  // sign's --key: the private key, or the public one with --signature; certify's --root
    {"FILE", Offer::kFiles, "file"},
    {"SIG", Offer::kFiles, "file"},
    {"SIGNING", Offer::kFiles, "file"},  // certify's signing public key
    {"CERT", Offer::kFiles, "file"},
    {"DIR", Offer::kFolders, "folder"},
    {"INSTALLDIR", Offer::kFolders, "folder"},
    // The entries of the archive that the command's first operand names.
    {"NAME", Offer::kEntries, "entry"},
};

const NamedOffer& OfferFor(const std::string& name, const std::string& where) {
  for (const NamedOffer& n : kNamedOffers) {
    if (name == n.name) return n;
  }
  throw ToolError("the completion has no rule for " + name + " (" + where +
                  "): add it to kNamedOffers in pak_completion.cpp");
}

std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The offers for a command's operands, by place: "ARCHIVE [NAME...]" gives
// "file entry" with "entry" repeated for every later operand; "[ARCHIVE]
// NAME" gives "file entry" too (a single operand is then the NAME, a file
// of the current folder).
void OperandOffers(const CommandSpec& c, std::vector<std::string>& byPlace, std::string& repeated) {
  const std::string operands = c.operands;
  std::size_t at = 0;
  while (at < operands.size()) {
    std::size_t end = operands.find(' ', at);
    if (end == std::string::npos) end = operands.size();
    std::string name;
    bool repeats = false;
    for (std::size_t k = at; k < end; ++k) {
      if (operands[k] == '[' || operands[k] == ']') continue;
      if (operands[k] == '.') {
        repeats = true;
        continue;
      }
      name += operands[k];
    }
    const std::string word = OfferFor(name, std::string("pak ") + c.name).word;
    byPlace.push_back(word);
    if (repeats) repeated = word;
    at = end + 1;
  }
}

// The part of the script that is the same for every command table: the
// completion of files, folders and an archive's entries, and the reading of
// the words typed so far. The case arms of the commands go at @COMMANDS@.
const char* const kScript = R"sh(
# _pak_dequote WORD VAR: WORD as the shell reads it (quotes and backslashes
# taken away, a leading ~/ as $HOME/) into VAR. Never evaluated: a word being
# typed may hold $(...).
_pak_dequote() {
    local word=$1 out= quote= c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            i=$((i + 1))
            # Within double quotes a backslash escapes only $ ` " and itself.
            [[ $quote == '"' && ${word:i:1} != [\$\`\"\\] ]] && out+=$c
            out+=${word:i:1}
        elif [[ $c == "'" && -z $quote ]]; then
            quote="'"
        elif [[ $c == '"' ]]; then
            if [[ $quote ]]; then quote=; else quote='"'; fi
        else
            out+=$c
        fi
    done
    [[ $out == '~/'* ]] && out=$HOME/${out:2}
    printf -v "$2" %s "$out"
}

# _pak_paths -f|-d: the files and folders (-f), or the folders (-d), whose
# names begin with cur, one name a line so that a name keeps its blanks; bash
# quotes each as a file name when it puts it on the line.
_pak_paths() {
    mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
    compopt -o filenames 2>/dev/null
}

# _pak_entries PAK ARCHIVE: the entries of ARCHIVE whose names begin with
# cur, / between folders (extract and cat take / for \), each up to the
# next / after cur: a folder is offered once, as "data/", and the next Tab
# goes into it.
_pak_entries() {
    local archive prefix line name rest
    local -A seen=()
    _pak_dequote "$2" archive
    _pak_dequote "$cur" prefix
    COMPREPLY=()
    compopt +o default 2>/dev/null
    [[ -f $archive ]] || return
    # pak list prints NAME<TAB>SIZE<TAB>stored|compressed: the name is all
    # before the last two TABs.
    while IFS= read -r line; do
        name=${line%$'\t'*}
        name=${name%$'\t'*}
        name=${name//\\//}
        [[ -n $name && $name == "$prefix"* ]] || continue
        rest=${name:${#prefix}}
        [[ $rest == */* ]] && name=$prefix${rest%%/*}/
        [[ -n ${seen[$name]-} ]] && continue
        seen[$name]=1
        COMPREPLY+=("$name")
    done < <("$1" list -- "$archive" 2>/dev/null)
    ((${#COMPREPLY[@]} != 0)) || return
    compopt -o filenames 2>/dev/null
    # A folder goes on without a blank after it, ready for its own entries.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_pak_complete() {
    # The words up to the cursor as pak will get them: bash breaks
    # --name=value at the =, pak reads it as one word.
    local words=() w i joined=
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        w=${COMP_WORDS[i]}
        if [[ -n $joined ]]; then
            words[-1]+=$w
            joined=
        elif [[ $w == = && ${#words[@]} -gt 1 && ${words[-1]} == --?* && ${words[-1]} != *=* ]]; then
            words[-1]+=$w
            joined=1
        else
            words+=("$w")
        fi
    done
    ((i <= COMP_CWORD)) && words+=("")
    local cword=$((${#words[@]} - 1))
    local cur=${words[cword]} pak command= at=0
    _pak_dequote "${words[0]}" pak
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -* ]] && continue
        command=${words[i]}
        at=$i
        break
    done
    # Per command: its options; those whose value is a file, a folder or a
    # text of the user's own; what each operand is, by place, and what every
    # operand after those is.
    local options= files= folders= texts= operands= more=
    case $command in
@COMMANDS@
        *)
            return ;;
    esac

    # The words between the command and cur: options, their values, operands.
    local want= ended= operand=()
    for ((i = at + 1; i < cword; i++)); do
        w=${words[i]}
        if [[ -n $want ]]; then
            want=
        elif [[ -z $ended && $w == -- ]]; then
            ended=1
        elif [[ -z $ended && $w == -?* ]]; then
            [[ $w != *=* && " $files $folders $texts " == *" $w "* ]] && want=$w
        elif [[ $w == *[\<\>] ]]; then
            want=$w  # a redirection: the next word is its file
        else
            operand+=("$w")
        fi
    done
    if [[ $cur == --?*=* ]]; then
        want=${cur%%=*}
        cur=${cur#*=}
        [[ " $files $folders $texts " == *" $want "* ]] || want=-
    fi

    local kind
    if [[ -n $want ]]; then
        if [[ $want == *[\<\>] || " $files " == *" $want "* ]]; then
            kind=file
        elif [[ " $folders " == *" $want "* ]]; then
            kind=folder
        else
            kind=text
        fi
    elif [[ -z $ended && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    else
        local kinds=($operands)
        kind=${kinds[${#operand[@]}]-$more}
    fi
    case $kind in
        file) _pak_paths -f ;;
        folder) _pak_paths -d ;;
        entry) _pak_entries "$pak" "${operand[0]}" ;;
        *)
            # A value of the user's own, or no operand more: nothing.
            COMPREPLY=()
            compopt +o default 2>/dev/null ;;
    esac
}
complete -o default -F _pak_complete pak
)sh";

}  // namespace

std::string BashCompletion(const std::vector<CommandSpec>& commands) {
  std::vector<std::string> names;
  for (const CommandSpec& c : commands) names.push_back(c.name);
  std::vector<std::string> common;
  for (const OptionSpec& o : kCommonOptions) {
    if (o.value != nullptr) throw ToolError(std::string("the completion takes no value of ") + o.name);
    common.push_back(o.name);
  }
  for (const ShortOption& s : kShortOptions) common.push_back(s.shortName);

  std::string arms =
      "        '')\n"
      "            COMPREPLY=($(compgen -W '" + Words(names) + " help --help --version' -- \"$cur\"))\n"
      "            return ;;\n"
      "        help)\n"
      "            if ((cword == at + 1)); then\n"
      "                COMPREPLY=($(compgen -W '" + Words(names) + "' -- \"$cur\"))\n"
      "            else\n"
      "                compopt +o default 2>/dev/null\n"
      "            fi\n"
      "            return ;;\n";
  for (const CommandSpec& c : commands) {
    std::vector<std::string> options, files, folders, texts;
    for (const OptionSpec& o : c.options) {
      std::vector<std::string> forms = {o.name};
      if (o.shortName != nullptr) forms.push_back(o.shortName);
      options.insert(options.end(), forms.begin(), forms.end());
      if (o.value == nullptr) continue;
      const Offer offer = OfferFor(o.value, std::string("pak ") + c.name + " " + o.name).offer;
      if (offer == Offer::kEntries) throw ToolError(std::string("an option's value is no entry: ") + o.name);
      std::vector<std::string>& kind =
          offer == Offer::kFiles ? files : offer == Offer::kFolders ? folders : texts;
      kind.insert(kind.end(), forms.begin(), forms.end());
    }
    options.insert(options.end(), common.begin(), common.end());
    std::vector<std::string> operands;
    std::string more;
    OperandOffers(c, operands, more);
    arms += "        " + std::string(c.name) + ")\n            options='" + Words(options) + "'\n";
    if (!files.empty()) arms += "            files='" + Words(files) + "'\n";
    if (!folders.empty()) arms += "            folders='" + Words(folders) + "'\n";
    if (!texts.empty()) arms += "            texts='" + Words(texts) + "'\n";
    arms += "            operands='" + Words(operands) + "'\n";
    if (!more.empty()) arms += "            more=" + more + "\n";
    arms += "            ;;\n";
  }
  arms.pop_back();  // the script's own line break follows @COMMANDS@

  std::string out = "# bash completion for pak: written by pak " + std::string(kBashCompletionWord) +
                    " from the tool's\n# command table; do not edit.\n" + kScript;
  const std::string mark = "@COMMANDS@";
  out.replace(out.find(mark), mark.size(), arms);
  return out;
}

}  // namespace paktool
