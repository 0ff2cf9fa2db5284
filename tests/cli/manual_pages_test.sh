#!/usr/bin/env bash
# The built manual pages as man shows them: in a UTF-8 locale with their Chinese, and in the POSIX
# locale (LANG unset), which cannot show it, with a note saying how to read them instead of a
# troff warning for each character. Both without a word on standard error.
#
#   manual_pages_test.sh PAGES_DIR
set -euo pipefail
pages=$(cd "${1:?usage: manual_pages_test.sh PAGES_DIR}" && pwd)
tmp=$(mktemp -d /tmp/keltavo-man.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

show() {  # show LOCALE PAGE: the page as text in $tmp/out, what man said in $tmp/err
  local locale=$1 page=$2
  unset LANG LANGUAGE LC_ALL LC_CTYPE LC_MESSAGES
  if [ -n "$locale" ]; then export LC_ALL=$locale; fi
  MANWIDTH=100 man -l "$pages/$page.1.gz" >"$tmp/out" 2>"$tmp/err" || fail "man -l $page.1.gz: $(cat "$tmp/err")"
  [ ! -s "$tmp/err" ] || fail "man -l $page.1.gz in '${locale:-POSIX}' said: $(head -3 "$tmp/err")"
}

# page : a Chinese word it has ("" for a page without Chinese)
for case in "keltavo-cli:反光标识" "keltavo-sim:京A12345" "keltavo:"; do
  page=${case%%:*} word=${case#*:}
  first=$(zcat "$pages/$page.1.gz" | head -1)
  [ "$first" = '.\" -*- coding: UTF-8 -*-' ] || fail "$page.1 begins '$first', not its coding line"

  (show C.UTF-8 "$page"
   [ -z "$word" ] || grep -q -- "$word" "$tmp/out" || fail "$page.1 in C.UTF-8 lacks '$word'"
   ! grep -q "cannot show" "$tmp/out" || fail "$page.1 in C.UTF-8 has the note for plain locales")

  (show "" "$page"
   if [ -n "$word" ]; then
     grep -q "LANG=C.UTF-8 man $page\$" "$tmp/out" || fail "$page.1 in POSIX lacks the note: $(head -12 "$tmp/out")"
   else
     ! grep -q "cannot show" "$tmp/out" || fail "$page.1 has no Chinese but has the note"
   fi)
done
