# Declares a manual page's encoding on its first line, as preconv reads it, and where the page
# has Chinese, adds the note a locale that cannot show it reads instead.
# cmake -DPAGE=file.1 -DNOTE=man_plain_locale_note.roff -DPROGRAM=name -P man_encoding.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${PAGE}" page)
if(page MATCHES "[^\t\n -~]")
  file(READ "${NOTE}" note)
  string(REPLACE "@PROGRAM@" "${PROGRAM}" note "${note}")
  string(FIND "${page}" "\n.SH DESCRIPTION\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${PAGE} has no DESCRIPTION section")
  endif()
  math(EXPR at "${at} + 17")
  string(SUBSTRING "${page}" 0 ${at} head)
  string(SUBSTRING "${page}" ${at} -1 tail)
  set(page "${head}${note}${tail}")
endif()
file(WRITE "${PAGE}" ".\\\" -*- coding: UTF-8 -*-\n${page}")
