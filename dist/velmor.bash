# bash completion for velmor. The options and what each takes come from "velmor --help".

# One line per option: its name and its value's placeholder ("-" when it takes none).
_velmor_options() {
  "$1" --help 2>/dev/null | awk '/^ +[-\/]/ {
    sub(/^ +/, ""); split($0, part, /  +/); n = split(part[1], alt, /, /)
    for (i = 1; i <= n; i++) { split(alt[i], w, " "); print w[1], (w[2] == "" ? "-" : w[2]) }
  }'
}

_velmor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" table value
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local i
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && return  # after "--" only file names
  done
  table=$(_velmor_options "${COMP_WORDS[0]}")
  value=$(awk -v o="$prev" '$1 == o { print $2 }' <<<"$table")
  COMPREPLY=()
  case $value in
    FILE) return ;;  # the default: file names
    DIR) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    "" | -) ;;
    *) compopt +o default 2>/dev/null; return ;;  # a number or a text
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$table")" -- "$cur"))
    compopt +o default 2>/dev/null
  fi
}
complete -o default -F _velmor velmor
