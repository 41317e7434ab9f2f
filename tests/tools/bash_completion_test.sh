#!/usr/bin/env bash
# The installed bash completion of tavix, called as bash calls it: it offers the commands
# and every option that tavix's own --help lists, at each level. The manual page has a
# section for every command.
# Usage: bash_completion_test.sh TAVIX COMPLETION_FILE MAN_PAGE
set -euo pipefail
tavix=$1
# shellcheck source=/dev/null
source "$2"
man_page=$3
failures=0

# Completes the words given (the last one being the word under the cursor).
complete_words() {
  COMP_WORDS=(tavix "$@")
  COMP_CWORD=${#COMP_WORDS[@]}
  COMP_CWORD=$((COMP_CWORD - 1))
  COMPREPLY=()
  _tavix
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local description=$1 expected=$2 actual=$3
  if [ "$expected" != "$actual" ]; then
    printf 'FAIL %s\n  expected: %s\n  got:      %s\n' "$description" "$(echo $expected)" "$(echo $actual)"
    failures=$((failures + 1))
  fi
}
# The long options a --help text lists.
options_of() { "$tavix" "$@" --help | grep -oE '^  (-[a-zA-Z],)?--[a-z0-9-]+' | sed -E 's/^ +(-[a-zA-Z],)?//' | sort; }

commands=$("$tavix" --help | sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][a-z-]*' | tr -d ' ' | sort)
[ -n "$commands" ] || { echo "tavix --help lists no commands"; exit 1; }
expect "tavix <TAB><TAB> lists every command" "$commands" "$(complete_words "")"
expect "a prefix narrows the commands" "$(printf 'stats\nstream')" "$(complete_words st)"
expect "an option before the command leaves the commands" "$(grep '^s' <<<"$commands")" "$(complete_words -v s)"
expect "the top level's options" "$(options_of)" "$(complete_words -- -- | grep -- '^--')"
for command in $commands; do
  expect "tavix $command --<TAB><TAB> lists its options" "$(options_of "$command")" \
    "$(complete_words "$command" 127.0.0.1 -- | grep -- '^--')"
  grep -q "^\.SS tavix $command\$" "$man_page" || { echo "FAIL the manual page has no section for $command"; failures=$((failures + 1)); }
done
expect "a nested command" "read" "$(complete_words data r)"
expect "a nested command's options" "$(options_of data read | grep -- '--o')" "$(complete_words data read --o)"
expect "arguments are left to file name completion" "" "$(complete_words stream 127.0.0.1 "")"
complete -p tavix | grep -q -- '-o default' || { echo "FAIL tavix completes no file names"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$failures completion checks failed"; exit 1; }
echo "completion and manual page cover every command and option"
