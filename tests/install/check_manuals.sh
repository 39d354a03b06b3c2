#!/usr/bin/env bash
# Installs the build $1 into a temporary prefix and checks the manual pages and the bash
# completion against the program $2: quorl.1 has a section for every command `quorl --help`
# lists, with every option of that command's --help; quorl-terminal.1 names --version and --help;
# both render with man; the completion offers the commands and a command's options.
set -euo pipefail
build=${1:?usage: check_manuals.sh BUILD_DIR QUORL}
quorl=${2:?usage: check_manuals.sh BUILD_DIR QUORL}
prefix=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
fail() { echo "check_manuals: $*" >&2; exit 1; }
run() { HOME="$home" XDG_DATA_HOME="$home/data" "$@"; }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
page=$prefix/share/man/man1/quorl.1
window_page=$prefix/share/man/man1/quorl-terminal.1
completion=$prefix/share/bash-completion/completions/quorl
for file in "$page" "$window_page" "$completion"; do [ -s "$file" ] || fail "$file not installed"; done
# The page's text with roff's escaped dashes as typed.
text=$(sed 's/\\-/-/g' "$page")

mapfile -t commands < <(run "$quorl" --help | awk '/^Команды:/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
[ ${#commands[@]} -ge 8 ] || fail "quorl --help lists ${#commands[@]} commands"
checked=0
for command in "${commands[@]}"; do
  grep -qx ".SS quorl $command" <<<"$text" || fail "quorl.1 has no section for '$command'"
  section=$(awk -v head=".SS quorl $command" '$0 == head { on = 1; next } on && /^\.S[SH] / { exit } on' <<<"$text")
  for option in $(run "$quorl" "$command" --help | grep -E '^  +-' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -q -- "$option" <<<"$section" || fail "quorl.1 does not name '$option' of '$command'"
    checked=$((checked + 1))
  done
done
grep -q -- "--version" <<<"$text" || fail "quorl.1 does not name --version"
for option in --version --help; do
  sed 's/\\-/-/g' "$window_page" | grep -q -- "$option" || fail "quorl-terminal.1 does not name $option"
done
if command -v man >/dev/null; then
  for file in "$page" "$window_page"; do
    rendered=$(MANWIDTH=100 man -l "$file" 2>&1) || fail "man cannot render $file"
    grep -q "ИМЯ" <<<"$rendered" || fail "$file renders without its name section"
  done
fi

# Completion, as bash asks for it.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorl; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
[ "$(complete_words quorl en)" = "encode" ] || fail "completion of 'quorl en' is '$(complete_words quorl en)'"
[ "$(complete_words quorl encode --enc)" = "--encoding" ] || fail "no --encoding after 'quorl encode'"
[ "$(complete_words quorl --vers)" = "--version" ] || fail "no --version before a command"
# "--timestamps=" is split at "=" by bash: its forms are offered after it.
[ "$(complete_words quorl replay --timestamps = d)" = "delta" ] || fail "no --timestamps=delta after 'quorl replay'"
complete_words quorl monitor --timestamps = | grep -qx "us" || fail "no --timestamps=us after 'quorl monitor'"
for command in "${commands[@]}"; do
  complete_words quorl "" | grep -qx "$command" || fail "completion does not offer '$command'"
done
echo "manual pages: ${#commands[@]} commands, $checked options; completion offers them"
