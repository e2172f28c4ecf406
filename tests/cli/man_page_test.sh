#!/usr/bin/env bash
# The man page as a user gets it: `cmake --install` puts it in share/man/man1, man renders it
# without a warning, and it documents every option that --help lists, with the sections that
# --help leaves out, and the licence. Arguments: the build folder and the built command.
set -euo pipefail
build=$1
command=$2
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
page="$prefix/share/man/man1/lotpick.1"
[ -f "$page" ] || { echo "cmake --install put no $page" >&2; exit 1; }

warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || { echo "man warns: $warnings" >&2; exit 1; }
# Wide enough that no option is hyphenated across lines.
rendered="$(MANWIDTH=250 man -l "$page" 2>/dev/null)"

status=0
for section in NAME SYNOPSIS DESCRIPTION 'DATA FILES' 'EXIT STATUS' EXAMPLES 'SEE ALSO' COPYRIGHT; do
  grep -qx "$section" <<<"$rendered" || { echo "the page has no section $section" >&2; status=1; }
done
# Every option of --help, short and long, must start a paragraph of its own in the page, as
# help2man makes one for each option it recognises.
mapfile -t options < <("$command" --help | grep -oE '^ +(-[a-zA-Z], )?--?[a-z][a-z-]*' | tr -d ' ')
[ ${#options[@]} -ge 10 ] || { echo "--help lists only ${#options[@]} options" >&2; exit 1; }
for option in "${options[@]}"; do
  grep -qE "^ {7}${option//,/, }( |\$)" <<<"$rendered" \
    || { echo "the page has no paragraph for $option" >&2; status=1; }
done
grep -qF 'lotpick -k 2 1 2 3 4 5' <<<"$rendered" || { echo "the page has no example" >&2; status=1; }
# The licence travels with the install, and the command and its page both state it.
notice='Copyright (c) 2026 the lotpick developers'
grep -qF 'MIT License' "$prefix/share/doc/lotpick/LICENSE" \
  || { echo "cmake --install put no MIT LICENSE in share/doc/lotpick" >&2; status=1; }
# (man justifies the paragraph: its spaces are squeezed before the comparison.)
tr -s ' ' <<<"$rendered" | grep -qF "$notice" || { echo "the page states no copyright" >&2; status=1; }
"$command" --version | grep -qxF "$notice; MIT License" \
  || { echo "--version states no copyright" >&2; status=1; }
exit "$status"
