# bash completion for halvorn: its commands, each command's options, the
# values of those options that name files, and each command's operands.
#
# The commands and options are read from "halvorn --help" of the program being
# completed, each time a word is completed, so that they are always the ones it
# parses; only what each operand holds is told here.

# _halvorn_read_help PROGRAM: fills the caller's commands (the command names),
# longs (by command, its long options), values (by "COMMAND --name", the value
# the help names, empty for a flag) and shorts (by "COMMAND -c", the long
# name). The program's own options are filed under the command "-".
_halvorn_read_help() {
  # "halvorn exif [OPTION]...", then the command's options: "  -o, --report
  # PATH   help" or "      --csv   help". A value's name starts with a
  # capital, and the help follows after two spaces or more.
  local synopsis='^halvorn ([a-z][-a-z0-9]*)( |$)'
  local option='^(  -(.), |      )--([A-Za-z0-9][-A-Za-z0-9]*)( ([A-Z][^ ]*))?'
  local line command=- long
  while IFS= read -r line; do
    if [[ $line =~ $synopsis ]]; then
      command=${BASH_REMATCH[1]}
      commands+=("$command")
      # Every command takes --help, which the help tells once, among the
      # program's options.
      longs[$command]=--help
    elif [[ $line == "halvorn -"* ]]; then
      command=-
    elif [[ $line =~ $option ]]; then
      long=--${BASH_REMATCH[3]}
      [[ " ${longs[$command]-} " == *" $long "* ]] || longs[$command]+=" $long"
      values[$command $long]=${BASH_REMATCH[5]}
      [[ -n ${BASH_REMATCH[2]} ]] && shorts[$command -${BASH_REMATCH[2]}]=$long
    fi
  done < <("$1" --help 2>/dev/null)
}

# _halvorn_long COMMAND WORD: the long option that WORD ("--name" or a unique
# prefix of one) names, as the option parser takes it; nothing if none.
_halvorn_long() {
  local name found=""
  for name in ${longs[$1]-}; do
    [[ $name == "$2" ]] && { echo "$name"; return; }
    if [[ $name == "$2"* ]]; then
      [[ -n $found ]] && return
      found=$name
    fi
  done
  echo "$found"
}

# _halvorn_value_next COMMAND WORD: the long name of the option whose value is
# the word after WORD, an option word; nothing if the next word is no value.
_halvorn_value_next() {
  local long at
  if [[ $2 == --* ]]; then
    [[ $2 == *=* ]] && return
    long=$(_halvorn_long "$1" "$2")
    [[ -n $long && -n ${values[$1 $long]-} ]] && echo "$long"
    return
  fi
  # Short options combine ("-rqo"); the first that takes a value takes the
  # rest of the word, or the next word when it is last.
  for ((at = 1; at < ${#2}; at++)); do
    long=${shorts[$1 -${2:at:1}]-}
    if [[ -n $long && -n ${values[$1 $long]-} ]]; then
      ((at == ${#2} - 1)) && echo "$long"
      return
    fi
  done
}

# _halvorn_is_number COMMAND WORD: whether WORD, which starts with a dash, is
# an operand all the same: a negative number ("-20") whose first digit is no
# short option.
_halvorn_is_number() {
  [[ $2 =~ ^-[0-9]+$ && -z ${shorts[$1 -${2:1:1}]-} ]]
}

# _halvorn_unquoted WORD: WORD as the shell passes it, without the quote it
# opens with or the backslashes that escape its characters.
_halvorn_unquoted() {
  local word=$1 plain="" at
  case $word in
    \'* | \"*) echo "${word:1}"; return ;;
  esac
  for ((at = 0; at < ${#word}; at++)); do
    [[ ${word:at:1} == \\ ]] && ((at++))
    plain+=${word:at:1}
  done
  echo "$plain"
}

# _halvorn_files PATTERN PREFIX: the names that start with PREFIX; with a
# PATTERN ("*.[Bb][Mm][Pp]"), the folders and the files that match it, unless
# no file matches it.
_halvorn_files() {
  compopt -o filenames
  if [[ -n $1 ]]; then
    mapfile -t COMPREPLY < <(compgen -f -X "!$1" -- "$2")
    if ((${#COMPREPLY[@]} > 0)); then
      mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -X "$1" -- "$2")
      return
    fi
  fi
  mapfile -t COMPREPLY < <(compgen -f -- "$2")
}

# _halvorn_operand COMMAND INDEX PREFIX: completes the operand at INDEX (from
# 0): the pictures that compose reads and writes and the text file that text
# draws are favoured by their extension; X and Y are numbers.
_halvorn_operand() {
  local bitmap='*.[Bb][Mm][Pp]' text='*.[Tt][Xx][Tt]' kind=any
  local -a kinds=()
  case $1 in
    compose) kinds=("$bitmap" "$bitmap" none none "$bitmap") ;;
    text) kinds=("$text" "$bitmap") ;;
  esac
  # exif's FILEs and FOLDERs, as any other command's operands, are any name.
  ((${#kinds[@]} > 0)) && kind=${kinds[$2]:-none}
  case $kind in
    none) ;;
    any) _halvorn_files "" "$3" ;;
    *) _halvorn_files "$kind" "$3" ;;
  esac
}

# _halvorn_value COMMAND LONG PREFIX: completes the value of option LONG: a
# PATH or a LIST is a file, any other value is not.
_halvorn_value() {
  case ${values[$1 $2]-} in
    PATH | LIST) _halvorn_files "" "$3" ;;
  esac
}

_halvorn() {
  local -a commands=() words=()
  local -A longs=() values=() shorts=()
  _halvorn_read_help "${1/#\~/$HOME}"
  COMPREPLY=()

  # The words up to the cursor, after the program's name, with "--name=value"
  # joined where the shell split it at the "=".
  local i joined=0
  for ((i = 1; i <= COMP_CWORD; i++)); do
    joined=0
    if [[ ${COMP_WORDS[i]} == = && ${#words[@]} -gt 0 && ${words[-1]} == --* && ${words[-1]} != *=* ]]; then
      words[-1]+==
      joined=1
      ((i < COMP_CWORD)) && words[-1]+=${COMP_WORDS[++i]}
    else
      words+=("${COMP_WORDS[i]}")
    fi
  done
  local last=$((${#words[@]} - 1))
  local cur=${words[last]}

  # The command is the first word that is not one of the program's options.
  local at=0
  while ((at < last)) && [[ ${words[at]} == -?* ]]; do ((at++)); done
  if ((at == last)); then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "${longs[-]-}" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "${commands[*]}" -- "$cur")
    fi
    return
  fi
  local command=${words[at]}

  # What the words between the command and the cursor are: operands ("-" is
  # one: standard input or output), options and their values, and "--", after
  # which every word is an operand.
  local operands=0 ended=0 pending="" word
  for ((i = at + 1; i < last; i++)); do
    word=${words[i]}
    if [[ -n $pending ]]; then
      pending=""
    elif ((ended)) || [[ $word != -* || $word == - ]] || _halvorn_is_number "$command" "$word"; then
      operands=$((operands + 1))
    elif [[ $word == -- ]]; then
      ended=1
    else
      pending=$(_halvorn_value_next "$command" "$word")
    fi
  done

  if [[ -n $pending ]]; then
    _halvorn_value "$command" "$pending" "$(_halvorn_unquoted "$cur")"
  elif ((ended)) || [[ $cur != -* ]] || _halvorn_is_number "$command" "$cur"; then
    _halvorn_operand "$command" "$operands" "$(_halvorn_unquoted "$cur")"
  elif [[ $cur == --*=* ]]; then
    local long
    long=$(_halvorn_long "$command" "${cur%%=*}")
    [[ -n $long ]] && _halvorn_value "$command" "$long" "$(_halvorn_unquoted "${cur#*=}")"
    # Unless the shell split the word at the "=", the value's completions
    # replace the whole word.
    ((joined)) || COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
  else
    mapfile -t COMPREPLY < <(compgen -W "${longs[$command]-}" -- "$cur")
  fi
}

complete -F _halvorn halvorn
