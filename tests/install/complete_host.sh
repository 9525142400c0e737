#!/usr/bin/env bash
# Completes a command line the way interactive bash does with the cursor at its end, and prints the
# candidates one a line:  complete_host.sh COMPLETION_SCRIPT 'platen pdf in.html out.pdf --orie'
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
# readline splits at blanks and makes '=' a word of its own.
read -ra COMP_WORDS <<< "${COMP_LINE//=/ = }"
case $COMP_LINE in *' ' | *=) COMP_WORDS+=('') ;; esac
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
complete_function=$(complete -p platen | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
"$complete_function" platen "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
